/*
 * Runs the sample arithmetic of the gain, low-pass, distortion and equaliser effects. Each has a
 * one-frame form and a block form that overwrites its span with the same arithmetic. The filters
 * keep their memories in members that both forms read and update, so a stream may switch between
 * them at any frame, and a formula changed in one form must be changed in the other.
 */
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
  // The two weights add up to 1, so a constant input passes at its own level once settled.
  const float b = 1.0F - a_;
  y_left_ = b * left + a_ * y_left_;
  y_right_ = b * right + a_ * y_right_;
  return {y_left_, y_right_};
}

StereoFrame Distortion::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float dry = 1.0F - mix_;
  // Only the wet part is bounded, to within plus or minus mix. An input of 2 with drive 1 and mix
  // 0.5 gives about 0.482 + 1 = 1.482.
  return {std::tanh(left * drive_) * mix_ + left * dry, std::tanh(right * drive_) * mix_ + right * dry};
}

void Gain::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const float gain = gain_;
  for (StereoFrame& f : frames) {
    f.left = f.left * gain;
    f.right = f.right * gain;
  }
}

void OnePoleLP::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const float a = a_;
  const float b = 1.0F - a;
  // Working in locals spares reloading the members after each write to the frames, which are
  // floats too and might alias them.
  float yl = y_left_;
  float yr = y_right_;
  for (StereoFrame& f : frames) {
    yl = b * f.left + a * yl;
    yr = b * f.right + a * yr;
    f = {yl, yr};
  }
  // Without this the next block would start from stale memories and jump at the boundary. An empty
  // span stores back the same values.
  y_left_ = yl;
  y_right_ = yr;
}

void Distortion::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const float drive = drive_;
  const float mix = mix_;
  const float dry = 1.0F - mix;
  for (StereoFrame& f : frames) {
    const float left = f.left;
    const float right = f.right;
    f = {std::tanh(left * drive) * mix + left * dry, std::tanh(right * drive) * mix + right * dry};
  }
}

float Eq3Band::run(Channel& ch, float x) const noexcept {
  // These weights are fixed, so the corner of the low band moves with the sample rate: about 77 Hz
  // at 48 kHz becomes about 154 Hz at 96 kHz.
  ch.low = 0.99F * ch.low + 0.01F * x;
  ch.mid_lowpass = s_.mid_coefficient * ch.mid_lowpass + (1.0F - s_.mid_coefficient) * x;
  ch.high_lowpass = s_.high_coefficient * ch.high_lowpass + (1.0F - s_.high_coefficient) * x;
  // Uses the memories just updated with x. From rest, with unit gains and coefficients 0.877 and
  // 0.351, an input of 1 gives 0.01 + 0.877 + 0.351 = 1.238.
  return s_.low_gain * ch.low + s_.mid_gain * (x - ch.mid_lowpass) + s_.high_gain * (x - ch.high_lowpass);
}

StereoFrame Eq3Band::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  return {run(left_, left), run(right_, right)};
}

void Eq3Band::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  // The same arithmetic as run(), with the settings and memories in locals.
  const float lg = s_.low_gain;
  const float mg = s_.mid_gain;
  const float hg = s_.high_gain;
  const float am = s_.mid_coefficient;
  const float ah = s_.high_coefficient;
  const float bm = 1.0F - am;
  const float bh = 1.0F - ah;
  Channel l = left_;
  Channel r = right_;
  for (StereoFrame& f : frames) {
    const float xl = f.left;
    const float xr = f.right;
    l.low = 0.99F * l.low + 0.01F * xl;
    r.low = 0.99F * r.low + 0.01F * xr;
    l.mid_lowpass = am * l.mid_lowpass + bm * xl;
    r.mid_lowpass = am * r.mid_lowpass + bm * xr;
    l.high_lowpass = ah * l.high_lowpass + bh * xl;
    r.high_lowpass = ah * r.high_lowpass + bh * xr;
    f.left = lg * l.low + mg * (xl - l.mid_lowpass) + hg * (xl - l.high_lowpass);
    f.right = lg * r.low + mg * (xr - r.mid_lowpass) + hg * (xr - r.high_lowpass);
  }
  // The copies must go back for the filters to continue in the next call.
  left_ = l;
  right_ = r;
}

}  // namespace quorindel::dsp
