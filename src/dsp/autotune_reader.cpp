/*
 * Plays a ring of samples at a variable speed through a fractional read position, with a second
 * one alive during a crossfade. Each frame next() advances, measures the distance to the write
 * index, moves by one range if that distance is out of bounds, then reads and blends. The newest
 * sample must be in the ring before the call, with write_index already one past it.
 */
#include "dsp/autotune_reader.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::dsp {

float ShiftingReader::wrap(float p) const noexcept {
  // Corrects by one ring length at most, so p may lie no further than that outside the ring.
  const float n = static_cast<float>(length_);
  if (p >= n) p -= n;
  if (p < 0.0F) p += n;
  return p;
}

// How far `p` lies behind the write index, in samples: 1 reads the newest
// sample, less than 1 would read past it.
float ShiftingReader::behind(std::size_t write_index, float p) const noexcept {
  const float n = static_cast<float>(length_);
  float d = static_cast<float>(write_index) - p;
  // Takes the shorter way round: write index 10 and p = 4090 in a 4096-sample ring give -4080,
  // then 16.
  if (d > 0.5F * n) d -= n;
  if (d <= -0.5F * n) d += n;
  return d;
}

float ShiftingReader::read_at(std::span<const float> ring, float p) const noexcept {
  const float whole = std::floor(p);
  const std::size_t i0 = core::sat_cast<std::size_t>(whole) % length_;
  const std::size_t i1 = i0 + 1 == length_ ? 0 : i0 + 1;
  const float frac = p - whole;
  return (1.0F - frac) * ring[i0] + frac * ring[i1];
}

float ShiftingReader::range(float period) const noexcept {
  float r = kRangeFrames;
  if (period > 1.0F && std::isfinite(period)) {
    // Period 100 gives 10 periods, 1000 samples; a period above 2048 would round to 0 periods
    // without the floor of 1.
    r = period * core::nan_max(std::round(kRangeFrames / period), 1.0F);
  }
  // Room for the range, a crossfade's drift at ratio 0.5 and the newest sample.
  const float limit = 0.5F * static_cast<float>(length_) - static_cast<float>(kCrossfadeFrames);
  return r > limit ? limit : r;
}

void ShiftingReader::move(float by) noexcept {
  old_pos_ = pos_;
  pos_ = wrap(pos_ + by);
  fade_left_ = kCrossfadeFrames;
}

float ShiftingReader::next(std::span<const float> ring, std::size_t write_index, float step, float period) noexcept {
  const float newest = wrap(static_cast<float>(write_index) - 1.0F);
  pos_ = wrap(pos_ + step);
  const float d = behind(write_index, pos_);
  const float r = range(period);
  if (d < 1.0F) {
    if (step > 1.0F) {
      move(-r);
    } else {
      pos_ = newest;  // at or below ratio 1: held at the newest sample
    }
  } else if (d > 1.0F + r) {
    move(r);
  }
  const float now = read_at(ring, pos_);
  if (fade_left_ == 0) return now;

  old_pos_ = wrap(old_pos_ + step);
  if (behind(write_index, old_pos_) < 1.0F) old_pos_ = newest;
  // Falls from 256/257 to 1/257, so the old read has almost faded out when it is dropped.
  const float old_weight = static_cast<float>(fade_left_) / static_cast<float>(kCrossfadeFrames + 1);
  --fade_left_;
  return old_weight * read_at(ring, old_pos_) + (1.0F - old_weight) * now;
}

float ShiftingReader::next_unchecked(std::span<const float> ring, float step) noexcept {
  pos_ = wrap(pos_ + step);
  return read_at(ring, pos_);
}

}  // namespace quorindel::dsp
