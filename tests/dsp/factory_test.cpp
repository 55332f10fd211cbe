// make_processor: labels, clamps, coefficients and ring sizes.
#include "dsp/processor_factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "dsp/autotune.hpp"
#include "dsp/processors_basic.hpp"
#include "dsp/processors_delay.hpp"
#include "dsp/processors_dynamics.hpp"
#include "dsp/processors_reverb.hpp"

namespace quorindel::dsp {
namespace {

using model::EffectKind;

// Default tuning handed to the factory wherever the tuning plays no part in what is checked.
const model::Tuning kTwelve;
// Float on purpose: the coefficients below are compared with EXPECT_EQ, and a double constant
// would pick the double std::exp, whose result need not equal the stored float.
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

// Checks the concrete type behind the base pointer and throws on a mismatch, which fails the test
// instead of dereferencing null. The reference points into the processor `fx` owns, so the
// EffectPtr must outlive it; on a temporary, read a value within the same expression.
template <class P>
const P& as(const EffectPtr& fx) {
  const auto* p = dynamic_cast<const P*>(fx.get());
  if (p == nullptr) throw std::logic_error("unexpected processor type");
  return *p;
}

TEST(MakeProcessor, EveryKindGetsItsExactLabel) {
  const std::pair<EffectKind, std::string_view> cases[] = {
      {EffectKind::Gain{}, "Gain"},         {EffectKind::LowPass{}, "LP"},
      {EffectKind::Delay{}, "Delay"},       {EffectKind::Distortion{}, "Dist"},
      {EffectKind::SidechainDucker{}, "SC Ducker"}, {EffectKind::Reverb{}, "Reverb"},
      {EffectKind::Eq3{}, "EQ3"},           {EffectKind::Compressor{}, "Comp"},
      {EffectKind::Chorus{}, "Chorus"},     {EffectKind::Autotune{}, "Autotune"},
  };
  // Ties the row count to the model: adding a kind without a row here stops the build.
  static_assert(std::size(cases) == model::kEffectKindCount);
  for (const auto& [kind, label] : cases) {
    for (const std::uint32_t rate : {44100U, 48000U, 96000U}) {
      const EffectPtr fx = make_processor(kind, rate, kTwelve);
      ASSERT_NE(fx, nullptr);
      EXPECT_EQ(fx->name(), label);
      // One frame with a side-chain through a fresh processor, so a bad coefficient at one of
      // these rates shows up as a NaN or infinity at once.
      const StereoFrame out = fx->process({0.25F, -0.25F}, StereoFrame{0.5F, 0.5F});
      EXPECT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << label;
    }
  }
}

// The coefficient is exp(-1 / samples): 10 ms at 48 kHz is 480 samples, and exp(-1/480) =
// 0.9979188. Zero, negative and NaN times give 0, which means no smoothing at all, rather than a
// division by zero or a growing envelope.
TEST(MakeProcessor, TimeConstantRule) {
  EXPECT_FLOAT_EQ(time_constant_coefficient(10.0F, 48000.0F), 0.9979188F);
  EXPECT_EQ(time_constant_coefficient(0.0F, 48000.0F), 0.0F);
  EXPECT_EQ(time_constant_coefficient(-5.0F, 48000.0F), 0.0F);
  EXPECT_EQ(time_constant_coefficient(std::numeric_limits<float>::quiet_NaN(), 48000.0F), 0.0F);
}

// The ring is sized for the longest delay, not the requested one: 2000 ms at 48 kHz is 96000
// samples, plus 16. The delay itself is held between 1 and ring length - 1.
TEST(MakeProcessor, DelayRingAndDelayLimits) {
  struct Case {
    float delay_ms;
    std::size_t expected;
  };
  // 0.01 ms is 0.48 samples and is raised to 1; 250 ms is 250 x 48 = 12000. 3000 ms would be
  // 144000 and stops at 96015, as does 1e9 ms, whose sample count would not fit in 32 bits.
  const Case cases[] = {{0.0F, 1}, {-20.0F, 1}, {0.01F, 1}, {250.0F, 12000},
                        {2000.0F, 96000}, {3000.0F, 96015}, {1e9F, 96015}};
  for (const Case& c : cases) {
    const EffectPtr fx = make_processor(EffectKind::Delay{.delay_ms = c.delay_ms}, 48000, kTwelve);
    const auto& delay = as<SimpleDelay>(fx);
    EXPECT_EQ(delay.ring_length(), 96016U);
    EXPECT_EQ(delay.delay_samples(), c.expected) << c.delay_ms << " ms";
  }
  const EffectPtr wild = make_processor(EffectKind::Delay{.feedback = 1.5F, .mix = -1.0F}, 48000, kTwelve);
  EXPECT_FLOAT_EQ(as<SimpleDelay>(wild).feedback(), 0.95F);
  EXPECT_EQ(as<SimpleDelay>(wild).mix(), 0.0F);
  // 2 x 44100 + 16: the ring follows the sample rate.
  EXPECT_EQ(as<SimpleDelay>(make_processor(EffectKind::Delay{}, 44100, kTwelve)).ring_length(), 88216U);
}

// With mix 1 and no feedback only the delayed signal is heard, so the first frame out is the empty
// ring and the second is the first input.
TEST(MakeProcessor, ZeroMillisecondDelayDelaysByOneSample) {
  const EffectPtr fx = make_processor(EffectKind::Delay{.delay_ms = 0.0F, .feedback = 0.0F, .mix = 1.0F}, 48000, kTwelve);
  EXPECT_EQ(fx->process({0.5F, 0.25F}, std::nullopt), (StereoFrame{0.0F, 0.0F}));
  EXPECT_EQ(fx->process({0.0F, 0.0F}, std::nullopt), (StereoFrame{0.5F, 0.25F}));
}

// Resonance is set to 9 in each call, yet the expected value is built from cutoff and rate alone,
// so resonance must not move the coefficient.
TEST(MakeProcessor, LowPassCutoffClampsTo20And20000Hz) {
  auto coefficient = [](float cutoff) {
    return as<OnePoleLP>(make_processor(EffectKind::LowPass{.cutoff = cutoff, .resonance = 9.0F}, 48000, kTwelve))
        .coefficient();
  };
  EXPECT_EQ(coefficient(5.0F), coefficient(20.0F));
  EXPECT_EQ(coefficient(30000.0F), coefficient(20000.0F));
  // NaN fails every ordinary comparison, so a clamp can let it through; here it must land on the
  // lower limit.
  EXPECT_EQ(coefficient(std::numeric_limits<float>::quiet_NaN()), coefficient(20.0F));
  EXPECT_EQ(coefficient(1000.0F), std::exp(-kTwoPi * 1000.0F / 48000.0F));
  EXPECT_FLOAT_EQ(coefficient(1000.0F), 0.8773058F);
}

TEST(MakeProcessor, DynamicsCoefficientsAndClamps) {
  // Threshold is the one setting here that is not clamped; amount 3 drops to 1.
  const EffectPtr duck = make_processor(
      EffectKind::SidechainDucker{.threshold = -0.5F, .amount = 3.0F, .attack_ms = 0.0F, .release_ms = 10.0F}, 48000,
      kTwelve);
  const auto& ds = as<SidechainDucker>(duck).settings();
  EXPECT_EQ(ds.threshold, -0.5F);  // used as given
  EXPECT_EQ(ds.amount, 1.0F);
  EXPECT_EQ(ds.attack, 0.0F);
  EXPECT_FLOAT_EQ(ds.release, 0.9979188F);

  // This compressor pushes ratio and makeup past their upper limits and threshold below its lower
  // one; the next takes the opposite ends.
  const EffectPtr comp = make_processor(
      EffectKind::Compressor{.threshold = 0.0F, .ratio = 50.0F, .attack_ms = 10.0F, .release_ms = 0.0F, .makeup = 9.0F},
      48000, kTwelve);
  const auto& cs = as<FeedCompressor>(comp).settings();
  EXPECT_EQ(cs.threshold, 0.01F);
  EXPECT_EQ(cs.ratio, 20.0F);
  EXPECT_FLOAT_EQ(cs.attack, 0.9979188F);
  EXPECT_EQ(cs.release, 0.0F);
  EXPECT_EQ(cs.makeup, 4.0F);
  // Kept in a named pointer because `low` refers to settings inside the processor.
  const EffectPtr low_fx =
      make_processor(EffectKind::Compressor{.threshold = 5.0F, .ratio = 0.0F, .makeup = 0.0F}, 48000, kTwelve);
  const auto& low = as<FeedCompressor>(low_fx).settings();
  EXPECT_EQ(low.threshold, 1.0F);
  EXPECT_EQ(low.ratio, 1.0F);
  EXPECT_EQ(low.makeup, 0.5F);
}

// Both times are 0, so both coefficients are 0 and the envelope equals the current level after
// each frame: up to 1, then straight back to 0.
TEST(MakeProcessor, ZeroAttackJumpsTheEnvelopeInOneFrame) {
  const EffectPtr comp = make_processor(
      EffectKind::Compressor{.threshold = 0.5F, .ratio = 2.0F, .attack_ms = 0.0F, .release_ms = 0.0F, .makeup = 1.0F},
      48000, kTwelve);
  comp->process({1.0F, 1.0F}, std::nullopt);
  EXPECT_EQ(as<FeedCompressor>(comp).envelope(), 1.0F);
  comp->process({0.0F, 0.0F}, std::nullopt);
  EXPECT_EQ(as<FeedCompressor>(comp).envelope(), 0.0F);
}

TEST(MakeProcessor, DistortionReverbAndEqParameters) {
  const EffectPtr dist = make_processor(EffectKind::Distortion{.drive = -3.0F, .mix = 0.25F}, 48000, kTwelve);
  // The negative drive is clamped to 0, which silences the distorted part and leaves 0.8 x 0.75 =
  // 0.6.
  EXPECT_FLOAT_EQ(dist->process({0.8F, 0.8F}, std::nullopt).left, 0.6F);  // drive 0: x (1 - mix)

  const EffectPtr rev = make_processor(EffectKind::Reverb{.room_size = 2.0F, .damping = -1.0F, .mix = 0.5F}, 48000,
                                       kTwelve);
  const auto& reverb = as<SimpleReverb>(rev);
  EXPECT_FLOAT_EQ(reverb.combs().front().feedback(), 0.95F);
  EXPECT_EQ(reverb.combs().front().damping(), 0.0F);
  EXPECT_EQ(reverb.combs().back().length(), 1760U);

  // Gains are in decibels and stored as linear factors, 10^(dB / 20): 6 dB gives 1.9953, -20 dB
  // gives 0.1 and 0 dB exactly 1.
  const EffectPtr eq = make_processor(
      EffectKind::Eq3{.low_gain = 6.0F, .mid_gain = -20.0F, .high_gain = 0.0F, .mid_freq = 50.0F}, 48000, kTwelve);
  const auto& es = as<Eq3Band>(eq).settings();
  EXPECT_FLOAT_EQ(es.low_gain, 1.9952623F);
  EXPECT_FLOAT_EQ(es.mid_gain, 0.1F);
  EXPECT_EQ(es.high_gain, 1.0F);
  EXPECT_EQ(es.mid_coefficient, std::exp(-kTwoPi * 200.0F / 48000.0F));  // clamped to 200 Hz
  EXPECT_EQ(es.high_coefficient, std::exp(-kTwoPi * 8000.0F / 48000.0F));
  // The upper limit of the mid frequency: 9000 Hz is brought down to 4000 Hz.
  const EffectPtr high_mid = make_processor(EffectKind::Eq3{.mid_freq = 9000.0F}, 48000, kTwelve);
  EXPECT_EQ(as<Eq3Band>(high_mid).settings().mid_coefficient, std::exp(-kTwoPi * 4000.0F / 48000.0F));
}

// The ring holds 50 ms plus 8 samples whatever the depth: 2400 + 8 at 48 kHz. The two processors
// between them reach both ends of the rate range (0.05 to 8 Hz) and of the depth range (1 to 20
// ms).
TEST(MakeProcessor, ChorusRingRateAndDepth) {
  const EffectPtr fx = make_processor(EffectKind::Chorus{.rate_hz = 20.0F, .depth_ms = 0.0F, .mix = 1.5F}, 48000, kTwelve);
  const auto& chorus = as<SimpleChorus>(fx);
  EXPECT_EQ(chorus.ring_length(), 2408U);
  EXPECT_EQ(chorus.rate_hz(), 8.0F);
  EXPECT_FLOAT_EQ(chorus.depth_samples(), 48.0F);  // 1 ms
  EXPECT_EQ(chorus.mix(), 1.0F);
  const EffectPtr deep_fx =
      make_processor(EffectKind::Chorus{.rate_hz = 0.0F, .depth_ms = 50.0F, .mix = 0.5F}, 44100, kTwelve);
  const auto& deep = as<SimpleChorus>(deep_fx);
  EXPECT_EQ(deep.ring_length(), 2213U);  // trunc(0.05 x 44100) + 8
  EXPECT_EQ(deep.rate_hz(), 0.05F);
  EXPECT_FLOAT_EQ(deep.depth_samples(), 882.0F);  // 20 ms
}

TEST(MakeProcessor, AutotuneKeepsItsOwnTuningCopy) {
  model::Tuning tuning{model::Tuning::EqualDivisions{24, 0}};
  EffectPtr fx = make_processor(EffectKind::Autotune{.humanize = -4.0F, .reference_hz = 30.0F}, 48000, tuning);
  // Overwriting the caller's tuning after construction would show through if the processor had
  // kept a reference to it.
  tuning = model::Tuning{};
  const auto& proc = as<AutotuneProcessor>(fx);
  EXPECT_EQ(proc.tuning(), (model::Tuning{model::Tuning::EqualDivisions{24, 0}}));
  EXPECT_EQ(proc.params().reference_hz, 50.0F);
  EXPECT_EQ(proc.params().humanize, 0.0F);
}

// A rate of 0 threatens divisions by the rate and buffer lengths derived from it. There is nothing
// to compare: the test passes if construction and 3000 frames, with state carried from one to the
// next, neither crash nor throw.
TEST(MakeProcessor, SurvivesASampleRateOfZero) {
  for (const EffectKind& kind : {EffectKind{EffectKind::LowPass{}}, EffectKind{EffectKind::Delay{}},
                                 EffectKind{EffectKind::Reverb{}}, EffectKind{EffectKind::Chorus{}},
                                 EffectKind{EffectKind::Compressor{}}, EffectKind{EffectKind::Autotune{}}}) {
    const EffectPtr fx = make_processor(kind, 0, kTwelve);
    for (int n = 0; n < 3000; ++n) fx->process({0.1F, 0.1F}, std::nullopt);
  }
}

}  // namespace
}  // namespace quorindel::dsp
