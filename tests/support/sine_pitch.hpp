#pragma once
// The frequency of a clean periodic tone, from its rising zero crossings:
// the first and last crossing, each placed between its two frames by linear
// interpolation, and the number of whole periods between them. Over half a
// second of a sine it is exact to far better than a cent (440 Hz at 44.1 kHz
// reads 440.00).

#include <cmath>
#include <cstddef>
#include <span>

namespace quorindel::testing {

// 0 when the signal crosses upwards fewer than twice.
inline double rising_crossings_hz(std::span<const float> x, double sample_rate) {
  double first = -1.0;
  double last = -1.0;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(x[i - 1]) / (x[i - 1] - x[i]);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return sample_rate * static_cast<double>(crossings - 1) / (last - first);
}

inline double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace quorindel::testing
