#pragma once
// Checks on rendered mono signals that the render and end-to-end tests
// share: the RMS level of a stretch in dB, where notes start, and the frame
// of a beat.
//
//   const std::vector<float> mix = ...;                 // one channel of an export
//   onsets(mix);                                        // {0, 24000, ...}
//   rms_db(mix, 1000, 10000);                           // -12.04 for a steady 0.25
//   frame_of(1.5, 24000.0);                             // 36000 (120 BPM at 48 kHz)

#include <cmath>
#include <cstddef>
#include <vector>

namespace quorindel::testing {

// RMS of frames [begin, end) in dB (frames past the signal count as
// silence); -200 for silence. A steady 0.25 reads 20 log10(0.25) = -12.04.
inline double rms_db(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double sum = 0.0;
  for (std::size_t i = begin; i < end && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10.0 * std::log10(std::fmax(sum / static_cast<double>(end - begin), 1e-20));
}

// Frames where the signal (|x| > 1e-3) starts after at least 100 frames of
// silence; the signal's first frame counts when it sounds from the start.
inline std::vector<std::size_t> onsets(const std::vector<float>& x) {
  std::vector<std::size_t> out;
  std::size_t quiet = 100;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > 1e-3f) {
      if (quiet >= 100) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

// The frame of `beat`, rounded to the nearest: frame_of(1.5, 24000.0) = 36000.
inline std::size_t frame_of(double beat, double frames_per_beat) {
  return static_cast<std::size_t>(std::lround(beat * frames_per_beat));
}

}  // namespace quorindel::testing
