#include "dsp/processor_factory.hpp"

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <variant>

#include "core/numeric.hpp"
#include "dsp/autotune.hpp"
#include "dsp/processors_basic.hpp"
#include "dsp/processors_delay.hpp"
#include "dsp/processors_dynamics.hpp"
#include "dsp/processors_reverb.hpp"

namespace quorindel::dsp {

namespace {

constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

float clamp01(float v) noexcept { return core::clamp_finite(v, 0.0F, 1.0F); }

// exp(-2 pi hz / rate): the pole of a one-pole low-pass at `hz`.
float one_pole_coefficient(float hz, float rate) noexcept { return std::exp(-kTwoPi * hz / rate); }

float db_to_linear(float db) noexcept { return std::pow(10.0F, db / 20.0F); }

struct Builder {
  std::uint32_t sample_rate;
  float rate;  // the sample rate as a float
  const model::Tuning& tuning;

  EffectPtr operator()(const model::EffectKind::Gain& p) const { return std::make_unique<Gain>(p.gain); }

  EffectPtr operator()(const model::EffectKind::LowPass& p) const {
    const float f = core::clamp_finite(p.cutoff, 20.0F, 20000.0F);
    return std::make_unique<OnePoleLP>(one_pole_coefficient(f, rate), f);
  }

  EffectPtr operator()(const model::EffectKind::Delay& p) const {
    const std::size_t ring = core::sat_cast<std::size_t>(2.0F * rate) + 16;
    std::size_t delay = core::sat_cast<std::size_t>(p.delay_ms / 1000.0F * rate);
    if (delay < 1) delay = 1;
    if (delay > ring - 1) delay = ring - 1;
    return std::make_unique<SimpleDelay>(SimpleDelay::Settings{.ring_length = ring,
                                                               .delay_samples = delay,
                                                               .feedback = core::clamp_finite(p.feedback, 0.0F, 0.95F),
                                                               .mix = clamp01(p.mix)});
  }

  EffectPtr operator()(const model::EffectKind::Distortion& p) const {
    return std::make_unique<Distortion>(core::nan_max(p.drive, 0.0F), clamp01(p.mix));
  }

  EffectPtr operator()(const model::EffectKind::SidechainDucker& p) const {
    return std::make_unique<SidechainDucker>(
        SidechainDucker::Settings{.threshold = p.threshold,
                                  .amount = clamp01(p.amount),
                                  .attack = time_constant_coefficient(p.attack_ms, rate),
                                  .release = time_constant_coefficient(p.release_ms, rate)});
  }

  EffectPtr operator()(const model::EffectKind::Reverb& p) const {
    return std::make_unique<SimpleReverb>(SimpleReverb::Settings{.room_size = clamp01(p.room_size),
                                                                 .damping = clamp01(p.damping),
                                                                 .mix = clamp01(p.mix),
                                                                 .sample_rate = sample_rate});
  }

  EffectPtr operator()(const model::EffectKind::Eq3& p) const {
    const float mid_hz = core::clamp_finite(p.mid_freq, 200.0F, 4000.0F);
    return std::make_unique<Eq3Band>(Eq3Band::Settings{.low_gain = db_to_linear(p.low_gain),
                                                       .mid_gain = db_to_linear(p.mid_gain),
                                                       .high_gain = db_to_linear(p.high_gain),
                                                       .mid_coefficient = one_pole_coefficient(mid_hz, rate),
                                                       .high_coefficient = one_pole_coefficient(8000.0F, rate)});
  }

  EffectPtr operator()(const model::EffectKind::Compressor& p) const {
    return std::make_unique<FeedCompressor>(
        FeedCompressor::Settings{.threshold = core::clamp_finite(p.threshold, 0.01F, 1.0F),
                                 .ratio = core::clamp_finite(p.ratio, 1.0F, 20.0F),
                                 .attack = time_constant_coefficient(p.attack_ms, rate),
                                 .release = time_constant_coefficient(p.release_ms, rate),
                                 .makeup = core::clamp_finite(p.makeup, 0.5F, 4.0F)});
  }

  EffectPtr operator()(const model::EffectKind::Chorus& p) const {
    const float depth_ms = core::clamp_finite(p.depth_ms, 1.0F, 20.0F);
    return std::make_unique<SimpleChorus>(
        SimpleChorus::Settings{.ring_length = core::sat_cast<std::size_t>(0.05F * rate) + 8,
                               .rate_hz = core::clamp_finite(p.rate_hz, 0.05F, 8.0F),
                               .depth_samples = depth_ms / 1000.0F * rate,
                               .mix = clamp01(p.mix),
                               .sample_rate = rate});
  }

  EffectPtr operator()(const model::EffectKind::Autotune& p) const {
    return std::make_unique<AutotuneProcessor>(p, tuning, sample_rate);
  }
};

}  // namespace

float time_constant_coefficient(float ms, float sample_rate) noexcept {
  if (!(ms > 0.0F)) return 0.0F;
  return std::exp(-1.0F / (ms / 1000.0F * sample_rate));
}

EffectPtr make_processor(const model::EffectKind& kind, std::uint32_t sample_rate, const model::Tuning& tuning) {
  const Builder builder{sample_rate, static_cast<float>(sample_rate), tuning};
  return std::visit(builder, static_cast<const model::EffectKindVariant&>(kind));
}

}  // namespace quorindel::dsp
