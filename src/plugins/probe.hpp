#pragma once
// The probe child: before a plug-in is loaded into this process, the builders
// can run this program's own executable as a short-lived child with
// "--plugin-probe" and the plug-in's path. The child loads the plug-in once
// and reports through its exit code, so a plug-in that crashes the child is
// never loaded here.
//
// Parent side:
//   auto r = probe_plugin_in_subprocess("/p/Foo.clap");
//   // !r.ok(): "Plugin probe failed: Plugin path does not exist\n"
//   //          "Plugin probe failed: probe timed out after 10 s"
//   //          "Subprocess probe spawn failed: No such file or directory"
//
// Child side (main calls it before creating anything):
//   if (auto code = run_plugin_probe_main(argc, argv)) return *code;
//
// | exit | meaning                                                          |
// |------|------------------------------------------------------------------|
// | 0    | loaded (VST3); probed, whatever the outcome (CLAP)               |
// | 1    | "Plugin path does not exist"                                     |
// | 2    | "VST3 probe panicked while loading {path}" (an exception escaped)|
// | 3    | "VST3 probe load failed: {error}"                                |
//
// For a CLAP file the child opens the library, creates the factory's first
// plug-in (or the one named), activates it, processes one 64-frame block and destroys it; only a
// crash of the child (a signal, or a non-zero exit) fails the probe.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "model/plugin_descriptor.hpp"

namespace quorindel::plugins {

inline constexpr std::string_view kPluginProbeFlag = "--plugin-probe";
inline constexpr std::chrono::milliseconds kPluginProbeTimeout{10000};

struct ProbeOptions {
  // The program to run; empty: the running executable.
  std::filesystem::path executable;
  // A child still running after this is killed and the probe fails.
  std::chrono::milliseconds timeout = kPluginProbeTimeout;
  // False: readers that take these options load the plug-in in process
  // without the child (the manager's use_subprocess_probe turned off).
  bool run = true;
  // When given, another thread can end a running child early by setting it:
  // the child is killed and the call fails at once. Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the probe child for the plug-in and waits for it (the calling thread
// blocks for the child's life). Success when it exited with 0. Failure texts:
//   "Plugin probe failed: {the child's standard error, lossy UTF-8}", and when
//     a signal ended it, followed by "probe child ended by signal {n} ({name})"
//   "Plugin probe failed: probe timed out after {seconds} s"
//   "Plugin probe cancelled" (options.cancel set while it ran)
//   "Subprocess probe spawn failed: {system text}"
//   "Could not determine the path of the running executable"
core::Result<void> probe_plugin_in_subprocess(std::string_view plugin_path, const ProbeOptions& options = {});
// The same for one catalogue entry: the child loads the class or plug-in its
// id names ("--plugin-probe {path} {class id or plug-in id}").
core::Result<void> probe_plugin_in_subprocess(const model::PluginDescriptor& entry, const ProbeOptions& options = {});

enum class PluginFileKind : std::uint8_t { Clap, Vst3 };

// CLAP when the extension of the last component is exactly "clap" (a bundle
// folder written "Foo.clap/" too) or the text ends with ".clap" (both
// case-sensitive); VST3 otherwise ("Foo.CLAP" is VST3).
PluginFileKind plugin_file_kind(std::string_view path);

// The child's work for one path and, when not empty, the class (VST3, 32
// hexadecimal digits) or plug-in id (CLAP) to load; returns the exit code of
// the table above.
int run_plugin_probe_main(std::string_view plugin_path, std::string_view entry_class = {});

// The probe command line: at least three arguments and the second exactly
// "--plugin-probe" runs the probe on the third (with the fourth, when
// given, as the entry's class) and returns its exit code;
// any other command line returns nullopt.
std::optional<int> run_plugin_probe_main(int argc, const char* const* argv);

}  // namespace quorindel::plugins
