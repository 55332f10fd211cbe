/*
 * Erases placed clips from the playlist and, for audio clips, repairs the instruments' stored
 * indexes in the same call.
 */
#include "model/clip_removal.hpp"

#include <iterator>

namespace quorindel::model {

bool remove_audio_clip(Playlist& playlist, std::span<Instrument> instruments, std::size_t index) {
  if (index >= playlist.audio_clips.size()) return false;
  playlist.audio_clips.erase(playlist.audio_clips.begin() + static_cast<std::ptrdiff_t>(index));
  for (Instrument& instrument : instruments) {
    std::optional<std::size_t>& frozen = instrument.frozen_audio_clip;
    // An instrument without a frozen clip has nothing to renumber.
    if (!frozen) continue;
    if (*frozen == index) {
      frozen.reset();
    } else if (*frozen > index) {
      // Cannot wrap: a value above index is at least 1. Removing clip 1 turns 3 into 2.
      --*frozen;
    }
  }
  return true;
}

bool remove_audio_clip(SequencerState& doc, std::size_t index) {
  return remove_audio_clip(doc.playlist, doc.instruments, index);
}

bool remove_pattern_clip(Playlist& playlist, std::size_t index) {
  if (index >= playlist.clips.size()) return false;
  playlist.clips.erase(playlist.clips.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

}  // namespace quorindel::model
