// Snapping, jitter, correction ratio and the real-time pitch-correction processor.
#include "dsp/autotune.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

namespace quorindel::dsp {
namespace {

using model::AutotuneSnapMode;
using model::Tuning;

TEST(SnapPitch, ChromaticRoundsToTheNearestSemitoneOfTheReference) {
  const Tuning twelve;
  EXPECT_FLOAT_EQ(snap_pitch_hz(450.0F, AutotuneSnapMode::Chromatic, 440.0F, twelve), 440.0F);  // +39 cents
  EXPECT_NEAR(snap_pitch_hz(460.0F, AutotuneSnapMode::Chromatic, 440.0F, twelve), 466.16376F, 1e-3F);
  EXPECT_NEAR(snap_pitch_hz(215.0F, AutotuneSnapMode::Chromatic, 440.0F, twelve), 220.0F, 1e-3F);
  // Chromatic ignores the tuning.
  const Tuning nineteen{Tuning::EqualDivisions{19, 0}};
  EXPECT_FLOAT_EQ(snap_pitch_hz(450.0F, AutotuneSnapMode::Chromatic, 440.0F, nineteen), 440.0F);
}

TEST(SnapPitch, ScaleModesUseTheEqualGridOfTheTuning) {
  const Tuning twenty_four{Tuning::EqualDivisions{24, 0}};
  // 50-cent grid: +39 cents rounds to +50.
  for (const AutotuneSnapMode mode : {AutotuneSnapMode::ScaleOnly, AutotuneSnapMode::CustomTuning}) {
    EXPECT_NEAR(snap_pitch_hz(450.0F, mode, 440.0F, twenty_four), 452.89298F, 1e-3F);
  }
  // Offset 1 in 12 divisions moves the grid's origin by one step: the grid
  // still lies on semitones. Offset in 24 divisions shifts by 50 cents.
  EXPECT_NEAR(snap_pitch_hz(450.0F, AutotuneSnapMode::ScaleOnly, 440.0F, Tuning{Tuning::EqualDivisions{12, 1}}),
              440.0F, 1e-3F);
  // A custom tuning counts its ratios only: 3 ratios make a 400-cent grid.
  const Tuning three{Tuning::Custom{"Odd", {1.0F, 1.7F, 1.9F}, 3.0F, 0}};
  EXPECT_NEAR(snap_pitch_hz(600.0F, AutotuneSnapMode::ScaleOnly, 440.0F, three), 554.36523F, 1e-2F);
  // No degrees at all counts as one step of 1200 cents.
  const Tuning empty{Tuning::Custom{"Empty", {}, 2.0F, 0}};
  EXPECT_FLOAT_EQ(snap_pitch_hz(700.0F, AutotuneSnapMode::ScaleOnly, 440.0F, empty), 880.0F);
  EXPECT_FLOAT_EQ(snap_pitch_hz(300.0F, AutotuneSnapMode::ScaleOnly, 440.0F, Tuning{Tuning::EqualDivisions{0, 0}}),
                  220.0F);
}

TEST(SnapPitch, LowReferenceIsRaisedAndNonPositivePitchPassesThrough) {
  const Tuning twelve;
  EXPECT_FLOAT_EQ(snap_pitch_hz(101.0F, AutotuneSnapMode::Chromatic, 30.0F, twelve),
                  snap_pitch_hz(101.0F, AutotuneSnapMode::Chromatic, 50.0F, twelve));
  EXPECT_FLOAT_EQ(snap_pitch_hz(101.0F, AutotuneSnapMode::Chromatic, 30.0F, twelve), 100.0F);
  EXPECT_EQ(snap_pitch_hz(0.0F, AutotuneSnapMode::Chromatic, 440.0F, twelve), 0.0F);
  EXPECT_EQ(snap_pitch_hz(-5.0F, AutotuneSnapMode::Chromatic, 440.0F, twelve), -5.0F);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(snap_pitch_hz(inf, AutotuneSnapMode::Chromatic, 440.0F, twelve), inf);
}

TEST(HumanizeJitter, FollowsTheGeneratorAndScalesWithHumanize) {
  EXPECT_FLOAT_EQ(humanize_jitter_cents(100.0F, 1), 3.6F);    // v mod 1000 = 590
  EXPECT_FLOAT_EQ(humanize_jitter_cents(100.0F, 18), 2.84F);  // second voiced detection: 571
  EXPECT_FLOAT_EQ(humanize_jitter_cents(50.0F, 1), 1.8F);
  EXPECT_FLOAT_EQ(humanize_jitter_cents(250.0F, 1), 3.6F);    // clamped to 100 %
  EXPECT_EQ(humanize_jitter_cents(0.0F, 1), 0.0F);
  for (std::uint32_t seed = 0; seed < 5000; seed += 7) {
    ASSERT_LE(std::fabs(humanize_jitter_cents(100.0F, seed)), 20.0F);
  }
}

TEST(CorrectionRatio, AmountFormantsAndClamps) {
  EXPECT_FLOAT_EQ(correction_ratio(450.0F, 440.0F, 100.0F, 0.0F, 0.0F), 440.0F / 450.0F);
  EXPECT_FLOAT_EQ(correction_ratio(400.0F, 440.0F, 50.0F, 0.0F, 0.0F), 1.05F);
  EXPECT_EQ(correction_ratio(450.0F, 440.0F, 0.0F, 0.0F, 0.0F), 1.0F);
  EXPECT_EQ(correction_ratio(450.0F, 440.0F, 0.0F, 0.0F, 12.0F), 2.0F);   // amount 0, formant +12
  EXPECT_EQ(correction_ratio(450.0F, 440.0F, 0.0F, 0.0F, 0.0005F), 1.0F); // shift below 0.001 ignored
  // Formant preserve 1 keeps 15 % of the excursion: 1 + 0.1 x 0.15.
  EXPECT_FLOAT_EQ(correction_ratio(400.0F, 440.0F, 100.0F, 1.0F, 0.0F), 1.015F);
  EXPECT_FLOAT_EQ(correction_ratio(400.0F, 440.0F, 100.0F, 3.0F, 0.0F), 1.015F);  // preserve above 1 acts as 1
  EXPECT_EQ(correction_ratio(100.0F, 1000.0F, 100.0F, 0.0F, 0.0F), 2.0F);  // clamped
  EXPECT_EQ(correction_ratio(1000.0F, 100.0F, 100.0F, 0.0F, 0.0F), 0.5F);
  EXPECT_EQ(correction_ratio(0.0F, 440.0F, 100.0F, 0.0F, 12.0F), 1.0F);
  EXPECT_EQ(correction_ratio(440.0F, -1.0F, 100.0F, 0.0F, 12.0F), 1.0F);
}

model::EffectKind::Autotune plain_params() {
  return {.retune_speed = 100.0F,
          .amount = 100.0F,
          .humanize = 0.0F,
          .formant_preserve = 0.0F,
          .formant_shift = 0.0F,
          .snap_mode = AutotuneSnapMode::Chromatic,
          .reference_hz = 440.0F,
          .offline_hq = false};
}

float sine_at(float hz, int n) {
  return 0.5F * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * n / 48000.0));
}

