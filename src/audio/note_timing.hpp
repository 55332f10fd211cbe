#pragma once
// When the notes of a placed pattern sound: the pure timing rules that live
// playback (the scheduler's clip step) and offline renders share, so a render
// plays exactly what the transport plays.
//
//   PatternClip clip{.start_beat = 8, .length_beats = 4, .repeat = true};
//   clip_local_beat(clip, 13.5)        -> 1.5     (the second repetition)
//   clip_local_beat(clip, 7.0)         -> nullopt (not started)
//
// A clip plays its pattern from its start. With a positive length it plays at
// most that many beats of the pattern: a repeating clip wraps there (beats of
// the pattern past the length never sound), a non-repeating clip stops there.
// A clip of length 0 or less plays its whole pattern once. Nothing plays past
// the pattern's end (its bars laid end to end, each beats_per_bar beats):
//
//   clip_play_limit_beats(clip, pattern)  = min(length, pattern end) when
//                                           length > 0, else the pattern end
//   pattern of bars 3 and 5 beats: end 8; clip length 6 -> limit 6
//
// Positions inside the pattern are (bar, offset in that bar); a position at or
// past the limit is the limit itself, as (the bar the limit ends, its offset),
// so the last window before the end still sees its note starts and ends:
//
//   pattern_cursor_at(bars 3 + 5, local 4.0, limit 8)  -> bar 1, offset 1.0
//   pattern_cursor_at(bars 3 + 5, local 9.0, limit 8)  -> bar 1, offset 5.0
//
// A note of bar k starts at bar start + start_beat + ticks / 1920 and ends
// max(duration, 0) beats later, counted across bar lines, but never past the
// limit: a 6-beat note at beat 1 of the first 4/4 bar of an 8-beat pattern
// ends at pattern beat 7; in a clip of length 4 at beat 4.
//
// MPE note ids start at 1 (note_id_for_allocation), because 0 tells a plug-in
// instrument to number the note itself.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "model/pattern.hpp"
#include "model/playlist.hpp"

namespace quorindel::audio {

// The clip-local beat at arrangement beat `beat`: beat - start, wrapped with a
// remainder of the dividend's sign when the clip repeats with a positive
// length; nullopt while the clip has not started (local < 0 or NaN).
std::optional<double> clip_local_beat(const model::PatternClip& clip, double beat) noexcept;

// The end of the pattern: the sum of its bars' beats_per_bar.
double pattern_end_beats(const model::Pattern& pattern) noexcept;

// Where the clip stops sounding, in pattern beats (see the header comment).
double clip_play_limit_beats(const model::PatternClip& clip, const model::Pattern& pattern) noexcept;

// A position inside a pattern: bar index and beats from that bar's start.
struct PatternCursor {
  std::size_t bar = 0;
  double offset = 0.0;
  friend bool operator==(const PatternCursor&, const PatternCursor&) = default;
};

// The position of pattern-local beat `local`, taken no further than `limit`:
// the first bar whose span [start, start + length) holds it; at or past the
// limit, the bar that ends at (or holds) the limit with its offset there.
// A pattern without bars (or with only empty bars) gives bar 0, offset 0.
PatternCursor pattern_cursor_at(const model::Pattern& pattern, double local, double limit) noexcept;

// Beats from the pattern start to the cursor.
double pattern_beat_of(const model::Pattern& pattern, PatternCursor cursor) noexcept;

// Where a note stops sounding, in pattern beats, given where its bar starts
// (Pattern::bar_start_beats): bar start + its start in the bar + max(duration,
// 0), at most `limit`.
double note_end_in_pattern(double bar_start, const model::SequencedNote& note, double limit) noexcept;

// MIDI velocity of a note volume: clamp(volume, 0, 1) x 127 rounded half away
// from zero, at least 1 (NaN counts as 0). 0 -> 1, 0.5 -> 64, 1.7 -> 127.
std::uint8_t note_velocity(float volume) noexcept;

// The identity of a note's start inside its bar: trunc(start_beat x 1920) +
// trunc(ticks), each saturated to 64 bits, summed with saturation.
// start 1.0 with 960 ticks -> 2880.
std::int64_t note_position_id(const model::SequencedNote& note) noexcept;

// The MPE note id of an instrument's next note when `allocated` notes were
// handed out before it since playback started: allocated + 1 (so the first is
// 1), wrapping past the largest value to 1 again.
std::uint32_t note_id_for_allocation(std::uint32_t allocated) noexcept;

}  // namespace quorindel::audio
