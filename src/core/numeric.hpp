#pragma once
// Numeric helpers every layer uses instead of raw casts and std::min/max on
// floats.
//
//   sat_cast<int32_t>(3.9f)      == 3        (truncates toward zero)
//   sat_cast<uint8_t>(-5.0)      == 0        (saturates)
//   sat_cast<int16_t>(NaN)       == 0
//   nan_max(NaN, 2.0f)           == 2.0f     (NaN ignored, like std::fmax)
//   std::sort(v.begin(), v.end(), FloatTotalLess{})   // NaN sorts last

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace quorindel::core {

// Float to integer: truncation toward zero, NaN gives 0, values outside the
// target's range saturate to its minimum or maximum.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F value) noexcept {
  if (std::isnan(value)) return I{0};
  using L = std::numeric_limits<I>;
  // The bounds as F: min is exact (0 or a power of two); max + 1 is a power of
  // two and therefore exact too, so compare against it with >=.
  const F lo = static_cast<F>(L::min());
  const F hi_exclusive = static_cast<F>(L::max() / 2 + 1) * F{2};
  if (value <= lo) return L::min();
  if (value >= hi_exclusive) return L::max();
  return static_cast<I>(value);
}

// Integer to integer with saturation.
template <std::integral To, std::integral From>
constexpr To sat_cast(From value) noexcept {
  using LT = std::numeric_limits<To>;
  if (std::cmp_less(value, LT::min())) return LT::min();
  if (std::cmp_greater(value, LT::max())) return LT::max();
  return static_cast<To>(value);
}

// "The larger / smaller, NaN ignored": when one side is NaN the other wins.
// For float the results are std::fmax's and std::fmin's on Linux, bit for
// bit (of two NaNs `a`, of two equal zeros of either sign `b`, as the C
// library gives them), but inline: the library call costs more than the
// comparison in per-frame loops (peak meters). Other types call the library.
template <std::floating_point F>
constexpr F nan_max(F a, F b) noexcept {
  if constexpr (std::is_same_v<F, float>) {
    return (a > b || b != b) ? a : b;
  } else {
    return std::fmax(a, b);
  }
}
template <std::floating_point F>
constexpr F nan_min(F a, F b) noexcept {
  if constexpr (std::is_same_v<F, float>) {
    return (a < b || b != b) ? a : b;
  } else {
    return std::fmin(a, b);
  }
}

// Clamp that keeps NaN out: NaN clamps to lo.
template <std::floating_point F>
constexpr F clamp_finite(F v, F lo, F hi) noexcept {
  if (std::isnan(v)) return lo;
  return v < lo ? lo : (v > hi ? hi : v);
}

// A strict weak order over floats that may be NaN: numbers ascend as usual
// (-0 and +0 equivalent) and every NaN is equivalent to every other NaN and
// greater than any number.
struct FloatTotalLess {
  template <std::floating_point F>
  constexpr bool operator()(F a, F b) const noexcept {
    const bool an = std::isnan(a);
    const bool bn = std::isnan(b);
    if (an || bn) return !an && bn;
    return a < b;
  }
};

}  // namespace quorindel::core
