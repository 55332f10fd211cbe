#pragma once
// Stateless and filter-type built-in effects: gain, one-pole low-pass, tanh
// distortion and the three-band equaliser. Each processes one stereo frame in
// 32-bit floats and ignores the side-chain frame.
//
// Constructors take working values (linear factors, filter coefficients); the
// parameter clamps and the coefficient formulas live in make_processor
// (dsp/processor_factory.hpp), the only place that builds these in the engine.
//
//   OnePoleLP lp(0.5F, 1000.0F);
//   lp.process({1, 1}, {});   // {0.5, 0.5}: y = (1 - a) x + a y_prev
//   lp.process({1, 1}, {});   // {0.75, 0.75}
//
// [SECTION] Gain
// [SECTION] OnePoleLP
// [SECTION] Distortion
// [SECTION] Eq3Band

#include <optional>
#include <string_view>

#include "dsp/effect.hpp"

namespace quorindel::dsp {

// [SECTION] Gain --------------------------------------------------------------

// Multiplies both channels by a linear factor (any value, negative included).
class Gain final : public Effect {
 public:
  explicit Gain(float gain) noexcept : gain_(gain) {}
  std::string_view name() const noexcept override { return "Gain"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;
  void set_gain(float gain) noexcept { gain_ = gain; }

 private:
  float gain_;
};

// [SECTION] OnePoleLP ---------------------------------------------------------

// One-pole low-pass per channel: y = (1 - a) x + a y_prev, no resonance.
// `coefficient` is a = exp(-2 pi f / rate); the cutoff is kept for display.
class OnePoleLP final : public Effect {
 public:
  OnePoleLP(float coefficient, float cutoff_hz) noexcept : a_(coefficient), cutoff_hz_(cutoff_hz) {}
  std::string_view name() const noexcept override { return "LP"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  float coefficient() const noexcept { return a_; }
  float cutoff_hz() const noexcept { return cutoff_hz_; }
  // A new cutoff; the filter memory stays.
  void set_cutoff(float coefficient, float cutoff_hz) noexcept {
    a_ = coefficient;
    cutoff_hz_ = cutoff_hz;
  }

 private:
  float a_;
  float y_left_ = 0.0F;
  float y_right_ = 0.0F;
  float cutoff_hz_;
};

// [SECTION] Distortion --------------------------------------------------------

// tanh waveshaper blended with the dry signal, no level compensation:
// out = tanh(x drive) mix + x (1 - mix). Drive 0 gives x (1 - mix).
class Distortion final : public Effect {
 public:
  Distortion(float drive, float mix) noexcept : drive_(drive), mix_(mix) {}
  std::string_view name() const noexcept override { return "Dist"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;
  void set(float drive, float mix) noexcept {
    drive_ = drive;
    mix_ = mix;
  }

 private:
  float drive_;
  float mix_;
};

// [SECTION] Eq3Band -----------------------------------------------------------

// Three overlapping bands summed with linear gains, per channel:
//   low  = 0.99 low + 0.01 x                   (fixed, ~77 Hz at 48 kHz)
//   mid  = x - lowpass(a_mid)                  (everything above mid_freq)
//   high = x - lowpass(a_high)                 (everything above 8 kHz)
// With every gain at 1 a constant input settles to itself, while a full-scale
// tone at half the sample rate settles at about 1.46 (mid 1000 Hz, 48 kHz).
class Eq3Band final : public Effect {
 public:
  struct Settings {
    float low_gain = 1.0F;    // linear factors
    float mid_gain = 1.0F;
    float high_gain = 1.0F;
    float mid_coefficient = 0.0F;   // exp(-2 pi mid_freq / rate)
    float high_coefficient = 0.0F;  // exp(-2 pi 8000 / rate)
  };
  explicit Eq3Band(const Settings& settings) noexcept : s_(settings) {}
  std::string_view name() const noexcept override { return "EQ3"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  const Settings& settings() const noexcept { return s_; }
  // New settings; the band memories stay.
  void set_settings(const Settings& settings) noexcept { s_ = settings; }

 private:
  struct Channel {
    float low = 0.0F;
    float mid_lowpass = 0.0F;
    float high_lowpass = 0.0F;
  };
  float run(Channel& ch, float x) const noexcept;

  Settings s_;
  Channel left_;
  Channel right_;
};

}  // namespace quorindel::dsp
