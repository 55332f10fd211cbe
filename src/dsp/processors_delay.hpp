#pragma once
// Ring-buffer built-in effects: the stereo feedback delay and the chorus.
// Rings are allocated and zero-filled by the constructor; `process` only
// indexes them. The side-chain frame is ignored.
//
//   SimpleDelay delay({.ring_length = 16, .delay_samples = 1, .feedback = 0.5F, .mix = 1.0F});
//   delay.process({0.5F, 0.5F}, {});  // {0, 0}: nothing written yet
//   delay.process({0.0F, 0.0F}, {});  // {0.5, 0.5}: the previous frame
//
// [SECTION] SimpleDelay
// [SECTION] SimpleChorus

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "dsp/effect.hpp"

namespace quorindel::dsp {

// [SECTION] SimpleDelay -------------------------------------------------------

// Per frame: d = ring[write - D], ring[write] = d feedback + x, then the output
// mix d + (1 - mix) x clamped to -1..1 (the rings themselves are not clamped).
class SimpleDelay final : public Effect {
 public:
  struct Settings {
    std::size_t ring_length = 0;    // N samples per channel, at least 2
    std::size_t delay_samples = 1;  // D, 1..N-1
    float feedback = 0.0F;
    float mix = 0.0F;
  };
  // Throws std::invalid_argument when D is not within 1..N-1.
  explicit SimpleDelay(const Settings& settings);
  std::string_view name() const noexcept override { return "Delay"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  std::size_t ring_length() const noexcept { return ring_left_.size(); }
  std::size_t delay_samples() const noexcept { return delay_; }
  float feedback() const noexcept { return feedback_; }
  float mix() const noexcept { return mix_; }
  // New delay, feedback and mix; the rings keep what they hold. False
  // (changing nothing) when the delay is not within 1..N-1.
  bool set(std::size_t delay_samples, float feedback, float mix) noexcept {
    if (delay_samples < 1 || delay_samples >= ring_left_.size()) return false;
    delay_ = delay_samples;
    feedback_ = feedback;
    mix_ = mix;
    return true;
  }

 private:
  std::vector<float> ring_left_;
  std::vector<float> ring_right_;
  std::size_t write_ = 0;
  std::size_t delay_;
  float feedback_;
  float mix_;
};

// [SECTION] SimpleChorus ------------------------------------------------------

// One sine-modulated read position shared by both channels, no interpolation:
// delay = 4 + depth (1 + sin(2 pi phase)) samples, phase advancing by
// rate / sample_rate per frame. Depth 1 ms at 48000 Hz (48 samples) gives
// delays between 4 and 100 samples.
class SimpleChorus final : public Effect {
 public:
  struct Settings {
    std::size_t ring_length = 0;  // N samples per channel; must exceed 4 + 2 depth
    float rate_hz = 0.0F;
    float depth_samples = 0.0F;
    float mix = 0.0F;
    float sample_rate = 0.0F;
  };
  // Throws std::invalid_argument when the ring is empty.
  explicit SimpleChorus(const Settings& settings);
  std::string_view name() const noexcept override { return "Chorus"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  std::size_t ring_length() const noexcept { return ring_left_.size(); }
  float rate_hz() const noexcept { return rate_hz_; }
  float depth_samples() const noexcept { return depth_; }
  float mix() const noexcept { return mix_; }
  float phase() const noexcept { return phase_; }
  // New rate, depth and mix; the rings and the phase stay.
  void set(float rate_hz, float depth_samples, float mix) noexcept {
    rate_hz_ = rate_hz;
    depth_ = depth_samples;
    mix_ = mix;
  }

 private:
  std::vector<float> ring_left_;
  std::vector<float> ring_right_;
  std::size_t write_ = 0;
  float phase_ = 0.0F;
  float rate_hz_;
  float depth_;
  float mix_;
  float sample_rate_;
};

}  // namespace quorindel::dsp
