#include "ui/widgets/waveform_pyramid.hpp"

#include <cmath>
#include <limits>

namespace quorindel::ui::widgets {

static_assert(WaveformPyramid::kBaseBlock == 64);

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Blocks never hold NaN (an all-NaN block is +inf/-inf), so plain
// comparisons do.
void include(MinMax& acc, const MinMax& block) noexcept {
  acc.min = block.min < acc.min ? block.min : acc.min;
  acc.max = block.max > acc.max ? block.max : acc.max;
}

constexpr unsigned kBaseShift = 6;  // kBaseBlock == 1 << kBaseShift

// Comparisons rather than fmin/fmax: a NaN frame compares false and is
// skipped just the same, and the loop vectorizes.
void include_raw(MinMax& acc, std::span<const float> frames) noexcept {
  float lo = acc.min;
  float hi = acc.max;
  for (float value : frames) {
    lo = value < lo ? value : lo;
    hi = value > hi ? value : hi;
  }
  acc.min = lo;
  acc.max = hi;
}

std::optional<MinMax> finish(const MinMax& acc) noexcept {
  if (acc.min > acc.max) return std::nullopt;  // nothing but NaN (or nothing)
  return acc;
}

}  // namespace

WaveformPyramid::WaveformPyramid(std::span<const float> data) : data_(data) {
  const std::size_t base_blocks = data.size() / kBaseBlock;
  if (base_blocks == 0) return;
  std::vector<MinMax> base(base_blocks);
  for (std::size_t b = 0; b < base_blocks; ++b) {
    MinMax acc{kInf, -kInf};
    include_raw(acc, data.subspan(b * kBaseBlock, kBaseBlock));
    base[b] = acc;
  }
  levels_.push_back(std::move(base));
  while (levels_.back().size() >= 2) {
    const std::vector<MinMax>& below = levels_.back();
    std::vector<MinMax> level(below.size() / 2);
    for (std::size_t b = 0; b < level.size(); ++b) {
      MinMax acc = below[2 * b];
      include(acc, below[2 * b + 1]);
      level[b] = acc;
    }
    levels_.push_back(std::move(level));
  }
}

std::optional<MinMax> WaveformPyramid::range(std::size_t first, std::size_t end) const noexcept {
  end = std::min(end, data_.size());
  if (first >= end) return std::nullopt;
  MinMax acc{kInf, -kInf};
  // Raw frames up to the first base block boundary (or the end).
  std::size_t pos = first;
  const std::size_t head_end = std::min(end, (first + kBaseBlock - 1) / kBaseBlock * kBaseBlock);
  include_raw(acc, data_.subspan(pos, head_end - pos));
  pos = head_end;
  // Climb while aligned, descend when the block no longer fits.
  // Block sizes are powers of two: alignment and block index by mask and shift.
  int level = -1;
  while (!levels_.empty()) {
    while (level + 1 < static_cast<int>(levels_.size())) {
      const std::size_t size = std::size_t{1} << (kBaseShift + static_cast<unsigned>(level + 1));
      if ((pos & (size - 1)) == 0 && pos + size <= end) {
        ++level;
      } else {
        break;
      }
    }
    if (level < 0) break;
    const unsigned shift = kBaseShift + static_cast<unsigned>(level);
    const std::size_t size = std::size_t{1} << shift;
    if (pos + size <= end) {
      include(acc, levels_[static_cast<std::size_t>(level)][pos >> shift]);
      pos += size;
    } else {
      --level;
    }
  }
  include_raw(acc, data_.subspan(pos, end - pos));
  return finish(acc);
}

std::optional<MinMax> scan_min_max(std::span<const float> data, std::size_t first, std::size_t end) noexcept {
  end = std::min(end, data.size());
  if (first >= end) return std::nullopt;
  MinMax acc{kInf, -kInf};
  include_raw(acc, data.subspan(first, end - first));
  return finish(acc);
}

const WaveformPyramid& WaveformPyramidCache::get(const SampleData& data) {
  if (!data) return empty_;
  auto it = entries_.find(data.get());
  if (it == entries_.end()) {
    Entry entry{data, WaveformPyramid(std::span<const float>(*data))};
    it = entries_.emplace(data.get(), std::move(entry)).first;
  }
  return it->second.pyramid;
}

void WaveformPyramidCache::prune() {
  std::erase_if(entries_, [](const auto& item) { return item.second.keep.use_count() == 1; });
}

}  // namespace quorindel::ui::widgets
