#pragma once
// Numbers a project file can hold. The JSON rules write a float that is not
// finite as null, and null does not read back as a number: inside a strict
// shape (a clip, an effect, a tree node) it would make the whole list holding
// it unusable on the next load. So before writing, the writer replaces every
// float of the document that is not finite (NaN, ±infinity) by the field's
// default, and a file the program wrote always reads back whole.
//
// The default of a field is the value a default-constructed record holds:
//   tempo 120, master volume 1, playlist start 0
//   Pattern.free_length_beats 16; note start 0, ticks 0, duration 1,
//   volume 1, pan 0; tree node volume 1, pan 0
//   Instrument volume 1, pan 0, bend range 200, send levels 0; Bus volume 1, pan 0
//   Custom tuning period 2, each ratio 1; automation point beat 0, value 0
//   PatternClip start 0, length 0; AudioPlaylistClip start 0, length 0,
//   volume 1, trim 0, fades 0; meter marker beat 0
//   every built-in effect parameter: that effect's default (Delay mix 0.35, ...)
// (Plug-in slots and the UI settings already write their own defaults.)
//
//   doc.bpm = NaN; doc.playlist.clips[0].start_beat = inf;
//   has_non_finite_numbers(doc)    -> true
//   replace_non_finite_numbers(doc) -> bpm 120, that clip's start 0
//
// Both walk rhythm trees without recursion, so any depth is safe.

#include "model/sequencer_state.hpp"

namespace quorindel::project {

// True when some float the writer writes is NaN or infinite.
bool has_non_finite_numbers(const model::SequencerState& doc);

// Replaces each such float by its field's default (see above), in place.
void replace_non_finite_numbers(model::SequencerState& doc);

}  // namespace quorindel::project