TEST(AutotuneProcessor, ClampsItsParametersAtConstruction) {
  model::EffectKind::Autotune p = plain_params();
  p.retune_speed = 150.0F;
  p.amount = -3.0F;
  p.humanize = 101.0F;
  p.formant_preserve = 2.0F;
  p.reference_hz = 30.0F;
  const AutotuneProcessor proc(p, Tuning{}, 48000);
  EXPECT_EQ(proc.params().retune_speed, 100.0F);
  EXPECT_EQ(proc.params().amount, 0.0F);
  EXPECT_EQ(proc.params().humanize, 100.0F);
  EXPECT_EQ(proc.params().formant_preserve, 1.0F);
  EXPECT_EQ(proc.params().reference_hz, 50.0F);
  EXPECT_EQ(proc.name(), "Autotune");
}

TEST(AutotuneProcessor, AnalysesEvery1024FramesSpreadOverTheHopAndPublishesTheLivePitch) {
  AutotuneProcessor proc(plain_params(), Tuning{}, 48000);
  live_pitch_mhz().store(12345, std::memory_order_relaxed);
  int n = 0;
  for (; n < 1023; ++n) proc.process({sine_at(450.0F, n), sine_at(450.0F, n)}, std::nullopt);
  EXPECT_EQ(live_pitch_mhz().load(), 12345U);  // no analysis yet
  EXPECT_FALSE(proc.analysing());
  proc.process({sine_at(450.0F, n), sine_at(450.0F, n)}, std::nullopt);
  ++n;
  // The analysis has started; its 685 lags (48 kHz) go in 86 blocks of 8,
  // one block every 8 frames.
  EXPECT_TRUE(proc.analysing());
  while (proc.analysing()) {
    ASSERT_EQ(live_pitch_mhz().load(), 12345U);
    proc.process({sine_at(450.0F, n), sine_at(450.0F, n)}, std::nullopt);
    ++n;
  }
  EXPECT_EQ(n, 1024 + 86 * 8);
  EXPECT_LE(n, 1024 + static_cast<int>(AutotuneProcessor::kAnalysisSpreadFrames));
  // It saw 1024 samples of tone after 1024 zeros: still a clear 450 Hz.
  const std::uint32_t mhz = live_pitch_mhz().load();
  EXPECT_NEAR(static_cast<double>(mhz), 450000.0, 2000.0);
  EXPECT_EQ(proc.humanize_state(), 18U);

  // The ratio moved toward 440 / f0 by the time elapsed since the start (n
  // frames): (1 - exp(-6 n / 48000)) of the way at retune speed 100.
  const float f0 = static_cast<float>(mhz) / 1000.0F;
  const float k = std::exp(-6.0F * static_cast<float>(n) / 48000.0F);
  const float after_one = proc.current_ratio();
  EXPECT_NEAR(after_one, 1.0F + (440.0F / f0 - 1.0F) * (1.0F - k), 1e-4F);
  for (; n < 48 * 1024; ++n) proc.process({sine_at(450.0F, n), sine_at(450.0F, n)}, std::nullopt);
  EXPECT_LT(proc.current_ratio(), after_one);
  EXPECT_NEAR(proc.current_ratio(), 440.0F / 450.0F, 1e-3F);
}

