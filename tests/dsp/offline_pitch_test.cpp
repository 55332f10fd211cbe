// Offline pitch correction of whole clips and the pitch curve.
#include "dsp/offline_pitch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/autotune.hpp"
#include "dsp/pitch_detect.hpp"

namespace quorindel::dsp {
namespace {

using model::AutotuneSnapMode;
using model::Tuning;

constexpr std::uint32_t kRate = 48000;

std::vector<float> sine(float hz, std::size_t n, float amplitude = 0.5F) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t));
  }
  return out;
}

// Deterministic unpitched test material.
std::vector<float> noise(std::size_t n) {
  std::vector<float> out(n);
  std::uint32_t seed = 7;
  for (float& v : out) {
    seed = seed * 1664525U + 1013904223U;
    v = static_cast<float>(seed >> 8) / 16777216.0F - 0.5F;
  }
  return out;
}

PitchCorrectionParams chromatic_params() {
  PitchCorrectionParams p;
  p.snap_mode = AutotuneSnapMode::Chromatic;
  p.humanize = 0.0F;
  p.formant_preserve = 0.0F;
  p.retune_speed = 100.0F;
  return p;
}

// The output of the resampler at ratio 1: the input itself, except sample 0
// (0), also where the ring's write index wraps.
std::vector<float> unity_output(const std::vector<float>& in) {
  std::vector<float> out(in);
  if (!out.empty()) out[0] = 0.0F;
  return out;
}

TEST(OfflinePitch, JitterIsSeededByTheFramePosition) {
  EXPECT_FLOAT_EQ(offline_jitter_cents(100.0F, 1), 3.6F);
  EXPECT_FLOAT_EQ(offline_jitter_cents(100.0F, 0), -6.2F);  // 12345 mod 1000 = 345
  EXPECT_FLOAT_EQ(offline_jitter_cents(50.0F, 1), 1.8F);
  EXPECT_EQ(offline_jitter_cents(100.0F, (std::uint64_t{1} << 32) + 1), offline_jitter_cents(100.0F, 1));
  EXPECT_EQ(offline_jitter_cents(0.0F, 1), 0.0F);
  EXPECT_EQ(offline_jitter_cents(std::nanf(""), 1), 0.0F);
}

TEST(OfflinePitch, ParamsCopyTheAutotuneSlot) {
  model::EffectKind::Autotune slot;
  slot.retune_speed = 10.0F;
  slot.amount = 20.0F;
  slot.humanize = 30.0F;
  slot.formant_preserve = 0.4F;
  slot.formant_shift = -2.0F;
  slot.snap_mode = AutotuneSnapMode::CustomTuning;
  slot.reference_hz = 432.0F;
  slot.offline_hq = true;
  const PitchCorrectionParams expected{10.0F, 20.0F, 30.0F, 0.4F, -2.0F, 432.0F, AutotuneSnapMode::CustomTuning,
                                       true};
  EXPECT_EQ(pitch_correction_params(slot), expected);
}

TEST(OfflinePitch, EmptyAndShortClipsPassThroughWithoutAnalysis) {
  const PitchCorrectionParams params = chromatic_params();
  EXPECT_TRUE(process_offline({}, kRate, params, Tuning{}).empty());

  // Shorter than one 4096-sample frame: no analysis, so even a strongly
  // out-of-tune tone is only delayed by the first-sample rule.
  const std::vector<float> short_tone = sine(450.0F, 4095);
  EXPECT_EQ(process_offline(short_tone, kRate, params, Tuning{}), unity_output(short_tone));
  const std::vector<float> one{0.25F};
  EXPECT_EQ(process_offline(one, kRate, params, Tuning{}), std::vector<float>{0.0F});
}

TEST(OfflinePitch, UnityRatioReproducesTheInputAcrossRingWraps) {
  const std::vector<float> in = noise(3 * kOfflineRing + 100);
  const std::vector<float> ones(in.size(), 1.0F);
  const std::vector<float> out = resample_by_ratio_curve(in, ones, kRate, 50.0F);
  EXPECT_EQ(out, unity_output(in));
  EXPECT_EQ(out[8191], in[8191]);
  EXPECT_EQ(out[16383], in[16383]);

  // A voiced clip at amount 0 gets ratio 1 everywhere: the same result.
  PitchCorrectionParams params = chromatic_params();
  params.amount = 0.0F;
  const std::vector<float> tone = sine(450.0F, 20000);
  EXPECT_EQ(process_offline(tone, kRate, params, Tuning{}), unity_output(tone));
}

