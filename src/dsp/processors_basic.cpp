#include "dsp/processors_basic.hpp"

#include <cmath>

namespace quorindel::dsp {

StereoFrame Gain::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  return {left * gain_, right * gain_};
}

StereoFrame OnePoleLP::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float b = 1.0F - a_;
  y_left_ = b * left + a_ * y_left_;
  y_right_ = b * right + a_ * y_right_;
  return {y_left_, y_right_};
}

StereoFrame Distortion::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float dry = 1.0F - mix_;
  return {std::tanh(left * drive_) * mix_ + left * dry, std::tanh(right * drive_) * mix_ + right * dry};
}

float Eq3Band::run(Channel& ch, float x) const noexcept {
  ch.low = 0.99F * ch.low + 0.01F * x;
  ch.mid_lowpass = s_.mid_coefficient * ch.mid_lowpass + (1.0F - s_.mid_coefficient) * x;
  ch.high_lowpass = s_.high_coefficient * ch.high_lowpass + (1.0F - s_.high_coefficient) * x;
  return s_.low_gain * ch.low + s_.mid_gain * (x - ch.mid_lowpass) + s_.high_gain * (x - ch.high_lowpass);
}

StereoFrame Eq3Band::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  return {run(left_, left), run(right_, right)};
}

}  // namespace quorindel::dsp
