#pragma once
// A whole pattern on the piano roll's one timeline: every bar's notes at the
// bar's offset in the pattern, and the edits stored back into the bar each
// note now falls in, so a note the roll can place is a note that plays.
//
//   PatternRollNotes fed = pattern_roll_notes(pattern);  // bars 4/4 + 4/4: bar 2's beat 1 -> 5
//   roll.notes = fed.notes;
//   ... toolbar, commands, canvas ...
//   RollStoreResult stored = store_roll_notes(pattern, fed, roll.notes);
//   // a note moved to 3.5 lands in bar 1 at 3.5; one moved to 6 in bar 2 at 2
//
// Bar k spans [start_k, start_k + beats_per_bar) of the pattern (start_k the
// sum of the bars before it), the span in which it plays its notes. A note
// the roll changed or added goes to the bar whose span holds its start (a
// start at or past the last bar's end stays with the last bar). A note the
// roll left as it was keeps its bar and its stored form exactly.
//
// [SECTION] layout
// [SECTION] notes in and out

#include <cstddef>
#include <span>
#include <vector>

#include "model/pattern.hpp"
#include "model/rhythm_tree.hpp"

namespace quorindel::ui::editors {

// [SECTION] layout --------------------------------------------------------------

// Where the notes stop playing: the smaller of the pattern's length and the
// end of its last bar. Bars 4 + 3 -> 7; free length 6.5 over a 7-beat bar ->
// 6.5; bars of 0 beats -> 0.
float pattern_note_end_beats(const model::Pattern& pattern) noexcept;

// Where each bar starts, in pattern beats (bars 4, 3, 5 -> 0, 4, 7).
std::vector<float> pattern_bar_starts(const model::Pattern& pattern);

// The head hit positions of every bar, each bar's heads spread over its own
// length at its offset (a free-length pattern's heads over the pattern's
// length); a hit on the next bar's start is kept once. Two 4/4 bars with one
// ÷4 head each -> 0, 1, 2, ... 7, 8.
std::vector<model::ColoredBeat> pattern_rhythm_beats(const model::Pattern& pattern);

// [SECTION] notes in and out ---------------------------------------------------

// The notes the roll is fed, in bar order, and where each came from.
struct PatternRollNotes {
  std::vector<model::SequencedNote> notes;   // positions in pattern beats
  std::vector<std::size_t> bars;             // the bar of each note
  std::vector<model::SequencedNote> stored;  // each note as its bar holds it
};

PatternRollNotes pattern_roll_notes(const model::Pattern& pattern);

struct RollStoreResult {
  bool changed = false;  // a bar's notes changed
  // For each roll note, its index in the next pattern_roll_notes (bar order):
  // the roll's selection and drag follow a note that changed bars.
  std::vector<std::size_t> next_index;
};

// Stores the roll's notes back into the bars (see the header comment).
RollStoreResult store_roll_notes(model::Pattern& pattern, const PatternRollNotes& fed,
                                 std::span<const model::SequencedNote> roll);

}  // namespace quorindel::ui::editors
