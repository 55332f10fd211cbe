// Gain, one-pole low-pass, distortion and the three-band equaliser.
#include "dsp/processors_basic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorindel::dsp {
namespace {

// Feeds hand-computed frames through the gain, low-pass, distortion and equaliser processors and
// compares the output with closed forms or with the same recurrence run beside them. Each test
// builds its own processors, because the filters carry state from frame to frame and an expected
// value holds only from a fresh start. The equaliser tests share one settings helper and then zero
// single gains to isolate a band.
constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;

TEST(GainProcessor, ScalesBothChannelsByAnyFactor) {
  Gain negative(-2.0F);
  EXPECT_EQ(negative.process({0.5F, -0.25F}, std::nullopt), (StereoFrame{-1.0F, 0.5F}));
  Gain unity(1.0F);
  EXPECT_EQ(unity.process({0.3F, 0.7F}, StereoFrame{1.0F, 1.0F}), (StereoFrame{0.3F, 0.7F}));
}

// Each output is a y + (1 - a) x with a = 0.5, so a constant 1.0 gives 0.5, 0.75, 0.875. The
// coefficient alone shapes the sound here; the cutoff is only reported back.
TEST(OnePoleLPProcessor, StepResponseFollowsTheRecurrencePerChannel) {
  OnePoleLP lp(0.5F, 1000.0F);
  // Right channel stays silent: the states are independent.
  EXPECT_EQ(lp.process({1.0F, 0.0F}, std::nullopt), (StereoFrame{0.5F, 0.0F}));
  EXPECT_EQ(lp.process({1.0F, 0.0F}, std::nullopt), (StereoFrame{0.75F, 0.0F}));
  EXPECT_EQ(lp.process({1.0F, 1.0F}, std::nullopt), (StereoFrame{0.875F, 0.5F}));
  EXPECT_EQ(lp.cutoff_hz(), 1000.0F);
}

TEST(OnePoleLPProcessor, ImpulseDecaysGeometrically) {
  const float a = std::exp(-kTwoPi * 1000.0F / 48000.0F);
  OnePoleLP lp(a, 1000.0F);
  float expected = 1.0F - a;
  EXPECT_EQ(lp.process({1.0F, 1.0F}, std::nullopt).left, expected);
  // Compared exactly, so the filter must round as a * state does; an algebraically equal
  // rearrangement could fail here.
  for (int n = 1; n < 50; ++n) {
    expected = a * expected;
    const StereoFrame out = lp.process({0.0F, 0.0F}, std::nullopt);
    ASSERT_EQ(out.left, expected) << "frame " << n;
    ASSERT_EQ(out.right, expected) << "frame " << n;
  }
}

TEST(DistortionProcessor, BlendsTanhWithDry) {
  struct Case {
    float drive, mix, x, expected;
  };
  const Case cases[] = {
      {0.0F, 0.25F, 0.8F, 0.8F * 0.75F},                   // drive 0: x (1 - mix)
      {2.0F, 1.0F, 0.5F, std::tanh(1.0F)},                 // fully wet
      {2.0F, 0.0F, 0.5F, 0.5F},                            // fully dry
      {4.0F, 0.5F, -0.5F, std::tanh(-2.0F) * 0.5F + -0.25F},
      {100.0F, 1.0F, 1.0F, 1.0F},                          // saturates, no level compensation
  };
  // Wet is tanh(drive x) mix, dry is x (1 - mix). For drive 4, mix 0.5, x -0.5: tanh(-2) x 0.5 -
  // 0.25.
  for (const Case& c : cases) {
    Distortion dist(c.drive, c.mix);
    const StereoFrame out = dist.process({c.x, c.x}, std::nullopt);
    EXPECT_FLOAT_EQ(out.left, c.expected) << "drive " << c.drive << " mix " << c.mix;
    EXPECT_EQ(out.left, out.right);
  }
}

Eq3Band::Settings flat_eq_at_48k(float mid_hz) {
  return {.low_gain = 1.0F,
          .mid_gain = 1.0F,
          .high_gain = 1.0F,
          .mid_coefficient = std::exp(-kTwoPi * mid_hz / 48000.0F),
          .high_coefficient = std::exp(-kTwoPi * 8000.0F / 48000.0F)};
}

TEST(Eq3BandProcessor, FlatGainsPassAConstantButLiftHighs) {
  Eq3Band dc(flat_eq_at_48k(1000.0F));
  StereoFrame out{};
  // The low state closes 1 % of its gap per frame, so 20000 frames leave far less than the 1e-5
  // tolerance.
  for (int n = 0; n < 20000; ++n) out = dc.process({0.5F, -0.25F}, std::nullopt);
  EXPECT_NEAR(out.left, 0.5F, 1e-5F);
  EXPECT_NEAR(out.right, -0.25F, 1e-5F);

  // A full-scale tone at half the sample rate settles at about 1.46: the mid
  // and high bands overlap above 8 kHz.
  Eq3Band nyquist(flat_eq_at_48k(1000.0F));
  for (int n = 0; n < 20000; ++n) {
    const float x = (n % 2 == 0) ? 1.0F : -1.0F;
    out = nyquist.process({x, x}, std::nullopt);
  }
  // The last frame, n = 19999, has input -1, hence the absolute value. Mid adds about 0.935, high
  // 0.520 and low 0.005.
  EXPECT_NEAR(std::fabs(out.left), 1.46F, 0.005F);
  EXPECT_EQ(out.left, out.right);
}

TEST(Eq3BandProcessor, EachGainScalesItsOwnBand) {
  Eq3Band::Settings s = flat_eq_at_48k(1000.0F);
  s.mid_gain = 0.0F;
  s.high_gain = 0.0F;
  s.low_gain = 2.0F;
  Eq3Band low_only(s);
  // Low state after one frame of 1.0: 0.01, doubled.
  EXPECT_FLOAT_EQ(low_only.process({1.0F, 1.0F}, std::nullopt).left, 0.02F);

  // Starts again from flat settings, since the mid gain was zeroed above.
  s = flat_eq_at_48k(1000.0F);
  s.low_gain = 0.0F;
  s.high_gain = 0.0F;
  Eq3Band mid_only(s);
  // First frame: x - (1 - a_mid) x = a_mid x.
  EXPECT_FLOAT_EQ(mid_only.process({1.0F, 0.0F}, std::nullopt).left, s.mid_coefficient);
}

}  // namespace
}  // namespace quorindel::dsp
