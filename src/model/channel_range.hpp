#pragma once
// The one stored range of an instrument channel's fader and pan: volume
// 0..4 (linear, the range instrument preset files allow), pan -1..1. A value
// is brought into range when it is set - typed into a field, read from a
// preset or a project - and never while it is drawn, so the document, the
// engine and the next save agree. Faders drag over 0..1 and show a larger
// stored value unchanged.
//
//   clamp_channel_volume(6.0f) == 4.0f;  clamp_channel_pan(-3.0f) == -1.0f
//   clamp_channel_volume(NaN) == 0.0f    // NaN clamps to the low end

#include "core/numeric.hpp"

namespace quorindel::model {

inline constexpr float kChannelMaxVolume = 4.0f;

constexpr float clamp_channel_volume(float volume) noexcept {
  return core::clamp_finite(volume, 0.0f, kChannelMaxVolume);
}
constexpr float clamp_channel_pan(float pan) noexcept { return core::clamp_finite(pan, -1.0f, 1.0f); }

}  // namespace quorindel::model
