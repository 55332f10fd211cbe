// The comb reverb and its length table.
#include "dsp/processors_reverb.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorindel::dsp {
namespace {

// Checks the comb reverb by its delay lengths, its parameter mapping and the sound it returns. The
// helper here rescales the whole comb table to one rate, and the impulse test reuses it to know
// where echoes must land. Rendering tests push frames one at a time through a stateful reverb, so
// output index n is what comes out after n earlier frames.
std::vector<std::size_t> lengths_at(std::uint32_t rate) {
  std::vector<std::size_t> out;
  for (const std::uint32_t entry : kReverbCombTable) out.push_back(reverb_comb_length(entry, rate));
  return out;
}

TEST(ReverbCombTable, LengthsAreRescaledInSinglePrecision) {
  // The two rows cannot be derived from each other: 1116 x 48000 / 44100 = 1214.7 is cut to 1214,
  // yet 1556 would give 1693.6 while 1694 is expected. Rounding before the cut decides such
  // values, so a change of precision can shift a length by one.
  EXPECT_EQ(lengths_at(44100), (std::vector<std::size_t>{1116, 1188, 1277, 1356, 1422, 1491, 1556, 1616}));
  EXPECT_EQ(lengths_at(48000), (std::vector<std::size_t>{1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760}));
  EXPECT_EQ(lengths_at(100), std::vector<std::size_t>(8, 8));  // at least 8
  EXPECT_EQ(lengths_at(0), std::vector<std::size_t>(8, 8));
}

TEST(SimpleReverbProcessor, CombsTakeFeedbackAndDampingFromTheParameters) {
  SimpleReverb reverb({.room_size = 1.0F, .damping = 0.5F, .mix = 0.3F, .sample_rate = 48000});
  ASSERT_EQ(reverb.combs().size(), 8U);
  for (const Comb& comb : reverb.combs()) {
    EXPECT_FLOAT_EQ(comb.feedback(), 0.95F);
    EXPECT_FLOAT_EQ(comb.damping(), 0.3F);
  }
  EXPECT_EQ(reverb.combs().front().length(), 1214U);
}

TEST(SimpleReverbProcessor, ImpulseReturnsAfterEachCombLength) {
  SimpleReverb reverb({.room_size = 0.5F, .damping = 0.0F, .mix = 1.0F, .sample_rate = 44100});
  std::vector<StereoFrame> out;
  out.push_back(reverb.process({1.0F, 1.0F}, std::nullopt));
  // Runs to 2232 = 2 x 1116, the earliest second return. The longest comb first answers at 1616,
  // so no echoes overlap at the indices checked.
  for (int n = 1; n <= 2232; ++n) out.push_back(reverb.process({0.0F, 0.0F}, std::nullopt));
  for (int n = 0; n < 1116; ++n) ASSERT_EQ(out[n].left, 0.0F) << n;
  // Each comb's first return is the impulse itself, one eighth of the wet sum.
  for (const std::size_t len : lengths_at(44100)) EXPECT_EQ(out[len].left, 0.125F) << len;
  // Second return of the 1116 line: 1 x feedback (0.5 x 0.25 + 0.7 = 0.825).
  EXPECT_FLOAT_EQ(out[2232].left, 0.825F / 8.0F);
  for (const StereoFrame& f : out) ASSERT_EQ(f.left, f.right);
}

TEST(SimpleReverbProcessor, MixZeroIsDryAndMixOneIsMonoWet) {
  SimpleReverb dry({.room_size = 0.8F, .damping = 0.2F, .mix = 0.0F, .sample_rate = 48000});
  SimpleReverb wet({.room_size = 0.8F, .damping = 0.2F, .mix = 1.0F, .sample_rate = 48000});
  std::uint32_t seed = 7;
  bool wet_sounded = false;
  for (int n = 0; n < 5000; ++n) {
    seed = seed * 1664525U + 1013904223U;
    const StereoFrame in{static_cast<float>(seed >> 8) / 16777216.0F - 0.5F,
                         static_cast<float>(seed & 0xFFFFU) / 65536.0F - 0.5F};
    ASSERT_EQ(dry.process(in, std::nullopt), in);
    const StereoFrame w = wet.process(in, std::nullopt);
    ASSERT_EQ(w.left, w.right);
    // The first 1214 wet frames are silent, so sound is collected over the run instead of being
    // required per frame.
    wet_sounded = wet_sounded || w.left != 0.0F;
  }
  EXPECT_TRUE(wet_sounded);
}

}  // namespace
}  // namespace quorindel::dsp