TEST(OfflinePitch, EachFrameSetsTheFirstHopFromItsStart) {
  const PitchCorrectionParams params = chromatic_params();
  const std::vector<float> tone = sine(450.0F, kOfflineWindow);
  const std::optional<float> f0 = detect_pitch_hz(tone, kRate);
  ASSERT_TRUE(f0.has_value());
  const float target = snap_pitch_hz(*f0, AutotuneSnapMode::Chromatic, 440.0F, Tuning{});
  EXPECT_NEAR(target, 440.0F, 1e-3F);
  const float ratio = correction_ratio(*f0, target, 100.0F, 0.0F, 0.0F);
  EXPECT_NEAR(ratio, 440.0F / 450.0F, 1e-3F);

  // Exactly one window: one frame, only q[0..255] differs from 1.
  const std::vector<float> q = offline_ratio_curve(tone, kRate, params, Tuning{});
  ASSERT_EQ(q.size(), tone.size());
  for (std::size_t i = 0; i < q.size(); ++i) ASSERT_EQ(q[i], i < kOfflineHop ? ratio : 1.0F) << i;

  // Three more hops: frames at 0, 256, 512 and 768 cover q[0..1023].
  const std::vector<float> longer = sine(450.0F, kOfflineWindow + 3 * kOfflineHop + 100);
  const std::vector<float> q2 = offline_ratio_curve(longer, kRate, params, Tuning{});
  for (std::size_t i = 0; i < q2.size(); ++i) {
    if (i < 4 * kOfflineHop) {
      ASSERT_NEAR(q2[i], 440.0F / 450.0F, 2e-3F) << i;
    } else {
      ASSERT_EQ(q2[i], 1.0F) << i;
    }
  }

  // Unvoiced frames leave the curve at 1.
  const std::vector<float> silent(kOfflineWindow + kOfflineHop, 0.0F);
  EXPECT_EQ(offline_ratio_curve(silent, kRate, params, Tuning{}), std::vector<float>(silent.size(), 1.0F));
}

TEST(OfflinePitch, CorrectsAFlatToneTowardTheSnappedPitch) {
  const std::vector<float> tone = sine(450.0F, 6 * kOfflineWindow);
  const std::vector<float> out = process_offline(tone, kRate, chromatic_params(), Tuning{});
  ASSERT_EQ(out.size(), tone.size());
  // Inside one ring period, after the smoothing has settled, the read
  // position advances by 440/450 per sample: the tone sounds at 440 Hz.
  const std::span<const float> settled(out.data() + 2000, 4096);
  const std::optional<float> heard = detect_pitch_hz(settled, kRate);
  ASSERT_TRUE(heard.has_value());
  EXPECT_NEAR(*heard, 440.0F, 1.5F);
}

// 1200 log2(a / b).
double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// The largest step between neighbouring samples.
float largest_step(std::span<const float> x) {
  float most = 0.0F;
  for (std::size_t i = 1; i < x.size(); ++i) most = std::fmax(most, std::fabs(x[i] - x[i - 1]));
  return most;
}

TEST(OfflinePitch, TonesThirtyCentsOffReachTheScalePitchWithoutClicks) {
  // A second of A4 thirty cents sharp and thirty cents flat, chromatic snap
  // at retune speed 100: within half a second the output sounds at 440 Hz,
  // and the read position's moves (both ways) never make the output jump.
  for (const double off : {30.0, -30.0}) {
    SCOPED_TRACE(off);
    const float hz = static_cast<float>(440.0 * std::exp2(off / 1200.0));
    const std::vector<float> tone = sine(hz, kRate);
    const std::vector<float> out = process_offline(tone, kRate, chromatic_params(), Tuning{});
    const std::optional<float> heard = detect_pitch_hz(std::span<const float>(out).subspan(kRate / 2 - 2048, 2048), kRate);
    ASSERT_TRUE(heard.has_value());
    EXPECT_NEAR(cents(*heard, 440.0), 0.0, 3.0);
    // A sine of amplitude 0.5 moves at most 2 pi f / rate x 0.5 per sample.
    const float slope = 2.0F * std::numbers::pi_v<float> * hz / static_cast<float>(kRate) * 0.5F;
    EXPECT_LT(largest_step(std::span<const float>(out).subspan(1)), 1.2F * slope);
  }
}

