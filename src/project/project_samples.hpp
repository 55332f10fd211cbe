#pragma once
// Saving a project together with the samples it uses, and opening it against
// the library as it is now.
//
// Saving (save, save-as, autosave, emergency autosave alike):
//   1 every sample the document uses that has no file of its own (recorded,
//     previewed, bounced, frozen, or loaded from a file that is gone; for a
//     save that is not an autosave also one read from another project's
//     "{stem} samples" folder or the autosave's) is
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
// cannot be found or read gets a placeholder in the library (is_placeholder:
// no audio, so silence, its name, stored path and assets path kept) that its
// references point at and that every later save lists again as it was listed
// (with 0 frames), so the sample comes back once its file does; it is counted
// (once per file). Only regular
// files are read, none over 2 GiB; a plain file must be a WAV, anything else
// counts as missing with its reason:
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
#include "project/project_reader.hpp"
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

// A placeholder for a listed file that could not be read when a project
// opened: a sample without audio whose source_path is where the file was
// looked for and whose listed_assets_path is the list's "assets_path". The
// library never takes it for the file's sample.
inline bool is_placeholder(const model::Sample& sample) noexcept {
  return sample.source_path.has_value() && sample.frames() == 0;
}

// What a save needs besides the document.
struct ProjectSamplesContext {
  std::span<const model::Sample> library;  // the samples the document's ids index
  std::filesystem::path assets_dir;        // the folder the library was scanned from
  WrittenSampleFiles* written = nullptr;   // files already written this session
  // An autosave: after it is written, files of its samples folder that its
  // list does not name are removed (only the program writes that folder), and
  // samples in projects' folders stay referenced there. Any other save is
  // self-contained: a sample whose file lies in another "{stem} samples"
  // folder (another project's, the autosave's) is written into its own.
  bool autosave = false;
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

// Removes the regular files of `project_path`'s samples folder that `listed`
// does not name (the autosave's leftovers).
void remove_unlisted_sample_files(const std::filesystem::path& project_path, std::span<const SampleReference> listed);

// Both steps. The caller holds the document's lock (the document is read).
core::Result<void> save_project_with_samples(const std::filesystem::path& path, const model::SequencerState& doc,
                                             const ProjectSamplesContext& context, ProjectSaveOptions options);

struct MissingSamples {
  std::size_t count = 0;     // files, not ids
  std::string first_path;    // UTF-8, where the first missing sample was looked for
  std::string first_reason;  // why it was not read; empty: no such file
};

// Listed sample files larger than this count as missing.
inline constexpr std::uintmax_t kMaxListedSampleBytes = std::uintmax_t{2} << 30;  // 2 GiB

// "Missing samples: {count} (first: {path})", or with the first one's reason
// "Missing samples: 1 (first: /dev/zero, not a regular file)".
std::string missing_samples_message(const MissingSamples& missing);

// A project read from disk with its samples in the library, ready to apply.
struct OpenedProject {
  std::shared_ptr<const core::Json> value;  // the parsed project, never null once read
  ProjectLists lists;                       // the lists read straight from the text (read_project)
  std::optional<SampleIdMap> sample_ids;  // none: a file without the list
  MissingSamples missing;
};

// Reads the project (read_project) and brings its listed samples into
// `library`: files are read without any lock, the library is locked briefly
// to look up and to append. Fails only as the project file fails.
core::Result<OpenedProject> read_project_with_samples(const std::filesystem::path& path,
                                                      audio::SharedSampleLibrary& library,
                                                      const std::filesystem::path& assets_dir,
                                                      std::optional<std::string_view> passphrase,
                                                      WrittenSampleFiles* written = nullptr);

// Applies an opened project to `doc` (apply_read_project), rewriting the
// sample ids of the parts the file replaced. Never fails. The lists move into
// the document; the value stays for the caller to free.
void apply_opened_project(model::SequencerState& doc, OpenedProject& opened);

// Both, for callers that hold the document's lock throughout.
core::Result<MissingSamples> open_project_with_samples(const std::filesystem::path& path, model::SequencerState& doc,
                                                       audio::SharedSampleLibrary& library,
                                                       const std::filesystem::path& assets_dir,
                                                       std::optional<std::string_view> passphrase,
                                                       WrittenSampleFiles* written = nullptr);

}  // namespace quorindel::project
