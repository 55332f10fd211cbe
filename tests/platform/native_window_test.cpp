// Editor rectangles: the panel's float coordinates made whole pixels.

#include "platform/native_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorindel::platform {
namespace {

TEST(NativeRect, FloatPanelsBecomeWholePixelsOfAtLeastOne) {
  EXPECT_EQ(native_rect_from(10.9f, -3.5f, 300.7f, 0.2f), (NativeRect{10, -3, 300, 1}));
  EXPECT_EQ(native_rect_from(NAN, 1e20f, NAN, -5.0f), (NativeRect{0, std::numeric_limits<std::int32_t>::max(), 1, 1}));
}

}  // namespace
}  // namespace quorindel::platform
