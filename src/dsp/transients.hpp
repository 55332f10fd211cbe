#pragma once
// Onsets in a mono clip and cutting a clip into pieces at markers. The audio
// editor runs these on its session's rendered samples.
//
//   // 1024 silent samples, then 1024 samples of 0.8; window 128, sensitivity 1:
//   detect_transients(clip, 128, 1.0F)              // {0, 960, 1024, 2048}
//   slice_at_markers(clip_of_200, {0, 100, 100, 250})  // pieces 0..99 and 100..199

#include <cstdint>
#include <span>
#include <vector>

namespace quorindel::dsp {

// Windows shorter than this are widened to it.
inline constexpr std::uint64_t kMinTransientWindow = 64;
// A window quieter than this mean square is never an onset.
inline constexpr float kTransientFloor = 1e-5F;

// Onset positions in samples, ascending and without repeats, always starting
// with 0 and, for clips of at least two windows, ending with the clip length.
// With w = max(window, 64), windows of w samples start at w, w + w/2,
// w + 2 (w/2), ... while start < n - w (the first w samples are never
// examined). A window whose mean square e exceeds both 1e-5 and
// (sensitivity + 1) x the running average is an onset; after each window the
// average becomes 0.3 average + 0.7 e. The average starts at 0, so the first
// examined window is an onset whenever it is not silent. Clips shorter than
// 2 w give {0}: 127 samples at window 64 give {0}; 128 silent ones {0, 128}.
std::vector<std::uint64_t> detect_transients(std::span<const float> samples, std::uint64_t window,
                                             float sensitivity);

// The pieces between consecutive markers, in the order given: markers (a, b)
// give a copy of samples a .. min(b, n) - 1, or nothing when that is empty.
// Markers are not sorted. Fewer than two markers give one piece holding the
// whole clip (an empty piece for an empty clip).
std::vector<std::vector<float>> slice_at_markers(std::span<const float> samples,
                                                 std::span<const std::uint64_t> markers);

}  // namespace quorindel::dsp
