// The nine clip edits and the linear resampler.
#include "dsp/clip_edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorindel::dsp {
namespace {

using Samples = std::vector<float>;

// Each sample holds its own index, so an expected value also tells which input position was read.
Samples ramp(std::size_t n) {
  Samples out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(i);
  return out;
}

// Takes the clip by value because the edit works in place; the table's input stays as it was.
Samples applied(Samples s, const ClipEdit& edit) {
  apply_clip_edit(s, edit, 48000);
  return s;
}

// Inserting an alternative ahead of one of these would shift its index and fail here, even though
// code that names the types would still compile.
TEST(ClipEdit, VariantOrderIsFixed) {
  EXPECT_EQ(ClipEdit(ClipEdit::Trim{}).index(), 0U);
  EXPECT_EQ(ClipEdit(ClipEdit::Normalize{}).index(), 3U);
  EXPECT_EQ(ClipEdit(ClipEdit::PitchCorrection{}).index(), 8U);
}

// Trim and silence ranges are half-open, so Trim{1, 4} keeps samples 1, 2 and 3. Ends past the
// clip are cut to it; a reversed range empties the clip for a trim but changes nothing for a
// silence. Fade-in gain is i / length, with the length cut to the clip: 50 on five samples steps
// by 1/5. Fade-out starts its range at full gain, so a length of 4 gives 1, 0.75, 0.5, 0.25 and
// the clip does not end on zero; that is why a length of 1 changes nothing.
TEST(ClipEdit, WorkedCases) {
  const Samples ones(5, 1.0F);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string what;
    Samples in;
    ClipEdit edit;
    Samples expected;
  };
  // Stretch reads output i at position i / factor, interpolates between neighbours and holds the
  // last sample beyond the end: {0, 1, 2} by 2 ends in 2, 2. A pitch shift resamples by
  // 2^(-semitones / 12), so +12 halves the length and +inf gives factor 0 and an empty clip.
  // Normalize keeps its peak within 0.01 to 1: for 0.5 with peak 2 the gain is 1 / 0.5 = 2.
  const std::vector<Case> cases = {
      {"trim", ramp(6), ClipEdit::Trim{1, 4}, {1, 2, 3}},
      {"trim end past clip", ramp(6), ClipEdit::Trim{4, 100}, {4, 5}},
      {"trim start past clip", ramp(6), ClipEdit::Trim{7, 9}, {}},
      {"trim end before start", ramp(6), ClipEdit::Trim{4, 2}, {}},
      {"trim empty range", ramp(6), ClipEdit::Trim{3, 3}, {}},
      {"fade in 4", ones, ClipEdit::FadeIn{4}, {0, 0.25F, 0.5F, 0.75F, 1}},
      {"fade in past clip", ones, ClipEdit::FadeIn{50}, {0, 0.2F, 0.4F, 0.6F, 0.8F}},
      {"fade in 0", ones, ClipEdit::FadeIn{0}, ones},
      {"fade out 4", ones, ClipEdit::FadeOut{4}, {1, 1, 0.75F, 0.5F, 0.25F}},
      {"fade out 1", ones, ClipEdit::FadeOut{1}, {1, 1, 1, 1, 1}},
      {"fade out 0", ones, ClipEdit::FadeOut{0}, ones},
      {"normalize", {0.5F, -0.25F}, ClipEdit::Normalize{0.8F}, {0.8F, -0.4F}},
      {"normalize peak 2 is 1", {0.5F, -0.25F}, ClipEdit::Normalize{2.0F}, {1.0F, -0.5F}},
      {"normalize peak 0 is 0.01", {-0.5F}, ClipEdit::Normalize{0.0F}, {-0.01F}},
      {"normalize silence", {0, 0, 0}, ClipEdit::Normalize{1.0F}, {0, 0, 0}},
      {"normalize empty", {}, ClipEdit::Normalize{1.0F}, {}},
      {"reverse", ramp(4), ClipEdit::Reverse{}, {3, 2, 1, 0}},
      {"silence", ramp(5), ClipEdit::Silence{1, 3}, {0, 0, 0, 3, 4}},
      {"silence past clip", ramp(5), ClipEdit::Silence{3, 99}, {0, 1, 2, 0, 0}},
      {"silence reversed range", ramp(3), ClipEdit::Silence{2, 1}, {0, 1, 2}},
      {"stretch 2", {0, 1, 2}, ClipEdit::Stretch{2.0F}, {0, 0.5F, 1, 1.5F, 2, 2}},
      {"stretch 0.5", ramp(6), ClipEdit::Stretch{0.5F}, {0, 2, 4}},
      {"stretch 0.01 is 0.05", ramp(10), ClipEdit::Stretch{0.01F}, {0}},
      {"stretch NaN is 0.05", ramp(10), ClipEdit::Stretch{std::nanf("")}, {0}},
      {"stretch empty", {}, ClipEdit::Stretch{2.0F}, {}},
      {"shift +12", ramp(11), ClipEdit::PitchShift{12.0F}, {0, 2, 4, 6, 8, 10}},
      {"shift -12", {0, 1, 2}, ClipEdit::PitchShift{-12.0F}, {0, 0.5F, 1, 1.5F, 2, 2}},
      {"shift +inf", ramp(4), ClipEdit::PitchShift{inf}, {}},
  };
  for (const Case& c : cases) {
    const Samples got = applied(c.in, c.edit);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
    // got.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << " @" << i;
  }
}

