// The side-chain ducker and the feed-forward compressor.
#include "dsp/processors_dynamics.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quorindel::dsp {
namespace {

// Drives the ducker and the compressor with short frame sequences and checks the gain they apply
// and the envelope behind it. Both smooth a level with one coefficient while it rises and another
// while it falls, where 0 means an immediate jump, and derive the gain from the smoothed value.
// The ducker listens to the side-chain frame and treats a missing one as silence, while the
// compressor listens to its own input. Calls within a test build on the envelope left by the one
// before, so their order matters.
TEST(SidechainDuckerProcessor, DucksWhileTheSideChainIsAboveThresholdThenReleases) {
  SidechainDucker ducker({.threshold = 0.2F, .amount = 0.8F, .attack = 0.0F, .release = 0.5F});
  // Level (|0.6| + |-0.4|) / 2 = 0.5 > 0.2; attack 0 jumps the envelope there;
  // reduction min(0.5 / 0.2, 1) x 0.8 = 0.8.
  StereoFrame out = ducker.process({1.0F, -1.0F}, StereoFrame{0.6F, -0.4F});
  EXPECT_FLOAT_EQ(ducker.envelope(), 0.5F);
  EXPECT_FLOAT_EQ(out.left, 0.2F);
  EXPECT_FLOAT_EQ(out.right, -0.2F);
  // No side-chain frame: the envelope falls with the release coefficient
  // (0.25, 0.125, 0.0625) and the gain returns toward 1.
  const float gains[] = {0.2F, 0.5F, 0.75F};
  // At 0.25 the envelope still exceeds 0.2, so reduction stays at the full 0.8. At 0.125 it is
  // 0.125 / 0.2 x 0.8 = 0.5, and at 0.0625 it is 0.25.
  for (const float expected : gains) {
    out = ducker.process({1.0F, 1.0F}, std::nullopt);
    EXPECT_FLOAT_EQ(out.left, expected);
  }
}

TEST(SidechainDuckerProcessor, SideChainAtOrBelowThresholdLeavesTheSignal) {
  // The level equals the threshold exactly. The comparison must be strict, as a ratio of 1 with
  // amount 1 would otherwise mute the signal.
  SidechainDucker ducker({.threshold = 0.5F, .amount = 1.0F, .attack = 0.0F, .release = 0.0F});
  EXPECT_EQ(ducker.process({0.7F, 0.3F}, StereoFrame{0.5F, 0.5F}), (StereoFrame{0.7F, 0.3F}));
  EXPECT_EQ(ducker.process({0.7F, 0.3F}, std::nullopt), (StereoFrame{0.7F, 0.3F}));
  // A threshold below 0.001 divides by 0.001: any level above it ducks fully.
  SidechainDucker low({.threshold = 0.0F, .amount = 1.0F, .attack = 0.0F, .release = 0.0F});
  EXPECT_EQ(low.process({0.7F, 0.3F}, StereoFrame{0.01F, 0.0F}), (StereoFrame{0.0F, 0.0F}));
}

TEST(SidechainDuckerProcessor, AttackCoefficientSmoothsTheRise) {
  // Rising from 0 toward 1 with coefficient 0.5: 1 + 0.5 x (0 - 1) = 0.5, then 1 + 0.5 x (0.5 - 1)
  // = 0.75.
  SidechainDucker ducker({.threshold = 0.1F, .amount = 1.0F, .attack = 0.5F, .release = 0.0F});
  ducker.process({1.0F, 1.0F}, StereoFrame{1.0F, 1.0F});
  EXPECT_FLOAT_EQ(ducker.envelope(), 0.5F);
  ducker.process({1.0F, 1.0F}, StereoFrame{1.0F, 1.0F});
  EXPECT_FLOAT_EQ(ducker.envelope(), 0.75F);
}

TEST(FeedCompressorProcessor, GainFollowsTheRatioAboveThreshold) {
  // The detector takes the louder channel, 1.0; an average of 0.55 would give a much weaker
  // reduction.
  FeedCompressor comp({.threshold = 0.5F, .ratio = 2.0F, .attack = 0.0F, .release = 0.0F, .makeup = 1.0F});
  // Linked detector: the quiet right channel gets the left channel's gain.
  const StereoFrame out = comp.process({1.0F, 0.1F}, std::nullopt);
  EXPECT_FLOAT_EQ(out.left, 0.7071068F);  // (1 / 0.5)^(1/2 - 1)
  EXPECT_FLOAT_EQ(out.right, 0.07071068F);
}

TEST(FeedCompressorProcessor, BelowThresholdOrAtRatioOneOnlyMakeupApplies) {
  FeedCompressor below({.threshold = 0.5F, .ratio = 4.0F, .attack = 0.0F, .release = 0.0F, .makeup = 2.0F});
  EXPECT_EQ(below.process({0.25F, -0.5F}, std::nullopt), (StereoFrame{0.5F, -1.0F}));
  // Ratio 1 makes the exponent 1/1 - 1 = 0, so the gain is 1 however far the level exceeds the
  // threshold.
  FeedCompressor ratio_one({.threshold = 0.1F, .ratio = 1.0F, .attack = 0.0F, .release = 0.0F, .makeup = 1.5F});
  EXPECT_EQ(ratio_one.process({1.0F, -0.5F}, std::nullopt), (StereoFrame{1.5F, -0.75F}));
}

TEST(FeedCompressorProcessor, EnvelopeUsesAttackRisingAndReleaseFalling) {
  FeedCompressor comp({.threshold = 0.01F, .ratio = 1.0F, .attack = 0.5F, .release = 0.25F, .makeup = 1.0F});
  comp.process({1.0F, 0.0F}, std::nullopt);
  EXPECT_FLOAT_EQ(comp.envelope(), 0.5F);
  // The peak moves to the right channel and is negative, yet the level is still 1, so the envelope
  // keeps rising: 1 + 0.5 x (0.5 - 1).
  comp.process({0.0F, -1.0F}, std::nullopt);
  EXPECT_FLOAT_EQ(comp.envelope(), 0.75F);
  comp.process({0.0F, 0.0F}, std::nullopt);
  EXPECT_FLOAT_EQ(comp.envelope(), 0.1875F);  // 0 + 0.25 x 0.75
}

}  // namespace
}  // namespace quorindel::dsp