TEST(AutotuneProcessor, SilenceStoresZeroAndKeepsTheRatio) {
  model::EffectKind::Autotune p = plain_params();
  p.amount = 0.0F;
  p.formant_shift = 12.0F;  // target ratio 2 at any voiced detection
  AutotuneProcessor proc(p, Tuning{}, 48000);
  // Analyses starting at frames 1024, 2048 and 3072 all hear the tone (the
  // last one half of it) and finish before frame 4096, where the first
  // analysis of silence only starts.
  for (int n = 0; n < 2048; ++n) proc.process({sine_at(300.0F, n), 0.0F}, std::nullopt);
  for (int n = 0; n < 2047; ++n) proc.process({0.0F, 0.0F}, std::nullopt);
  const float voiced_ratio = proc.current_ratio();
  EXPECT_GT(voiced_ratio, 1.0F);
  EXPECT_NE(live_pitch_mhz().load(), 0U);
  EXPECT_EQ(proc.humanize_state(), 1U + 17U * 3U);  // advanced at each voiced analysis
  for (int n = 0; n < 4096; ++n) proc.process({0.0F, 0.0F}, std::nullopt);
  EXPECT_EQ(live_pitch_mhz().load(), 0U);
  EXPECT_EQ(proc.current_ratio(), voiced_ratio);
  EXPECT_EQ(proc.humanize_state(), 1U + 17U * 3U);
}

