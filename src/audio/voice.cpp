#include "audio/voice.hpp"

#include "core/numeric.hpp"

namespace quorindel::audio {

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
