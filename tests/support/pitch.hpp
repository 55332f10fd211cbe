#pragma once
// Measuring the pitch of recorded sound, in Hz.
//
// rising_crossings_hz: a clean sine, from its rising zero crossings: the
// first and last crossing, each placed between its two frames by linear
// interpolation, and the number of whole periods between them. Over half a
// second of a sine it is exact to far better than a cent (440 Hz at 44.1 kHz
// reads 440.00).
//
// pitch_hz: any periodic sound (a saw, a piano): the shortest lag between 2
// and 20 ms whose autocorrelation is a local peak within 10 % of the best
// (not a multiple of the period), refined over eight periods with a parabola.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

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

inline double pitch_hz(std::span<const float> x, double rate) {
  const auto corr = [&](std::size_t lag) {
    double s = 0.0;
    for (std::size_t i = 0; i + lag < x.size(); ++i) s += static_cast<double>(x[i]) * x[i + lag];
    return s / static_cast<double>(x.size() - lag);
  };
  const auto lo = static_cast<std::size_t>(rate / 500.0);
  const auto hi = static_cast<std::size_t>(rate / 50.0);
  std::vector<double> c(hi + 2);
  for (std::size_t lag = lo - 1; lag <= hi + 1; ++lag) c[lag] = corr(lag);
  const double best = *std::max_element(c.begin() + static_cast<std::ptrdiff_t>(lo), c.end() - 1);
  std::size_t period = lo;
  for (std::size_t lag = lo; lag <= hi; ++lag) {
    if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) {
      period = lag;
      break;
    }
  }
  const std::size_t periods = 8;
  std::size_t centre = period * periods;
  for (std::size_t lag = centre - periods; lag <= centre + periods; ++lag) {
    if (corr(lag) > corr(centre)) centre = lag;
  }
  const double a = corr(centre - 1), b = corr(centre), cc = corr(centre + 1);
  const double shift = (a - cc) / (2.0 * (a - 2.0 * b + cc));
  return rate * static_cast<double>(periods) / (static_cast<double>(centre) + shift);
}

inline double cents_between(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace quorindel::testing
