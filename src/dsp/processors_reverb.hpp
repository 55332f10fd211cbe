#pragma once
// The comb reverb: eight damped feedback comb lines fed with the mono sum of
// the input, their mean as the (mono) wet signal. No all-pass stages, no
// pre-delay. The side-chain frame is ignored.
//
// Comb lengths come from a fixed table tuned for 44100 Hz and are rescaled to
// the running rate in 32-bit floats: trunc(entry rate / 44100), at least 8.
//   44100 Hz: 1116 1188 1277 1356 1422 1491 1556 1616
//   48000 Hz: 1214 1293 1389 1475 1547 1622 1694 1760
// (1557 and 1617 lose one sample at 44100 Hz to single-precision rounding.)
//
// [SECTION] Comb
// [SECTION] SimpleReverb

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dsp/effect.hpp"

namespace quorindel::dsp {

// [SECTION] Comb --------------------------------------------------------------

inline constexpr std::array<std::uint32_t, 8> kReverbCombTable{1116, 1188, 1277, 1356,
                                                               1422, 1491, 1557, 1617};
inline constexpr std::size_t kMinCombLength = 8;

// trunc((entry x rate) / 44100) in 32-bit floats, at least 8.
std::size_t reverb_comb_length(std::uint32_t table_entry, std::uint32_t sample_rate) noexcept;

// One damped feedback comb line. Per sample: out = ring[i];
// store = out (1 - damping) + store damping; ring[i] = store feedback + input.
class Comb {
 public:
  // Throws std::invalid_argument for a zero length.
  Comb(std::size_t length, float feedback, float damping);
  float run(float input) noexcept;

  std::size_t length() const noexcept { return ring_.size(); }
  float feedback() const noexcept { return feedback_; }
  float damping() const noexcept { return damping_; }
  void set(float feedback, float damping) noexcept {
    feedback_ = feedback;
    damping_ = damping;
  }

 private:
  friend class SimpleReverb;  // its block form runs the combs' state in locals
  std::vector<float> ring_;
  std::size_t index_ = 0;
  float feedback_;
  float damping_;
  float store_ = 0.0F;
};

// [SECTION] SimpleReverb ------------------------------------------------------

// room_size and damping are expected in 0..1 (the factory clamps them): each
// comb gets feedback room_size 0.25 + 0.7 (0.7..0.95) and damping
// damping 0.6 (0..0.6). Output x (1 - mix) + wet mix, wet the mean of the
// eight comb outputs; at mix 1 both channels are identical.
class SimpleReverb final : public Effect {
 public:
  struct Settings {
    float room_size = 0.0F;
    float damping = 0.0F;
    float mix = 0.0F;
    std::uint32_t sample_rate = 48000;
  };
  explicit SimpleReverb(const Settings& settings);
  std::string_view name() const noexcept override { return "Reverb"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  const std::vector<Comb>& combs() const noexcept { return combs_; }
  float mix() const noexcept { return mix_; }
  // New room size, damping and mix (as the constructor takes them); the
  // comb lines keep their tail.
  void set(const Settings& settings) noexcept;

 private:
  std::vector<Comb> combs_;
  float mix_;
};

}  // namespace quorindel::dsp
