#include "dsp/processors_dynamics.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::dsp {

StereoFrame SidechainDucker::process(StereoFrame input, std::optional<StereoFrame> sidechain) {
  const float left = input.left;
  const float right = input.right;
  const float level = sidechain ? (std::fabs(sidechain->left) + std::fabs(sidechain->right)) * 0.5F : 0.0F;
  const float target = s_.threshold < level ? level : 0.0F;
  const float coef = target > envelope_ ? s_.attack : s_.release;
  envelope_ = target + coef * (envelope_ - target);
  const float reduction = core::nan_min(envelope_ / core::nan_max(s_.threshold, 0.001F), 1.0F) * s_.amount;
  const float gain = 1.0F - reduction;
  return {left * gain, right * gain};
}

StereoFrame FeedCompressor::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float peak = core::nan_max(std::fabs(left), std::fabs(right));
  const float coef = peak > envelope_ ? s_.attack : s_.release;
  envelope_ = peak + coef * (envelope_ - peak);
  const float gain =
      s_.threshold >= envelope_ ? 1.0F : std::pow(envelope_ / s_.threshold, 1.0F / s_.ratio - 1.0F);
  return {left * gain * s_.makeup, right * gain * s_.makeup};
}

}  // namespace quorindel::dsp
