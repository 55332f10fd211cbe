// The stereo feedback delay and the chorus.
#include "dsp/processors_delay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quorindel::dsp {
namespace {

TEST(SimpleDelayProcessor, OneSampleDelayReturnsThePreviousFramePlusFeedback) {
  SimpleDelay delay({.ring_length = 16, .delay_samples = 1, .feedback = 0.5F, .mix = 1.0F});
  EXPECT_EQ(delay.process({0.5F, -0.5F}, std::nullopt), (StereoFrame{0.0F, 0.0F}));
  EXPECT_EQ(delay.process({0.0F, 0.0F}, std::nullopt), (StereoFrame{0.5F, -0.5F}));
  EXPECT_EQ(delay.process({0.0F, 0.0F}, std::nullopt), (StereoFrame{0.25F, -0.25F}));
  EXPECT_EQ(delay.process({0.0F, 0.0F}, std::nullopt), (StereoFrame{0.125F, -0.125F}));
}

TEST(SimpleDelayProcessor, ImpulseRepeatsEveryDelayAcrossRingWraps) {
  // Ring of 5 with D = 3: the echoes at 3, 6, 9, 12 cross the wrap point.
  SimpleDelay delay({.ring_length = 5, .delay_samples = 3, .feedback = 0.5F, .mix = 0.5F});
  std::vector<float> out;
  for (int n = 0; n < 13; ++n) out.push_back(delay.process({n == 0 ? 1.0F : 0.0F, 0.0F}, std::nullopt).left);
  const std::vector<float> expected{0.5F, 0, 0, 0.5F, 0, 0, 0.25F, 0, 0, 0.125F, 0, 0, 0.0625F};
  EXPECT_EQ(out, expected);
}

TEST(SimpleDelayProcessor, OutputIsClampedButTheRingIsNot) {
  SimpleDelay delay({.ring_length = 64, .delay_samples = 1, .feedback = 0.95F, .mix = 0.5F});
  // The ring builds toward 1 / (1 - 0.95) = 20; the output stays within -1..1.
  for (int n = 0; n < 500; ++n) {
    const StereoFrame out = delay.process({1.0F, -1.0F}, std::nullopt);
    ASSERT_LE(out.left, 1.0F);
    ASSERT_GE(out.right, -1.0F);
  }
  // Dry input 0 now: 0.5 d alone exceeds 1 only because the ring holds > 2.
  const StereoFrame out = delay.process({0.0F, 0.0F}, std::nullopt);
  EXPECT_EQ(out, (StereoFrame{1.0F, -1.0F}));
}

TEST(SimpleDelayProcessor, RefusesADelayOutsideTheRing) {
  EXPECT_THROW(SimpleDelay({.ring_length = 8, .delay_samples = 0}), std::invalid_argument);
  EXPECT_THROW(SimpleDelay({.ring_length = 8, .delay_samples = 8}), std::invalid_argument);
  EXPECT_NO_THROW(SimpleDelay({.ring_length = 8, .delay_samples = 7}));
}

SimpleChorus::Settings chorus_48k(float rate_hz, float depth_ms, float mix) {
  return {.ring_length = 2408,  // trunc(0.05 x 48000) + 8
          .rate_hz = rate_hz,
          .depth_samples = depth_ms / 1000.0F * 48000.0F,
          .mix = mix,
          .sample_rate = 48000.0F};
}

TEST(SimpleChorusProcessor, OneMillisecondDepthDelaysBetween4And100Samples) {
  SimpleChorus chorus(chorus_48k(8.0F, 1.0F, 1.0F));
  // A ramp makes the delay visible: output = input of `lag` frames ago, lag the
  // delay rounded up. Five passes through the ring (two LFO cycles) include
  // the frames whose write index is below the delay, which read from the end
  // of the ring.
  int min_lag = 1 << 30;
  int max_lag = 0;
  for (int n = 0; n < 5 * 2408; ++n) {
    const float x = static_cast<float>(n);
    const StereoFrame out = chorus.process({x, -x}, std::nullopt);
    ASSERT_EQ(out.right, -out.left);
    if (n < 100) continue;
    const int lag = n - static_cast<int>(out.left);
    min_lag = std::min(min_lag, lag);
    max_lag = std::max(max_lag, lag);
  }
  EXPECT_GE(min_lag, 4);
  EXPECT_LE(min_lag, 5);
  EXPECT_GE(max_lag, 99);
  EXPECT_LE(max_lag, 100);
}

TEST(SimpleChorusProcessor, PhaseStaysBelowOneAndMixZeroIsDry) {
  SimpleChorus chorus(chorus_48k(8.0F, 20.0F, 0.0F));
  for (int n = 0; n < 20000; ++n) {
    const StereoFrame out = chorus.process({0.25F, -0.5F}, std::nullopt);
    ASSERT_EQ(out, (StereoFrame{0.25F, -0.5F}));
    ASSERT_GE(chorus.phase(), 0.0F);
    ASSERT_LT(chorus.phase(), 1.0F);
  }
}

}  // namespace
}  // namespace quorindel::dsp
