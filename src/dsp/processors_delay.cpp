#include "dsp/processors_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/numeric.hpp"

namespace quorindel::dsp {

// [SECTION] SimpleDelay -------------------------------------------------------

SimpleDelay::SimpleDelay(const Settings& settings)
    : ring_left_(settings.ring_length, 0.0F),
      ring_right_(settings.ring_length, 0.0F),
      delay_(settings.delay_samples),
      feedback_(settings.feedback),
      mix_(settings.mix) {
  if (delay_ < 1 || delay_ >= settings.ring_length) {
    throw std::invalid_argument("SimpleDelay: delay_samples must lie within 1..ring_length-1");
  }
}

StereoFrame SimpleDelay::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const std::size_t n = ring_left_.size();
  // (write + N - D) mod N with 1 <= D < N and write < N.
  const std::size_t read = write_ >= delay_ ? write_ - delay_ : write_ + n - delay_;
  const float dl = ring_left_[read];
  const float dr = ring_right_[read];
  ring_left_[write_] = dl * feedback_ + left;
  ring_right_[write_] = dr * feedback_ + right;
  if (++write_ == n) write_ = 0;
  const float dry = 1.0F - mix_;
  return {std::clamp(mix_ * dl + dry * left, -1.0F, 1.0F), std::clamp(mix_ * dr + dry * right, -1.0F, 1.0F)};
}

// [SECTION] SimpleChorus ------------------------------------------------------

SimpleChorus::SimpleChorus(const Settings& settings)
    : ring_left_(settings.ring_length, 0.0F),
      ring_right_(settings.ring_length, 0.0F),
      rate_hz_(settings.rate_hz),
      depth_(settings.depth_samples),
      mix_(settings.mix),
      sample_rate_(settings.sample_rate) {
  if (settings.ring_length == 0) throw std::invalid_argument("SimpleChorus: ring_length must be positive");
}

StereoFrame SimpleChorus::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const std::size_t n = ring_left_.size();
  ring_left_[write_] = left;
  ring_right_[write_] = right;
  phase_ += rate_hz_ / sample_rate_;
  if (phase_ >= 1.0F) phase_ -= 1.0F;
  constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
  const float delay = 4.0F + depth_ * (1.0F + std::sin(kTwoPi * phase_));
  const float position = static_cast<float>(write_) - delay + static_cast<float>(n);
  const std::size_t read = core::sat_cast<std::size_t>(position) % n;
  if (++write_ == n) write_ = 0;
  const float dry = 1.0F - mix_;
  return {ring_left_[read] * mix_ + left * dry, ring_right_[read] * mix_ + right * dry};
}

}  // namespace quorindel::dsp
