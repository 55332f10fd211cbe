/*
 * Pure arithmetic with no shared state, turning an arrangement beat into a place in a pattern and
 * a note into its end, velocity and ids. The local beat and the play limit computed first are the
 * inputs pattern_cursor_at expects, and pattern_beat_of turns its cursor back into beats. NaN
 * inputs are steered to a defined result by negated comparisons or explicit tests.
 */
#include "audio/note_timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.hpp"

namespace quorindel::audio {

std::optional<double> clip_local_beat(const model::PatternClip& clip, double beat) noexcept {
  double local = beat - static_cast<double>(clip.start_beat);
  if (clip.repeat && clip.length_beats > 0.0f) local = std::fmod(local, static_cast<double>(clip.length_beats));
  // Before the start fmod keeps the minus sign, so beat 7 of a clip at 8 stays -1 and is rejected;
  // the negated test also rejects NaN.
  if (!(local >= 0.0)) return std::nullopt;
  return local;
}

double pattern_end_beats(const model::Pattern& pattern) noexcept {
  return pattern.bar_start_beats(pattern.bars.size());
}

double clip_play_limit_beats(const model::PatternClip& clip, const model::Pattern& pattern) noexcept {
  const double end = pattern_end_beats(pattern);
  if (clip.length_beats > 0.0f) return std::min(end, static_cast<double>(clip.length_beats));
  return end;
}

PatternCursor pattern_cursor_at(const model::Pattern& pattern, double local, double limit) noexcept {
  const bool at_limit = !(local < limit);
  double start = 0.0;
  std::optional<PatternCursor> last_before_limit;
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) {
    const double length = static_cast<double>(pattern.bars[k].time_signature.beats_per_bar);
    if (!at_limit && local >= start && local < start + length) return {k, local - start};
    // Zero-length bars and bars starting at the limit are skipped: bars 3 + 5 with limit 3 give
    // bar 0, offset 3.
    if (length > 0.0 && start < limit) last_before_limit = PatternCursor{k, limit - start};
    start += length;
  }
  if (at_limit && last_before_limit) return *last_before_limit;
  return {};
}

double pattern_beat_of(const model::Pattern& pattern, PatternCursor cursor) noexcept {
  return pattern.bar_start_beats(cursor.bar) + cursor.offset;
}

double note_end_in_pattern(double bar_start, const model::SequencedNote& note, double limit) noexcept {
  const double end = bar_start + note.start_in_bar_beats() + note.duration_beats();
  return std::isnan(end) ? limit : std::min(end, limit);
}

std::uint8_t note_velocity(float volume) noexcept {
  const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  const auto velocity = core::sat_cast<std::uint8_t>(std::round(v * 127.0f));
  // A MIDI note-on with velocity 0 means note-off, so the quietest note sends 1.
  return velocity == 0 ? std::uint8_t{1} : velocity;
}

std::int64_t note_position_id(const model::SequencedNote& note) noexcept {
  const auto beats = core::sat_cast<std::int64_t>(static_cast<double>(note.start_beat) * model::kTicksPerBeat);
  const auto ticks = core::sat_cast<std::int64_t>(note.start_offset_ticks);
  std::int64_t sum = 0;
  if (__builtin_add_overflow(beats, ticks, &sum)) {
    // A sum overflows only when both terms share a sign, so the sign of ticks picks the end to
    // saturate at.
    return ticks > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::uint32_t note_id_for_allocation(std::uint32_t allocated) noexcept {
  return allocated == std::numeric_limits<std::uint32_t>::max() ? 1u : allocated + 1u;
}

}  // namespace quorindel::audio