TEST(OfflinePitch, RepeatedRunsAreIdentical) {
  PitchCorrectionParams params;  // defaults: humanize 8, formant preserve 0.75, scale snap
  params.humanize = 60.0F;
  std::vector<float> clip = sine(233.0F, 3 * kOfflineWindow);
  const std::vector<float> tail = sine(301.0F, 2 * kOfflineWindow);
  clip.insert(clip.end(), tail.begin(), tail.end());
  const Tuning nineteen{Tuning::EqualDivisions{19, 0}};
  EXPECT_EQ(process_offline(clip, kRate, params, nineteen), process_offline(clip, kRate, params, nineteen));
  EXPECT_EQ(analyze_pitch_curve(clip, kRate, params, nineteen), analyze_pitch_curve(clip, kRate, params, nineteen));
}

TEST(OfflinePitch, ResamplerGuardsItsInputs) {
  const std::vector<float> in = noise(300);
  EXPECT_THROW((void)resample_by_ratio_curve(in, std::vector<float>(299, 1.0F), kRate, 50.0F),
               std::invalid_argument);
  EXPECT_THROW((void)resample_by_ratio_curve(in, std::vector<float>(300, 1.0F), kRate, 50.0F,
                                             std::vector<float>(299, 100.0F)),
               std::invalid_argument);
  // Ratios outside 0.5..2 (which the curve never makes) are clamped rather
  // than running the read position away.
  std::vector<float> wild(in.size(), std::numeric_limits<float>::infinity());
  wild[5] = std::nanf("");
  std::vector<float> clamped(in.size(), 2.0F);
  clamped[5] = 0.5F;
  EXPECT_EQ(resample_by_ratio_curve(in, wild, kRate, 100.0F), resample_by_ratio_curve(in, clamped, kRate, 100.0F));
}

TEST(PitchCurve, FramePositionsFollowWindowAndHop) {
  PitchCorrectionParams params = chromatic_params();
  EXPECT_TRUE(analyze_pitch_curve({}, kRate, params, Tuning{}).empty());
  EXPECT_TRUE(analyze_pitch_curve(sine(300.0F, 2047), kRate, params, Tuning{}).empty());

  const auto centres = [&](std::size_t n) {
    std::vector<std::uint64_t> out;
    for (const PitchFrame& f : analyze_pitch_curve(sine(300.0F, n), kRate, params, Tuning{})) {
      out.push_back(f.centre_sample);
    }
    return out;
  };
  EXPECT_EQ(centres(4096), (std::vector<std::uint64_t>{1024, 1536, 2048, 2560, 3072}));
  EXPECT_EQ(centres(2048), (std::vector<std::uint64_t>{1024}));
  params.offline_hq = true;
  EXPECT_TRUE(centres(4095).empty());
  EXPECT_EQ(centres(4096), (std::vector<std::uint64_t>{2048}));
  EXPECT_EQ(centres(4096 + 511), (std::vector<std::uint64_t>{2048, 2304}));
}

TEST(PitchCurve, VoicedFramesCarryDetectedAndJitteredTarget) {
  PitchCorrectionParams params = chromatic_params();
  params.humanize = 100.0F;
  params.amount = 0.0F;  // amount, retune and formants play no part in the curve
  params.formant_shift = 7.0F;
  std::vector<float> clip(2048, 0.0F);  // one silent window, then voice
  const std::vector<float> tone = sine(450.0F, 4096);
  clip.insert(clip.end(), tone.begin(), tone.end());

  const std::vector<PitchFrame> curve = analyze_pitch_curve(clip, kRate, params, Tuning{});
  ASSERT_EQ(curve.size(), 9U);
  EXPECT_EQ(curve[0], (PitchFrame{std::nullopt, std::nullopt, 1024}));
  for (std::size_t k = 0; k < curve.size(); ++k) {
    const PitchFrame& f = curve[k];
    const std::size_t off = k * 512;
    const std::optional<float> f0 = detect_pitch_hz(std::span<const float>(clip).subspan(off, 2048), kRate);
    ASSERT_EQ(f.detected_hz, f0) << k;
    ASSERT_EQ(f.target_hz.has_value(), f0.has_value()) << k;
    if (!f0) continue;
    const float jittered = *f0 * std::exp2(offline_jitter_cents(100.0F, off) / 1200.0F);
    EXPECT_EQ(*f.target_hz, snap_pitch_hz(jittered, AutotuneSnapMode::Chromatic, 440.0F, Tuning{})) << k;
  }
  EXPECT_NEAR(*curve[8].detected_hz, 450.0F, 1.0F);
  EXPECT_NEAR(*curve[8].target_hz, 440.0F, 1e-2F);
}

}  // namespace
}  // namespace quorindel::dsp
