#include "core/numeric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace quorindel::core {
namespace {

TEST(SatCast, TruncatesSaturatesAndMapsNanToZero) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sat_cast<int32_t>(3.9f), 3);
  EXPECT_EQ(sat_cast<int32_t>(-3.9f), -3);
  EXPECT_EQ(sat_cast<uint8_t>(-5.0), 0);
  EXPECT_EQ(sat_cast<uint8_t>(255.5), 255);
  EXPECT_EQ(sat_cast<uint8_t>(256.0), 255);
  EXPECT_EQ(sat_cast<int16_t>(std::nan("")), 0);
  EXPECT_EQ(sat_cast<int32_t>(inf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(sat_cast<int32_t>(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(sat_cast<int32_t>(2147483647.0), 2147483647);
  EXPECT_EQ(sat_cast<int32_t>(2147483648.0), 2147483647);
  EXPECT_EQ(sat_cast<int64_t>(9.3e18f), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(sat_cast<uint64_t>(1.9e19), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(sat_cast<uint64_t>(1.8e19), 18000000000000000000ull);
  EXPECT_EQ(sat_cast<uint8_t>(300), 255);
  EXPECT_EQ(sat_cast<int8_t>(-300LL), -128);
}

TEST(FloatOrder, NanIgnoredByMinMaxAndSortedLast) {
  const float nan = std::nanf("");
  EXPECT_EQ(nan_max(nan, 2.0f), 2.0f);
  EXPECT_EQ(nan_min(1.0f, nan), 1.0f);
  std::vector<float> v{3.0f, nan, -1.0f, nan, 0.0f};
  std::sort(v.begin(), v.end(), FloatTotalLess{});
  EXPECT_EQ(v[0], -1.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]));
}

// The inline float forms give the library's results bit for bit, signed
// zeros and NaN payloads included, so levels computed with them do not change.
TEST(FloatOrder, NanMinMaxMatchTheLibraryBitForBit) {
  const float quiet = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values{0.0f, -0.0f, 1.0f, -1.0f, 0.5f, quiet, -quiet, inf, -inf,
                                  std::numeric_limits<float>::denorm_min()};
  for (const float a : values) {
    for (const float b : values) {
      // Through volatile so the library is called at run time, not folded.
      volatile float va = a;
      volatile float vb = b;
      SCOPED_TRACE(testing::Message() << a << " " << b);
#ifdef _WIN32
      // Which of two NaNs the Windows C runtime returns differs from glibc.
      if (std::isnan(a) && std::isnan(b)) continue;
#endif
      EXPECT_EQ(std::bit_cast<std::uint32_t>(nan_max(a, b)), std::bit_cast<std::uint32_t>(std::fmax(va, vb)));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(nan_min(a, b)), std::bit_cast<std::uint32_t>(std::fmin(va, vb)));
    }
  }
}

}  // namespace
}  // namespace quorindel::core
