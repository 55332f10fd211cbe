#pragma once
// The shell side of the arrangement: what ZozedeRoredo::draw_playlist_panel
// (playlist_host.cpp) does with a PlaylistDrawOutput, split into plain steps
// that tests drive without a frame.
//
//   PatternListCache cache;                       // copies only when the revision moves
//   auto patterns = cache.refresh(doc);
//   PlaylistDrawOutput out = view.draw(...);      // document locked
//   // unlocked: the dropped files are read from disk
//   std::vector<LoadedDropFile> files = read_dropped_files(out.audio_drop->paths);
//   // locked again:
//   bool reload = apply_playlist_edits(doc, view, out);
//   DropResult drop = place_dropped_samples(doc, library, view, *out.audio_drop, std::move(files));
//
// Every index in a request is checked against the current lists; invalid
// ones are ignored. A removed audio clip goes through model::remove_audio_clip
// so instruments' frozen-clip references follow.
//
// Sections: [Pattern list cache] [Edits] [Dropped samples]

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sample_library.hpp"
#include "model/sample.hpp"
#include "model/sequencer_state.hpp"
#include "ui/editors/playlist_view.hpp"

namespace quorindel::ui::shell {

// [Pattern list cache] -----------------------------------------------------------

// A shared read-only copy of the document's pattern list with the revision it
// was taken at. Starts empty at the all-ones revision, so the first refresh
// copies.
struct PatternListCache {
  std::shared_ptr<const std::vector<model::Pattern>> patterns = std::make_shared<const std::vector<model::Pattern>>();
  std::uint64_t revision = ~std::uint64_t{0};

  // The cached list, copied anew when the document's revision differs.
  std::shared_ptr<const std::vector<model::Pattern>> refresh(const model::SequencerState& doc);
};

// [Edits] ------------------------------------------------------------------------

// What applying an output asks of the shell after the document is unlocked.
struct PlaylistEditResult {
  bool reload = false;                       // push a playlist reload
  std::optional<std::size_t> open_pattern;   // index for the shell's selected pattern
};

// Applies, in order: the audio-clip deletion (renumbering frozen clips), the
// repeat toggle, the placed and deleted pattern clips, "Clear markers", the
// deleted and placed markers, and the pattern to open. Clears the view's
// selections of removed items and ends its drags. The caller holds the lock;
// the seek and the drop are the caller's.
PlaylistEditResult apply_playlist_edits(model::SequencerState& doc, editors::PlaylistView& view,
                                        const editors::PlaylistDrawOutput& out);

// The Delete/Backspace step of the shortcuts: removes what
// editors::playlist_delete_request names (marker, else audio clip, else
// pattern clip), clears that selection and ends the view's drags. False when
// nothing was removed.
bool delete_playlist_selection(model::SequencerState& doc, editors::PlaylistView& view);

// [Dropped samples] --------------------------------------------------------------

// One dropped path after the disk read: the loaded sample, or the message
// that replaces the status ("File not found: {}" with the path as dropped,
// "Failed to load {}: {}" with the resolved path and the reason).
struct LoadedDropFile {
  std::optional<model::Sample> sample;
  std::string error;
};

// Resolves and reads every path (no lock may be held: this waits for the disk).
std::vector<LoadedDropFile> read_dropped_files(const std::vector<std::string>& paths);

struct DropResult {
  std::size_t added = 0;
  std::optional<std::string> status;  // the summary, else the last error
  bool reload = false;
};

// Appends the loaded samples to the library (one exclusive lock) and places
// one audio clip per sample on the drop's lane, end to end from the drop's
// beat, each max(frames / rate x tempo / 60, 0.25) beats long and fitted with
// normalize_trim. The last clip placed becomes the view's selected audio clip;
// the status is "Dropped {} clip(s) on track {} @ beat {:.2}". The caller
// holds the document lock (taken after the files were read).
DropResult place_dropped_samples(model::SequencerState& doc, audio::SharedSampleLibrary& library,
                                 editors::PlaylistView& view, const editors::PlaylistAudioDrop& drop,
                                 std::vector<LoadedDropFile> files);

}  // namespace quorindel::ui::shell
