#pragma once
// ShiftingReader: the read side of a pitch shifter that plays a ring of input
// samples at a variable speed. The ring is written one sample per frame; the
// read position advances by the playback ratio each frame and is kept within
// a fixed range behind the write index:
//
//   - it never passes the newest sample: at a ratio of 1 or below it is held
//     there (so at ratio 1 the output is the input itself, without delay);
//   - when a ratio above 1 would carry it past the newest sample, it moves one
//     range length back, and when a ratio below 1 leaves it more than one
//     range length behind, it moves one range length forward;
//   - every such move crossfades, over kCrossfadeFrames, from the old read
//     position (which keeps moving, held at the newest sample) to the new one,
//     so the output never jumps.
//
// The range length is kRangeFrames, rounded to a whole number of periods when
// the caller knows the input's period, so the two crossfaded reads are in
// phase. The real-time corrector (4096-sample ring) and the offline corrector
// (8192-sample ring) share it.
//
//   ShiftingReader reader(4096);
//   ring[w] = x; w = (w + 1) % 4096;
//   float y = reader.next(ring, w, ratio, period_samples);   // period 0: unknown

#include <cstddef>
#include <span>

namespace quorindel::dsp {

class ShiftingReader {
 public:
  static constexpr float kRangeFrames = 1024.0F;
  static constexpr std::size_t kCrossfadeFrames = 256;

  // For a ring of `ring_length` samples (at least 4096).
  explicit ShiftingReader(std::size_t ring_length) noexcept : length_(ring_length) {}

  // Advances the read position by `step` (the ring's newest sample is at
  // write_index - 1) and returns the interpolated sample read there.
  // `period` is the input's period in samples, or 0 when unknown.
  float next(std::span<const float> ring, std::size_t write_index, float step, float period) noexcept;

  // Advances by `step` without keeping the position behind the write index
  // (the offline corrector's first sample) and reads there.
  float next_unchecked(std::span<const float> ring, float step) noexcept;

  // Read position in ring samples, 0 <= position < ring length.
  float position() const noexcept { return pos_; }
  // True while a move is being crossfaded.
  bool crossfading() const noexcept { return fade_left_ > 0; }

 private:
  float wrap(float p) const noexcept;
  float behind(std::size_t write_index, float p) const noexcept;
  float read_at(std::span<const float> ring, float p) const noexcept;
  float range(float period) const noexcept;
  void move(float by) noexcept;

  std::size_t length_;
  float pos_ = 0.0F;
  float old_pos_ = 0.0F;
  std::size_t fade_left_ = 0;
};

}  // namespace quorindel::dsp
