#pragma once
// Removing placed clips from the playlist without breaking what refers to
// them by index.
//
// Instruments remember the audio clip their last freeze placed
// (`Instrument::frozen_audio_clip`, an index into `playlist.audio_clips`), and
// a later freeze replaces that clip. Removing an audio clip therefore renumbers
// those references: every index above the removed one moves down by one and a
// reference to the removed clip is cleared, so a later freeze never deletes an
// unrelated clip.
//
//   doc.playlist.audio_clips = {a, b, c};  doc.instruments[0].frozen_audio_clip = 2;
//   remove_audio_clip(doc, 1);             // clips {a, c}; frozen_audio_clip 1
//   remove_audio_clip(doc, 1);             // clips {a};    frozen_audio_clip none
//
// The arrangement view, the Delete shortcut and the freeze import all remove
// audio clips through this function.

#include <cstddef>
#include <span>

#include "model/instrument.hpp"
#include "model/playlist.hpp"
#include "model/sequencer_state.hpp"

namespace quorindel::model {

// Removes playlist.audio_clips[index] and renumbers every instrument's
// frozen_audio_clip as described above. False (nothing changed) when `index`
// is not inside the list.
bool remove_audio_clip(Playlist& playlist, std::span<Instrument> instruments, std::size_t index);
bool remove_audio_clip(SequencerState& doc, std::size_t index);

// Removes playlist.clips[index] (a pattern clip); nothing refers to pattern
// clips by index. False when `index` is not inside the list.
bool remove_pattern_clip(Playlist& playlist, std::size_t index);

}  // namespace quorindel::model
