#pragma once
// Saving a project together with the samples it uses, and opening it against
// the library as it is now.
//
// Saving (save, save-as, autosave, emergency autosave alike):
//   1 every sample the document uses that has no file of its own (recorded,
//     previewed, bounced, frozen, or loaded from a file that is gone) is
//     written into the folder beside the project named "{stem} samples"
//     ("songs/song.quorindel" -> "songs/song samples/"), as a mono 32-bit
//     float WAV at the sample's own rate, named after the sample made safe
//     for a file name ("Take 1" -> "Take_1.wav") and made unique ("Take_1_2.wav")
//     without ever replacing a file that holds other audio; an encrypted save
//     seals these files too (project_crypto.hpp), so they are unreadable
//     without the passphrase;
//   2 the project is written with its "samples" list (sample_references.hpp).
// A sample that cannot be written fails the save with the writer's text
// before the project file is touched, so the previous project stays as it was.
// Samples are immutable: a WrittenSampleFiles kept for the session knows a
// sample already written by its shared data, so saving again writes none of
// them again while their files are there.
//
// Opening: each listed sample is found by its path (then by its path below the
// assets folder); a sample already loaded from the same canonical path is
// reused, any other is loaded and appended to the library. The document's ids
// are rewritten through that map before it is applied. A listed sample that
// cannot be found or read leaves its references at model::kNoSample (silence)
// and is counted (once per file):
//   missing_samples_message({2, "/music/song samples/Take_1.wav"})
//     == "Missing samples: 2 (first: /music/song samples/Take_1.wav)"
// A file without the list opens exactly as before: its ids are library
// positions.
//
//   WrittenSampleFiles written;                        // one per session
//   const audio::SampleLibrary lib = shared.copy();    // shares the data
//   save_project_with_samples(path, doc, {lib.samples(), assets, &written}, {});
//   auto missing = open_project_with_samples(path, doc, shared, assets, std::nullopt, &written);
//   if (missing && missing->count > 0) status(missing_samples_message(*missing));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/sample_library.hpp"
#include "core/json_fwd.hpp"
#include "core/result.hpp"
#include "model/sample.hpp"
#include "model/sequencer_state.hpp"
#include "project/project_writer.hpp"
#include "project/sample_references.hpp"

namespace quorindel::project {

// The sample files written (or opened sealed) in this session, by the shared
// data they hold, so an unchanged sample is not written again. Safe to share
// between the saving threads.
class WrittenSampleFiles {
 public:
  // The file in `folder` known to hold `data` sealed as `sealing` (a
  // fingerprint, "" for plain), when it is still there at the size written.
  std::optional<std::filesystem::path> find(const std::shared_ptr<const std::vector<float>>& data,
                                            const std::filesystem::path& folder, std::string_view sealing) const;
  // The live data a file known by its path holds, when the file is still
  // there at the size it had.
  std::shared_ptr<const std::vector<float>> data_of(const std::filesystem::path& file, std::string_view sealing) const;
  void remember(const std::shared_ptr<const std::vector<float>>& data, const std::filesystem::path& file,
                std::string_view sealing);

 private:
  struct Entry {
    std::weak_ptr<const std::vector<float>> data;
    const void* identity = nullptr;
    std::filesystem::path file;
    std::uintmax_t bytes = 0;
    std::string sealing;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Entry> entries_;
};

// What a save needs besides the document.
struct ProjectSamplesContext {
  std::span<const model::Sample> library;  // the samples the document's ids index
  std::filesystem::path assets_dir;        // the folder the library was scanned from
  WrittenSampleFiles* written = nullptr;   // files already written this session
};

// The folder the samples of the project at `project_path` are written to.
std::filesystem::path project_samples_folder(const std::filesystem::path& project_path);

// Step 1 of a save: writes the samples without a file and returns the list
// for the document. Failures: "Encryption requires a passphrase", the
// sealing's text, "Sample too long to save as WAV: {name}" (over 4 GiB),
// "Cannot save sample {name}: sample rate {rate} Hz" (0 or past 2^30), the file
// writer's "Failed to write {path}: {reason}".
core::Result<std::vector<SampleReference>> write_project_samples(const std::filesystem::path& project_path,
                                                                 const model::SequencerState& doc,
                                                                 const ProjectSamplesContext& context,
                                                                 const ProjectSaveOptions& options);

// Both steps. The caller holds the document's lock (the document is read).
core::Result<void> save_project_with_samples(const std::filesystem::path& path, const model::SequencerState& doc,
                                             const ProjectSamplesContext& context, ProjectSaveOptions options);

struct MissingSamples {
  std::size_t count = 0;   // files, not ids
  std::string first_path;  // UTF-8, where the first missing sample was looked for
};

// "Missing samples: {count} (first: {path})".
std::string missing_samples_message(const MissingSamples& missing);

// A project read from disk with its samples in the library, ready to apply.
struct OpenedProject {
  std::shared_ptr<const core::Json> value;  // the parsed project, never null once read
  std::optional<SampleIdMap> sample_ids;  // none: a file without the list
  MissingSamples missing;
};

// Reads the project (read_project_value) and brings its listed samples into
// `library`: files are read without any lock, the library is locked briefly
// to look up and to append. Fails only as the project file fails.
core::Result<OpenedProject> read_project_with_samples(const std::filesystem::path& path,
                                                      audio::SharedSampleLibrary& library,
                                                      const std::filesystem::path& assets_dir,
                                                      std::optional<std::string_view> passphrase,
                                                      WrittenSampleFiles* written = nullptr);

// Applies an opened project to `doc` (apply_json), rewriting the sample ids of
// the parts the file replaced. Never fails.
void apply_opened_project(model::SequencerState& doc, const OpenedProject& opened);

// Both, for callers that hold the document's lock throughout.
core::Result<MissingSamples> open_project_with_samples(const std::filesystem::path& path, model::SequencerState& doc,
                                                       audio::SharedSampleLibrary& library,
                                                       const std::filesystem::path& assets_dir,
                                                       std::optional<std::string_view> passphrase,
                                                       WrittenSampleFiles* written = nullptr);

}  // namespace quorindel::project
