#pragma once
// The mixer's pan law, used at every pan stage (voices, instrument channels,
// buses): the balance law. left = clamp(1 - p, 0, 1), right = clamp(1 + p, 0, 1).
// The centre keeps both gains at 1, so stacked pan stages never compound an
// attenuation at the centre.
//
//   pan_gains(0)    == {1, 1}      pan_gains(-1) == {1, 0}
//   pan_gains(0.5)  == {0.5, 1}    pan_gains(2)  == {0, 1}   (not clamped before the law)
//   pan_gains(NaN)  == {0, 0}

#include "core/numeric.hpp"

namespace quorindel::audio {

struct PanGains {
  float left = 1.0f;
  float right = 1.0f;
  friend bool operator==(const PanGains&, const PanGains&) = default;
};

inline PanGains pan_gains(float pan) noexcept {
  return {core::clamp_finite(1.0f - pan, 0.0f, 1.0f), core::clamp_finite(1.0f + pan, 0.0f, 1.0f)};
}

}  // namespace quorindel::audio