TEST(ClipEdit, NormalizeSkipsNaNWhenMeasuringThePeak) {
  // The peak comes from the numbers alone: 0.5, so the gain is 2. The NaN sample itself stays in
  // the clip.
  const Samples got = applied({std::nanf(""), 0.25F, -0.5F}, ClipEdit::Normalize{1.0F});
  EXPECT_TRUE(std::isnan(got[0]));
  EXPECT_FLOAT_EQ(got[1], 0.5F);
  EXPECT_FLOAT_EQ(got[2], -1.0F);
}

TEST(ClipEdit, PositionsReferToTheSamplesAsTheyStand) {
  // Trim first, then silence indexes into the trimmed clip.
  Samples s = ramp(10);
  std::vector<float> scratch;
  // Leaves {4, 5, 6, 7, 8}, so the silence that follows clears 4 and 5, not the first samples of
  // the ramp.
  apply_clip_edit(s, ClipEdit::Trim{4, 9}, 48000, scratch);
  apply_clip_edit(s, ClipEdit::Silence{0, 2}, 48000, scratch);
  EXPECT_EQ(s, (Samples{0, 0, 6, 7, 8}));
  // Stretch then trim: the trim sees the doubled length.
  apply_clip_edit(s, ClipEdit::Stretch{2.0F}, 48000, scratch);
  ASSERT_EQ(s.size(), 10U);
  // Outputs 8 and 9 read positions 4 and 4.5 of the five-sample clip; the second lies past the
  // last sample, so both give 8.
  apply_clip_edit(s, ClipEdit::Trim{8, 10}, 48000, scratch);
  EXPECT_EQ(s, (Samples{8, 8}));
}

TEST(ResampleLinear, LengthRule) {
  EXPECT_EQ(resample_linear(ramp(11), 0.5F).size(), 6U);  // round(5.5) = 6, halves away from zero
  EXPECT_EQ(resample_linear(ramp(9), 0.5F).size(), 5U);   // round(4.5) = 5
  // 3 * 0.1 rounds to 0 and is raised to 1; the minimum applies only to a positive factor and a
  // clip that is not empty.
  EXPECT_EQ(resample_linear(ramp(3), 0.1F).size(), 1U);   // at least one
  EXPECT_TRUE(resample_linear(ramp(3), 0.0F).empty());
  EXPECT_TRUE(resample_linear(ramp(3), -1.0F).empty());
  EXPECT_TRUE(resample_linear({}, 2.0F).empty());
  EXPECT_EQ(resample_linear(ramp(4), 1.0F), ramp(4));
}

// A clip whose last index rounds up as a float (16777219 -> 16777220) must
// still read within the clip.
TEST(ResampleLinear, LongClipsStayInBounds) {
  // Above 2^24 = 16777216 a float holds only even integers, so index n - 1 rounds to n itself, one
  // past the end. Only the last sample is non-zero, which shows that the final output still reads
  // it.
  constexpr std::size_t n = 16777220;
  Samples s(n, 0.0F);
  s[n - 1] = 0.75F;
  const Samples out = resample_linear(s, 1.0F);
  ASSERT_EQ(out.size(), n);
  EXPECT_EQ(out[n - 1], 0.75F);
}

// A factor that would ask for more than kMaxResampledSamples is cut to it
// (a shift by -inf semitones would otherwise ask for 2^64 samples).
TEST(ResampleLinear, HugeFactorsAreCapped) {
  const float inf = std::numeric_limits<float>::infinity();
  const Samples out = resample_linear(Samples{0.5F, -0.5F}, inf);
  ASSERT_EQ(out.size(), kMaxResampledSamples);
  EXPECT_EQ(out.front(), 0.5F);
  // Dividing an output position by an infinite factor gives 0, so even the last output reads the
  // first input sample and not -0.5.
  EXPECT_EQ(out.back(), 0.5F);
}

}  // namespace
}  // namespace quorindel::dsp
