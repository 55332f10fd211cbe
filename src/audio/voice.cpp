#include "audio/voice.hpp"

#include "core/numeric.hpp"

#include <cmath>

namespace quorindel::audio {

void settle_voice_clock(Voice& voice, VoiceStep& step, std::uint32_t sample_rate, std::uint32_t mixer_rate,
                        std::size_t sample_length) noexcept {
  const std::uint32_t source_rate = sample_rate == 0 ? mixer_rate : sample_rate;  // unknown: the mixer's
  // A whole-number step adds exactly in 32 bits; any other drifts out of tune
  // a few seconds into a sample (a semitone up: 5 cents sharp by 2.7 s).
  // Past 2^23 a 32-bit position loses its halves, and past 2^24 a step of 1
  // no longer moves it: a long sample would stall on one value.
  const bool whole_step = voice.rate == std::floor(voice.rate) && std::fabs(voice.rate) <= 16.0f;
  constexpr std::size_t kExactLength = std::size_t{1} << 23;
  if (source_rate == mixer_rate && whole_step && sample_length <= kExactLength) {
    voice.clock = VoiceClock::Native;
    return;
  }
  voice.clock = VoiceClock::Resampled;
  step.exact = static_cast<double>(voice.position);
  step.step = static_cast<double>(voice.rate) * static_cast<double>(source_rate) / static_cast<double>(mixer_rate);
}

std::size_t pick_voice(std::span<const Voice, kVoiceCount> voices) noexcept {
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (!voices[i].active) return i;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < voices.size(); ++i) {
    // position >= best (total order, NaN greatest): a later index wins ties.
    if (!core::FloatTotalLess{}(voices[i].position, voices[best].position)) best = i;
  }
  return best;
}

}  // namespace quorindel::audio
