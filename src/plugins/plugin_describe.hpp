#pragma once
// What a plug-in file says about itself, read in a child process: every
// plug-in a CLAP file's factory lists and every audio module class of a
// VST3 factory, with the name, vendor, version and role the plug-in gives.
// The program never loads a plug-in into its own process to read these: the
// scan runs this program's executable as
//   quorindel --plugin-describe /p/mda-vst3.vst3 /tmp/describe-XXXX.json
// and reads the catalogue records it wrote (the cache's format). A file
// whose child fails (a crash, a time-out, nothing listed) keeps the entries
// the previous catalogue had for it, or else the one entry the folder scan
// made for it, so slots saved with "{path}#{class}" still find their class.
//
//   auto entries = describe_plugin_in_subprocess("/p/again.vst3", {});
//   // two entries: "/p/again.vst3#84E8DE5F92554F5396FAE4133C935A18" "AGain VST3" (Effect)
//   //              "/p/again.vst3#41347FD6FED64094AFBB12B7DBA1D441" "AGain SideChain VST3"
//
// Roles: a CLAP plug-in with the feature "instrument" is an instrument, one
// with "audio-effect", "note-effect" or "analyzer" an effect; a VST3 class
// whose sub-categories hold "Instrument" is an instrument, one with "Fx" an
// effect; anything else is "Both".

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/probe.hpp"

namespace quorindel::plugins {

inline constexpr std::string_view kPluginDescribeFlag = "--plugin-describe";

// The role of a CLAP plug-in from its features, of a VST3 class from its
// sub-categories ("Fx|Delay", "Instrument|Synth").
model::PluginCategory clap_role(std::span<const std::string> features);
model::PluginCategory vst3_role(std::string_view sub_categories);

// [child] The entries of the file at `path` (its canonical path, which every
// id starts with), in the factory's order. Loads the file in this process:
// only the describe child calls it.
core::Result<std::vector<model::PluginDescriptor>> describe_plugin_file(std::string_view path);

// The describe command line: "--plugin-describe {path} {out file}" writes
// the entries as a catalogue file and returns 0 (1 when the file lists
// nothing or cannot be read, with the reason on standard error); any other
// command line returns nullopt.
std::optional<int> run_plugin_describe_main(int argc, const char* const* argv);

// Runs the describe child for one file and reads what it wrote. Entries
// whose path is not `path` or whose id does not start with "{path}#" are
// dropped.
core::Result<std::vector<model::PluginDescriptor>> describe_plugin_in_subprocess(std::string_view path,
                                                                                 const ProbeOptions& options = {});

// Shared between a scan and the thread that watches it.
struct DescribeProgress {
  std::atomic<std::size_t> count{0};  // files the folder scan found
  std::atomic<std::size_t> done{0};   // files described or given up on
  std::atomic<bool> cancel{false};    // set: the running child is killed, no other starts
};

// A file the describe child could not read.
struct DescribeFailure {
  std::string path;
  std::string error;  // the child's failure text
  bool kept_previous = false;  // its entries of the previous catalogue were kept
  bool operator==(const DescribeFailure&) const = default;
};

struct DescribedCatalogue {
  std::vector<model::PluginDescriptor> descriptors;
  std::vector<DescribeFailure> failures;  // in catalogue order
  bool cancelled = false;                 // stopped early: descriptors are incomplete
};

// The catalogue with every file entry replaced, in place, by the entries
// its describe child lists. A file whose child fails gets the entries whose
// path is that file in `previous` (the catalogue before this scan), in their
// order there, or keeps its scan entry when there are none; each such file
// is listed in `failures` and printed as
//   "[plugin scan] {path}: {error}" (+ "; kept its previous entries").
// With `progress`, counts the files and stops when its cancel flag is set.
DescribedCatalogue describe_catalogue(std::vector<model::PluginDescriptor> scanned,
                                      std::span<const model::PluginDescriptor> previous,
                                      const ProbeOptions& options = {}, DescribeProgress* progress = nullptr);

}  // namespace quorindel::plugins
