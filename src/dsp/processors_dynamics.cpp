/*
 * Applies two envelope-driven gain effects, each in a per-frame and a block form. Both forms run
 * the same steps: measure a level, move the envelope toward it, turn the envelope into a gain. The
 * envelope is the only state that lasts between calls, so frames and blocks can follow each other
 * without a jump in gain. A change to one form's arithmetic has to be repeated in the other.
 */
#include "dsp/processors_dynamics.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::dsp {

StereoFrame SidechainDucker::process(StereoFrame input, std::optional<StereoFrame> sidechain) {
  const float left = input.left;
  const float right = input.right;
  const float level = sidechain ? (std::fabs(sidechain->left) + std::fabs(sidechain->right)) * 0.5F : 0.0F;
  // The target is the whole level, not its excess over the threshold, and a level equal to the
  // threshold still counts as quiet.
  const float target = s_.threshold < level ? level : 0.0F;
  const float coef = target > envelope_ ? s_.attack : s_.release;
  envelope_ = target + coef * (envelope_ - target);
  // With threshold 0.5, amount 0.8 and envelope 0.25 the reduction is 0.5 x 0.8 = 0.4, so the gain
  // is 0.6. The 0.001 floor keeps a threshold of 0 from dividing by zero.
  const float reduction = core::nan_min(envelope_ / core::nan_max(s_.threshold, 0.001F), 1.0F) * s_.amount;
  const float gain = 1.0F - reduction;
  return {left * gain, right * gain};
}

void SidechainDucker::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) {
  const Settings s = s_;
  const float floor_threshold = core::nan_max(s.threshold, 0.001F);
  float envelope = envelope_;
  // One loop with a side-chain and one without, each free of the test.
  const auto step = [&](StereoFrame& f, float level) {
    const float target = s.threshold < level ? level : 0.0F;
    const float coef = target > envelope ? s.attack : s.release;
    envelope = target + coef * (envelope - target);
    const float reduction = core::nan_min(envelope / floor_threshold, 1.0F) * s.amount;
    const float gain = 1.0F - reduction;
    f.left = f.left * gain;
    f.right = f.right * gain;
  };
  if (sidechain.empty()) {
    for (StereoFrame& f : frames) step(f, 0.0F);
  } else {
    // A side-chain that is not empty must hold at least as many frames as the signal, because both
    // share one index.
    for (std::size_t i = 0; i < frames.size(); ++i) {
      step(frames[i], (std::fabs(sidechain[i].left) + std::fabs(sidechain[i].right)) * 0.5F);
    }
  }
  envelope_ = envelope;
}

StereoFrame FeedCompressor::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float peak = core::nan_max(std::fabs(left), std::fabs(right));
  const float coef = peak > envelope_ ? s_.attack : s_.release;
  envelope_ = peak + coef * (envelope_ - peak);
  // With threshold 0.25, ratio 4 and envelope 1 the gain is 4^(-0.75), about 0.354.
  const float gain =
      s_.threshold >= envelope_ ? 1.0F : std::pow(envelope_ / s_.threshold, 1.0F / s_.ratio - 1.0F);
  return {left * gain * s_.makeup, right * gain * s_.makeup};
}

void FeedCompressor::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const Settings s = s_;
  const float exponent = 1.0F / s.ratio - 1.0F;
  float envelope = envelope_;
  for (StereoFrame& f : frames) {
    const float left = f.left;
    const float right = f.right;
    const float peak = core::nan_max(std::fabs(left), std::fabs(right));
    const float coef = peak > envelope ? s.attack : s.release;
    envelope = peak + coef * (envelope - peak);
    const float gain = s.threshold >= envelope ? 1.0F : std::pow(envelope / s.threshold, exponent);
    f = {left * gain * s.makeup, right * gain * s.makeup};
  }
  // Stored once after the loop; the next call resumes from here.
  envelope_ = envelope;
}

}  // namespace quorindel::dsp
