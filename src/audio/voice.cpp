#include "audio/voice.hpp"

#include "core/numeric.hpp"

namespace quorindel::audio {

void settle_voice_clock(Voice& voice, VoiceStep& step, std::uint32_t sample_rate, std::uint32_t mixer_rate) noexcept {
  if (sample_rate == 0 || sample_rate == mixer_rate) {
    voice.clock = VoiceClock::Native;
    return;
  }
  voice.clock = VoiceClock::Resampled;
  step.exact = static_cast<double>(voice.position);
  step.step = static_cast<double>(voice.rate) * static_cast<double>(sample_rate) / static_cast<double>(mixer_rate);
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
