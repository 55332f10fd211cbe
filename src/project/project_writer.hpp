#pragma once
// The project writer: the whole document as one pretty-printed JSON object
// (a ".quorindel" project, the autosave file, the emergency autosave), or that
// text sealed with a passphrase (project_crypto.hpp).
//
// Text layout (core::dump_pretty_exact): two spaces per level, ": " after a
// key, keys in ascending byte order at every depth, "[]" and "{}" for empty
// containers, 32-bit floats widened to 64 bits in the shortest form that
// reads back (master volume 0.7f is written 0.699999988079071, tempo 140.5 as
// 140.5, 120 as 120.0), no byte-order mark, no line break at the end.
// Every top-level key is always written:
//   audio_settings (object or null), bpm, buses, instruments, master_effects,
//   master_plugin_inserts, master_volume, next_bus_id, next_instrument_id,
//   next_pattern_id, patterns, playlist {audio_clips, automation, clips,
//   lane_count, lane_time_sigs, start_beat, time_sig_markers}, send_effects
//   [A, B], send_plugin_inserts [A, B], tuning, ui_settings (object or null),
//   version (2)
// and "samples" when the save lists the samples it uses (project_samples.hpp).
// Not written: the plug-in manager state, the rhythm-tree project record, the
// selected instrument and the pattern revision counter.
//
// Numbers are always finite: a float that is NaN or infinite is written as
// its field's default (project_numbers.hpp), never as null, so the file reads
// back whole. A document holding a rhythm tree deeper than kMaxRhythmTreeDepth
// levels is refused (project_format.hpp): the reader could not open it.
//
// Writing goes through platform::write_file_atomic: a temporary file in the
// target's folder, flushed and renamed over the target, so a failed save
// leaves the previous file as it was. The caller holds the document's lock for
// the whole call; the document is only read.
//
//   save_state_to_path("songs/new/song", doc);   // creates songs/new, writes "song"
//   save_state_to_path_with_options(p, doc, {.passphrase = "", .encrypt = true})
//       -> "Encryption requires a passphrase", nothing written

#include <filesystem>
#include <optional>
#include <string>

#include "core/json_fwd.hpp"
#include "core/result.hpp"
#include "model/sequencer_state.hpp"
#include "project/project_crypto.hpp"

namespace quorindel::project {

struct ProjectSaveOptions {
  // Seals the file with this passphrase, exactly as typed (no trimming).
  std::optional<std::string> passphrase;
  // Store the encrypted form; without it a passphrase is ignored.
  bool encrypt = false;
  // A "samples" list to add as a top-level key (project/sample_references.hpp);
  // none writes the file without it.
  const core::Json* samples = nullptr;
  // The salt to seal with; none keeps the salt of the encrypted file being
  // replaced, or takes a new random one. A save with samples sets it once, so
  // the project and its sample files share one salt and one derived key.
  std::optional<ProjectSalt> salt = std::nullopt;
};

// The top-level project object of `doc`, as it is written (numbers as they
// are: callers that need finite numbers use project_text).
core::Json project_to_json(const model::SequencerState& doc);

// The plain project text of `doc`. Fails with "Rhythm tree too deep to save:
// more than 253 levels" for a tree the reader could not open again.
core::Result<std::string> project_text(const model::SequencerState& doc);
// The same with `samples` as the top-level "samples" list (null: none).
core::Result<std::string> project_text(const model::SequencerState& doc, const core::Json* samples);

// Writes `doc` to `path`. Creates the missing parent folders (a failure there
// shows up as the write's failure). Failures:
//   "Encryption requires a passphrase"   encrypt set, passphrase absent or empty
//   the encryption's error text           (nothing written)
// The encrypted form uses options.salt when given, else keeps the salt of the
// encrypted file it replaces (so the key derived for it is reused); a new file
// gets a new random salt.
//   "Failed to write {path}: {OS error}"  the previous file is left as it was
//   the tree-depth failure of project_text
core::Result<void> save_state_to_path_with_options(const std::filesystem::path& path,
                                                   const model::SequencerState& doc,
                                                   ProjectSaveOptions options);

// The same with the default options: plain text.
core::Result<void> save_state_to_path(const std::filesystem::path& path, const model::SequencerState& doc);

}  // namespace quorindel::project
