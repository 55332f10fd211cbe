/*
 * Computes where an arrangement ends by taking the furthest end among its pattern clips and audio
 * clips. Both kinds get their length first and then share one rule for the repeat span.
 */
#include "render/arrangement_end.hpp"

#include <cmath>

namespace quorindel::render {

namespace {

const model::Pattern* find_pattern(std::span<const model::Pattern> patterns, std::size_t id) noexcept {
  for (const auto& p : patterns) {
    if (p.id == id) return &p;
  }
  return nullptr;
}

// A start of 2 and a length of 3 end at 5, or at 2 + 4 x 3 = 14 when repeating.
double span_end(double start, double length, bool repeat) noexcept {
  return start + (repeat ? kRepeatSpanLengths * length : length);
}

}  // namespace

double pattern_clip_end_beat(const model::PatternClip& clip, std::span<const model::Pattern> patterns) noexcept {
  const model::Pattern* pattern = find_pattern(patterns, clip.pattern_id);
  // std::fmax returns the other operand when one is NaN, so a NaN length counts as 1 beat.
  const double length = pattern != nullptr ? std::fmax(1.0, static_cast<double>(pattern->total_beats()))
                                           : std::fmax(1.0, static_cast<double>(clip.length_beats));
  return span_end(static_cast<double>(clip.start_beat), length, clip.repeat);
}

double playlist_end_beat(std::span<const model::PatternClip> clips, std::span<const model::Pattern> patterns,
                         std::span<const model::AudioPlaylistClip> audio_clips,
                         std::span<const model::Sample> library, float tempo_bpm) {
  // Starting from 0 keeps the result from going negative.
  double end = 0.0;
  for (const auto& clip : clips) end = std::fmax(end, pattern_clip_end_beat(clip, patterns));
  for (const auto& clip : audio_clips) {
    const double length = model::audible_length_beats(clip, library, tempo_bpm);
    end = std::fmax(end, span_end(static_cast<double>(clip.start_beat), length, clip.repeat));
  }
  return end;
}

}  // namespace quorindel::render
