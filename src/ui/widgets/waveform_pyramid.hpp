#pragma once
// Exact minimum and maximum of any frame range of a mono sample, for drawing
// waveforms one pixel column at a time whatever the zoom.
//
// Level k holds the min/max of aligned blocks of 64 << k frames; a range is
// answered from the largest blocks that fit plus raw frames at its ragged
// ends, so the answer equals a full scan (NaN frames are skipped) at a cost of
// O(log n + 128) per range. Build cost is one pass over the data; memory is
// about a sixteenth of the data.
//
//   data {0, 0.5, -1, 0.25}: range [0, 4) -> min -1, max 0.5; [3, 4) -> 0.25, 0.25
//
// WaveformPyramidCache builds each pyramid once per sample buffer (keyed by
// the shared buffer, which it keeps alive until prune() finds it unused) for the arrangement's
// thumbnails and the audio editor's waveform alike.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace quorindel::ui::widgets {

struct MinMax {
  float min = 0.0f;
  float max = 0.0f;
};

class WaveformPyramid {
 public:
  static constexpr std::size_t kBaseBlock = 64;

  WaveformPyramid() = default;
  explicit WaveformPyramid(std::span<const float> data);

  std::size_t frames() const noexcept { return data_.size(); }
  // Min and max over frames [first, end) (clamped to the data); none when the
  // range is empty or holds only NaN.
  std::optional<MinMax> range(std::size_t first, std::size_t end) const noexcept;

 private:
  std::span<const float> data_;
  std::vector<std::vector<MinMax>> levels_;  // level k: blocks of kBaseBlock << k frames
};

// The plain scan that the pyramid answers exactly (reference and benchmark).
std::optional<MinMax> scan_min_max(std::span<const float> data, std::size_t first, std::size_t end) noexcept;

using SampleData = std::shared_ptr<const std::vector<float>>;

class WaveformPyramidCache {
 public:
  // The pyramid of `data`, built on first use. Null data gives an empty pyramid.
  const WaveformPyramid& get(const SampleData& data);
  std::size_t size() const noexcept { return entries_.size(); }
  // Drops the pyramids of buffers that nobody but the cache holds any more
  // (samples removed from the library); call once per frame.
  void prune();

 private:
  struct Entry {
    SampleData keep;  // the buffer stays alive while its pyramid points into it
    WaveformPyramid pyramid;
  };
  std::unordered_map<const void*, Entry> entries_;
  WaveformPyramid empty_;
};

}  // namespace quorindel::ui::widgets
