/*
 * Checks the min/max queries of WaveformPyramid against hand-worked numbers and, on random ranges,
 * against the direct scan of scan_min_max. A range is half-open, and one without a usable sample
 * gives an empty optional. The last test checks that the cache keeps one pyramid per shared buffer
 * until prune runs after the buffer is gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ui/widgets/waveform_pyramid.hpp"

namespace quorindel::ui::widgets {
namespace {

TEST(WaveformPyramid, WorkedNumbers) {
  const std::vector<float> data{0.0f, 0.5f, -1.0f, 0.25f};
  const WaveformPyramid pyramid(data);
  EXPECT_FLOAT_EQ(pyramid.range(0, 4)->min, -1.0f);
  EXPECT_FLOAT_EQ(pyramid.range(0, 4)->max, 0.5f);
  EXPECT_FLOAT_EQ(pyramid.range(3, 4)->min, 0.25f);
  EXPECT_FALSE(pyramid.range(2, 2));
  EXPECT_FALSE(pyramid.range(5, 9));
}

TEST(WaveformPyramid, EveryRangeEqualsAFullScan) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> data(20000);
  for (float& v : data) v = value(random);
  // NaN never compares equal, even to itself, so a range over frame 4097 passes only if both
  // methods skip it.
  data[4097] = std::numeric_limits<float>::quiet_NaN();
  data[12000] = 3.0f;  // one spike deep inside a large block
  const WaveformPyramid pyramid(data);
  // The upper bound is inclusive, so b can be 20000, the end of the data.
  std::uniform_int_distribution<std::size_t> index(0, data.size());
  for (int i = 0; i < 2000; ++i) {
    std::size_t a = index(random), b = index(random);
    if (a > b) std::swap(a, b);
    const auto fast = pyramid.range(a, b);
    const auto slow = scan_min_max(data, a, b);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << a << ".." << b;
    if (fast) {
      ASSERT_EQ(fast->min, slow->min) << a << ".." << b;
      ASSERT_EQ(fast->max, slow->max) << a << ".." << b;
    }
  }
  EXPECT_EQ(pyramid.range(0, data.size())->max, 3.0f);
}

TEST(WaveformPyramid, NaNOnlyRangeIsEmpty) {
  const std::vector<float> data(3, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(WaveformPyramid(data).range(0, 3));
}

TEST(WaveformPyramidCache, BuildsOncePerBufferAndForgetsDroppedOnes) {
  WaveformPyramidCache cache;
  auto buffer = std::make_shared<const std::vector<float>>(std::vector<float>(1000, 0.5f));
  const WaveformPyramid* first = &cache.get(buffer);
  EXPECT_EQ(&cache.get(buffer), first);
  EXPECT_EQ(cache.size(), 1u);
  cache.prune();
  EXPECT_EQ(cache.size(), 1u);
  // This was the test's only reference, so the entry can go only if the cache does not own the
  // buffer.
  buffer.reset();
  cache.prune();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.get(nullptr).frames(), 0u);
}

}  // namespace
}  // namespace quorindel::ui::widgets
