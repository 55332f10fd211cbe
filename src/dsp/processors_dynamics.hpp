#pragma once
// Envelope-follower built-in effects: the side-chain ducker and the
// feed-forward compressor. Each envelope moves toward its target by a one-pole
// step, env = target + coef (env - target), with separate attack and release
// coefficients; a coefficient of 0 makes the envelope jump to its target at
// once (see time_constant_coefficient in dsp/processor_factory.hpp).
//
//   FeedCompressor comp({.threshold = 0.5F, .ratio = 2, .attack = 0, .release = 0, .makeup = 1});
//   comp.process({1, 1}, {});  // envelope 1: gain (1 / 0.5)^(1/2 - 1) = 0.7071068
//
// [SECTION] SidechainDucker
// [SECTION] FeedCompressor

#include <optional>
#include <string_view>

#include "dsp/effect.hpp"

namespace quorindel::dsp {

// [SECTION] SidechainDucker ---------------------------------------------------

// Lowers the signal while the side-chain level, (|side l| + |side r|) / 2,
// lies above the threshold: reduction = min(env / max(threshold, 0.001), 1)
// amount, output x (1 - reduction). Without a side-chain frame the level is 0,
// so the envelope falls with the release coefficient and the gain returns
// toward 1.
class SidechainDucker final : public Effect {
 public:
  struct Settings {
    float threshold = 0.0F;  // linear level, used as given
    float amount = 0.0F;     // depth 0..1
    float attack = 0.0F;     // coefficients, 0 = instant
    float release = 0.0F;
  };
  explicit SidechainDucker(const Settings& settings) noexcept : s_(settings) {}
  std::string_view name() const noexcept override { return "SC Ducker"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  const Settings& settings() const noexcept { return s_; }
  float envelope() const noexcept { return envelope_; }
  // New settings; the envelope stays.
  void set_settings(const Settings& settings) noexcept { s_ = settings; }

 private:
  Settings s_;
  float envelope_ = 0.0F;
};

// [SECTION] FeedCompressor ----------------------------------------------------

// Peak compressor with a detector linked across channels: env follows
// max(|l|, |r|); above the threshold gain = (env / threshold)^(1/ratio - 1),
// else 1; the output is x gain makeup (makeup applies at every level).
class FeedCompressor final : public Effect {
 public:
  struct Settings {
    float threshold = 1.0F;  // linear level, 0.01..1 from the factory
    float ratio = 1.0F;      // 1..20
    float attack = 0.0F;     // coefficients, 0 = instant
    float release = 0.0F;
    float makeup = 1.0F;     // linear factor, 0.5..4
  };
  explicit FeedCompressor(const Settings& settings) noexcept : s_(settings) {}
  std::string_view name() const noexcept override { return "Comp"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  const Settings& settings() const noexcept { return s_; }
  float envelope() const noexcept { return envelope_; }
  // New settings; the envelope stays.
  void set_settings(const Settings& settings) noexcept { s_ = settings; }

 private:
  Settings s_;
  float envelope_ = 0.0F;
};

}  // namespace quorindel::dsp
