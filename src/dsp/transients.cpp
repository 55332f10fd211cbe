/*
 * Finds onsets by comparing the energy of half-overlapping windows with a running average, and
 * copies a clip into pieces between markers. The detector's list of positions has the form the
 * slicer takes, so one can feed the other; neither keeps state.
 */
#include "dsp/transients.hpp"

#include <algorithm>

namespace quorindel::dsp {

std::vector<std::uint64_t> detect_transients(std::span<const float> samples, std::uint64_t window,
                                             float sensitivity) {
  const std::uint64_t n = samples.size();
  const std::uint64_t w = std::max(window, kMinTransientWindow);
  const std::uint64_t hop = w / 2;
  std::vector<std::uint64_t> out{0};
  // n < 2 w, written so that a huge window cannot overflow.
  if (n < w || n - w < w) return out;

  const float w_f = static_cast<float>(w);
  const float threshold = sensitivity + 1.0F;
  float average = 0.0F;
  // The early return guarantees n >= 2 w, so n - w cannot wrap below zero; at exactly 2 w the loop
  // does not run.
  for (std::uint64_t t = w; t < n - w; t += hop) {
    float sum = 0.0F;
    for (std::uint64_t i = t; i < t + w; ++i) {
      const float v = samples[static_cast<std::size_t>(i)];
      sum += v * v;
    }
    const float e = sum / w_f;
    if (e > threshold * average && e > kTransientFloor) out.push_back(t);
    // Updated after the test, so a window is compared only with earlier ones. In the header's
    // example the window at 960 has e = 0.32 and leaves the average at 0.224; at 1024, e = 0.64
    // still exceeds 2 x 0.224, giving a second onset.
    average = 0.3F * average + 0.7F * e;
  }
  out.push_back(n);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::vector<float>> slice_at_markers(std::span<const float> samples,
                                                 std::span<const std::uint64_t> markers) {
  std::vector<std::vector<float>> pieces;
  if (markers.size() < 2) {
    pieces.emplace_back(samples.begin(), samples.end());
    return pieces;
  }
  const std::uint64_t n = samples.size();
  for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
    const std::uint64_t a = markers[k];
    const std::uint64_t end = std::min(markers[k + 1], n);
    // Skips repeated and descending markers as well as starts past the clip, which keeps both
    // iterators below in range.
    if (a >= end) continue;
    pieces.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(a),
                        samples.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return pieces;
}

}  // namespace quorindel::dsp