TEST(AutotuneProcessor, AtRatioOneTheOutputIsTheMonoInputAcrossRingWraps) {
  model::EffectKind::Autotune p = plain_params();
  p.amount = 0.0F;  // target ratio stays exactly 1
  AutotuneProcessor proc(p, Tuning{}, 48000);
  std::uint32_t seed = 99;
  for (int n = 0; n < 3 * 4096 + 10; ++n) {
    seed = seed * 1664525U + 1013904223U;
    const StereoFrame in{sine_at(220.0F, n), static_cast<float>(seed >> 8) / 16777216.0F - 0.5F};
    const StereoFrame out = proc.process(in, StereoFrame{1.0F, 1.0F});
    ASSERT_EQ(out.left, out.right);
    ASSERT_EQ(out.left, (in.left + in.right) * 0.5F) << n;
  }
  EXPECT_EQ(proc.current_ratio(), 1.0F);
}

// 1200 log2(a / b).
double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

TEST(AutotuneProcessor, TonesThirtyCentsOffReachTheScalePitchWithinHalfASecondWithoutClicks) {
  // A4 thirty cents sharp and thirty cents flat, chromatic snap, retune speed
  // 100, no humanize or formant preservation: by half a second the output
  // sounds at 440 Hz, and the read position's moves (forward for the sharp
  // tone, back for the flat one) never make the output jump.
  for (const double off : {30.0, -30.0}) {
    SCOPED_TRACE(off);
    model::EffectKind::Autotune p = plain_params();
    p.retune_speed = 100.0F;
    AutotuneProcessor proc(p, Tuning{}, 48000);
    const float hz = static_cast<float>(440.0 * std::exp2(off / 1200.0));
    std::vector<float> out;
    for (int n = 0; n < 36000; ++n) out.push_back(proc.process({sine_at(hz, n), sine_at(hz, n)}, std::nullopt).left);

    const auto heard_before = [&](int end) {
      return detect_pitch_hz(std::span<const float>(out).subspan(static_cast<std::size_t>(end - 2048), 2048), 48000);
    };
    const std::optional<float> early = heard_before(4096);
    ASSERT_TRUE(early.has_value());
    // Gliding, not jumping: 85 ms in, a third of the way at most.
    EXPECT_GT(std::fabs(cents(*early, 440.0)), 20.0);
    EXPECT_LT(std::fabs(cents(*early, 440.0)), 30.5);
    const std::optional<float> at_half_second = heard_before(24000);
    ASSERT_TRUE(at_half_second.has_value());
    EXPECT_NEAR(cents(*at_half_second, 440.0), 0.0, 4.0);
    const std::optional<float> later = heard_before(36000);
    ASSERT_TRUE(later.has_value());
    EXPECT_NEAR(cents(*later, 440.0), 0.0, 1.5);

    // A sine of amplitude 0.5 moves at most 2 pi f / rate x 0.5 per sample.
    const float slope = 2.0F * std::numbers::pi_v<float> * hz / 48000.0F * 0.5F;
    float largest = 0.0F;
    for (std::size_t i = 1; i < out.size(); ++i) largest = std::fmax(largest, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(largest, 1.2F * slope);
  }
}

TEST(AutotuneProcessor, RatioBelowOneLagsBehindTheInput) {
  model::EffectKind::Autotune p = plain_params();
  p.amount = 100.0F;
  p.formant_shift = -12.0F;  // target ratio clamps to 0.5
  AutotuneProcessor proc(p, Tuning{}, 48000);
  for (int n = 0; n < 20 * 1024; ++n) {
    const StereoFrame out = proc.process({sine_at(300.0F, n), sine_at(300.0F, n)}, std::nullopt);
    ASSERT_TRUE(std::isfinite(out.left));
    ASSERT_GE(proc.read_position(), 0.0F);
    ASSERT_LT(proc.read_position(), 4096.0F);
  }
  EXPECT_LT(proc.current_ratio(), 1.0F);
}

}  // namespace
}  // namespace quorindel::dsp
