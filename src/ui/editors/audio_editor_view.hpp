#pragma once
// The audio editor's waveform geometry and gesture rules as plain functions,
// tested without drawing.
//
//   samples_per_pixel(1.0f)                    // 128: one column covers 128 samples
//   max_scroll(10000, 128.0, 50.0f)            // (79 columns - 50) x 128 = 3712
//   zoom_by_wheel(1.0f, 2.0f)                  // 1.1025 (1.05 per wheel step)
//   fade_length(std::nullopt, 8000)            // 1000 (an eighth, at least 64)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/numeric.hpp"
#include "ui/widgets/waveform_pyramid.hpp"

namespace quorindel::ui::editors {

using SampleRange = std::pair<std::uint64_t, std::uint64_t>;  // [start, end)

inline constexpr float kMinEditorZoom = 0.25f;
inline constexpr float kMaxEditorZoom = 64.0f;
inline constexpr float kWaveformHeight = 140.0f;
inline constexpr float kWaveformMinWidth = 300.0f;

// Samples per pixel column: max(zoom × 128, 1).
inline double samples_per_pixel(float zoom) { return std::fmax(static_cast<double>(zoom) * 128.0, 1.0); }

// The largest scroll: max(ceil(n / S) − W, 0) × S.
inline double max_scroll(std::uint64_t n, double spp, float width) {
  const double columns = std::ceil(static_cast<double>(n) / spp);
  return std::fmax(columns - static_cast<double>(width), 0.0) * spp;
}

// The sample under x: F + trunc(max(x − left, 0) × S), at most n − 1 (n > 0).
inline std::uint64_t sample_at(float x, float left, std::uint64_t first, double spp, std::uint64_t n) {
  const double offset = std::fmax(static_cast<double>(x) - static_cast<double>(left), 0.0) * spp;
  const std::uint64_t s = first + core::sat_cast<std::uint64_t>(offset);
  return n == 0 ? 0 : std::min(s, n - 1);
}

// x of sample s at or after F: left + (s − F) / S.
inline float x_of_sample(std::uint64_t s, float left, std::uint64_t first, double spp) {
  const double rel = s >= first ? static_cast<double>(s - first) : 0.0;
  return left + static_cast<float>(rel / spp);
}

// Ctrl+wheel: zoom × 1.05^d, kept in 0.25..64 (a fast wheel zooms further
// but smoothly, never straight to a limit).
inline float zoom_by_wheel(float zoom, float d) {
  const float z = zoom * std::pow(1.05f, d);
  if (std::isnan(z)) return zoom;
  return std::clamp(z, kMinEditorZoom, kMaxEditorZoom);
}

// The wheel without Ctrl: scroll − 0.5 × d × S, kept in 0..M.
inline double scroll_by_wheel(double scroll, float d, double spp, double max) {
  return std::clamp(scroll - 0.5 * static_cast<double>(d) * spp, 0.0, max);
}

// The selection while dragging from anchor a to sample s: (min(a, s), min(max(a, s), n)).
inline SampleRange drag_selection(std::uint64_t anchor, std::uint64_t s, std::uint64_t n) {
  return {std::min(anchor, s), std::min(std::max(anchor, s), n)};
}

// A selection that covers at least one sample; an empty one counts as none.
inline std::optional<SampleRange> effective_selection(const std::optional<SampleRange>& selection) {
  if (selection && selection->first < selection->second) return selection;
  return std::nullopt;
}

// Fade length: the selection's length, else an eighth of the render
// (integer division), then at least 64 samples.
inline std::uint64_t fade_length(const std::optional<SampleRange>& selection, std::uint64_t rendered_len) {
  const std::uint64_t raw = selection ? selection->second - selection->first : rendered_len / 8;
  return std::max<std::uint64_t>(raw, 64);
}

// y of a pitch in the view: 80 Hz sits 5 % above the bottom, 1200 Hz 5 %
// below the top, on a log scale.
inline float pitch_y(float hz, float bottom, float height) {
  const float t = std::clamp(std::log(hz / 80.0f) / std::log(15.0f), 0.0f, 1.0f);
  return bottom - 0.05f * height - 0.9f * height * (std::isnan(t) ? 0.0f : t);
}

// Length of a placed clip in beats: max(seconds × tempo / 60, 0.25), with
// seconds = samples / rate (0 for rate 0). 3 s at 120 BPM -> 6.
inline float clip_length_beats(std::uint64_t samples, std::uint32_t rate, float tempo_bpm) {
  const float seconds = rate == 0 ? 0.0f : static_cast<float>(samples) / static_cast<float>(rate);
  return std::fmax(seconds * tempo_bpm / 60.0f, 0.25f);
}

// The waveform's columns: column i covers the samples [a, b) with
// a = F + trunc(i × S) and b = min(trunc(a + S), n), and holds their exact
// minimum and maximum from the pyramid (NaN skipped); 0 and 0 past the end
// or when all are NaN. One entry of `out` per column.
inline void waveform_columns(const widgets::WaveformPyramid& pyramid, std::uint64_t first, double spp,
                             std::span<widgets::MinMax> out) {
  const std::uint64_t n = pyramid.frames();
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t a = first + core::sat_cast<std::uint64_t>(static_cast<double>(i) * spp);
    out[i] = {};
    if (a >= n) continue;
    const std::uint64_t b = std::min(core::sat_cast<std::uint64_t>(static_cast<double>(a) + spp), n);
    if (std::optional<widgets::MinMax> mm = pyramid.range(a, b)) out[i] = *mm;
  }
}

}  // namespace quorindel::ui::editors
