// Onset detection and slicing at markers.
#include "dsp/transients.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace quorindel::dsp {
namespace {

using Positions = std::vector<std::uint64_t>;
using Samples = std::vector<float>;

// `silent` zeros followed by `loud` samples of `level`.
Samples step(std::size_t silent, std::size_t loud, float level) {
  Samples s(silent, 0.0F);
  s.insert(s.end(), loud, level);
  return s;
}

TEST(DetectTransients, ShortAndSilentClips) {
  EXPECT_EQ(detect_transients(Samples(127, 0.5F), 64, 1.0F), Positions{0});
  EXPECT_EQ(detect_transients(Samples(128, 0.0F), 64, 1.0F), (Positions{0, 128}));
  EXPECT_EQ(detect_transients({}, 64, 1.0F), Positions{0});
  EXPECT_EQ(detect_transients(Samples(1000, 0.5F), std::numeric_limits<std::uint64_t>::max(), 1.0F), Positions{0});
}

TEST(DetectTransients, FindsTheOnsetHalfAWindowEarly) {
  // The window starting half a window before the onset already holds half the burst.
  EXPECT_EQ(detect_transients(step(1024, 1024, 0.8F), 128, 1.0F), (Positions{0, 960, 1024, 2048}));
}

TEST(DetectTransients, SmallWindowsBehaveAs64) {
  const Samples clip = step(704, 496, 0.5F);
  const Positions at64 = detect_transients(clip, 64, 1.0F);
  EXPECT_EQ(detect_transients(clip, 0, 1.0F), at64);
  EXPECT_EQ(detect_transients(clip, 10, 1.0F), at64);
  EXPECT_EQ(at64, (Positions{0, 672, 704, 1200}));
}

TEST(DetectTransients, TheFirstWindowIsNeverExamined) {
  Samples clip(2048, 0.0F);
  for (std::size_t i = 0; i < 100; ++i) clip[i] = 0.9F;
  EXPECT_EQ(detect_transients(clip, 128, 1.0F), (Positions{0, 2048}));
}

TEST(DetectTransients, SensitivityAndFloor) {
  // Silence, a quiet part, then sixteen times the energy. Sensitivity 1
  // (an onset needs twice the running average) also marks the windows just
  // after each rise; sensitivity 5 (six times) only the first of each.
  Samples clip = step(512, 512, 0.1F);
  clip.insert(clip.end(), 1024, 0.4F);
  EXPECT_EQ(detect_transients(clip, 128, 1.0F), (Positions{0, 448, 512, 960, 1024, 2048}));
  EXPECT_EQ(detect_transients(clip, 128, 5.0F), (Positions{0, 448, 960, 2048}));
  // A burst below the 1e-5 mean-square floor never counts.
  EXPECT_EQ(detect_transients(step(1024, 1024, 0.003F), 128, 0.0F), (Positions{0, 2048}));
}

TEST(SliceAtMarkers, PiecesBetweenConsecutiveMarkers) {
  Samples clip(200);
  for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<float>(i);
  const auto pieces = slice_at_markers(clip, Positions{0, 100, 100, 250});
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(pieces[0], Samples(clip.begin(), clip.begin() + 100));
  EXPECT_EQ(pieces[1], Samples(clip.begin() + 100, clip.end()));

  EXPECT_EQ(slice_at_markers(clip, Positions{50}), std::vector<Samples>{clip});
  EXPECT_EQ(slice_at_markers(clip, Positions{}), std::vector<Samples>{clip});
  EXPECT_EQ(slice_at_markers({}, Positions{}), std::vector<Samples>{Samples{}});
  // Given order is kept: a pair running backwards or past the end gives nothing.
  const auto unsorted = slice_at_markers(clip, Positions{150, 50, 52, 300, 400});
  ASSERT_EQ(unsorted.size(), 2U);
  EXPECT_EQ(unsorted[0], (Samples{50, 51}));
  EXPECT_EQ(unsorted[1].size(), 148U);

  // Detected transients slice a clip into back-to-back pieces.
  const Samples burst = step(1024, 1024, 0.8F);
  const auto slices = slice_at_markers(burst, detect_transients(burst, 128, 1.0F));
  ASSERT_EQ(slices.size(), 3U);
  EXPECT_EQ(slices[0].size(), 960U);
  EXPECT_EQ(slices[1].size(), 64U);
  EXPECT_EQ(slices[2].size(), 1024U);
}

}  // namespace
}  // namespace quorindel::dsp
