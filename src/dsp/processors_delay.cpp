/*
 * Implements a feedback delay and a sine-swept chorus, each on one ring per channel with a write
 * index common to both. The constructors size the rings and throw on lengths the index arithmetic
 * cannot handle; processing then works within them without allocating. The delay stores its input
 * plus the fed-back echo, while the chorus stores the bare input and moves its read point. The
 * block forms work on local copies of the running state and store it at the end, so they can be
 * mixed with single-frame calls.
 */
#include "dsp/processors_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/numeric.hpp"

namespace quorindel::dsp {

// [SECTION] SimpleDelay -------------------------------------------------------

SimpleDelay::SimpleDelay(const Settings& settings)
    : ring_left_(settings.ring_length, 0.0F),
      ring_right_(settings.ring_length, 0.0F),
      delay_(settings.delay_samples),
      feedback_(settings.feedback),
      mix_(settings.mix) {
  // Also rejects a ring length of 0, since no delay is below it. The index arithmetic in both
  // process forms depends on this range.
  if (delay_ < 1 || delay_ >= settings.ring_length) {
    throw std::invalid_argument("SimpleDelay: delay_samples must lie within 1..ring_length-1");
  }
}

StereoFrame SimpleDelay::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  // With a ring of 8, a delay of 3 and the write index at 1, the read index below is 1 + 8 - 3 =
  // 6.
  const std::size_t n = ring_left_.size();
  // (write + N - D) mod N with 1 <= D < N and write < N.
  const std::size_t read = write_ >= delay_ ? write_ - delay_ : write_ + n - delay_;
  const float dl = ring_left_[read];
  const float dr = ring_right_[read];
  // The ring takes the unclamped sum, before mix and output clamp, so neither alters the echoes.
  // With feedback 0.5 an impulse of 1 returns as 1, 0.5, 0.25 and so on.
  ring_left_[write_] = dl * feedback_ + left;
  ring_right_[write_] = dr * feedback_ + right;
  if (++write_ == n) write_ = 0;
  const float dry = 1.0F - mix_;
  return {std::clamp(mix_ * dl + dry * left, -1.0F, 1.0F), std::clamp(mix_ * dr + dry * right, -1.0F, 1.0F)};
}

void SimpleDelay::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const std::size_t n = ring_left_.size();
  const float feedback = feedback_;
  const float mix = mix_;
  const float dry = 1.0F - mix;
  float* const ring_l = ring_left_.data();
  float* const ring_r = ring_right_.data();
  std::size_t write = write_;
  std::size_t read = write >= delay_ ? write - delay_ : write + n - delay_;
  StereoFrame* f = frames.data();
  std::size_t left = frames.size();
  // Both indexes are below n at the top, so each run covers at least one frame and the loop ends.
  // With n = 10, write 8, read 5 and 6 frames, the runs are 2, 3 and 1 frames long.
  while (left > 0) {
    // A run in which neither index wraps; within it both step by one.
    const std::size_t run = std::min({left, n - write, n - read});
    for (std::size_t i = 0; i < run; ++i) {
      const float in_l = f[i].left;
      const float in_r = f[i].right;
      // Must go frame by frame in ascending order. When the delay is shorter than the run, this
      // reads slots written earlier in the same run; with a delay of 1 it is the slot of the
      // previous iteration.
      const float dl = ring_l[read + i];
      const float dr = ring_r[read + i];
      ring_l[write + i] = dl * feedback + in_l;
      ring_r[write + i] = dr * feedback + in_r;
      f[i] = {std::clamp(mix * dl + dry * in_l, -1.0F, 1.0F), std::clamp(mix * dr + dry * in_r, -1.0F, 1.0F)};
    }
    f += run;
    left -= run;
    write += run;
    read += run;
    // A run never passes the end of the ring, so comparing for equality is enough.
    if (write == n) write = 0;
    if (read == n) read = 0;
  }
  // The read index is not kept, because it follows from write_ and delay_ at the next call.
  write_ = write;
}

// [SECTION] SimpleChorus ------------------------------------------------------

SimpleChorus::SimpleChorus(const Settings& settings)
    : ring_left_(settings.ring_length, 0.0F),
      ring_right_(settings.ring_length, 0.0F),
      rate_hz_(settings.rate_hz),
      depth_(settings.depth_samples),
      mix_(settings.mix),
      sample_rate_(settings.sample_rate) {
  // An empty ring would make the modulo in the process methods divide by zero.
  if (settings.ring_length == 0) throw std::invalid_argument("SimpleChorus: ring_length must be positive");
}

StereoFrame SimpleChorus::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const std::size_t n = ring_left_.size();
  ring_left_[write_] = left;
  ring_right_[write_] = right;
  // The phase counts in cycles, from 0 up to 1. One subtraction is enough to wrap it as long as
  // the step is below one cycle, and keeping it small preserves float precision.
  phase_ += rate_hz_ / sample_rate_;
  if (phase_ >= 1.0F) phase_ -= 1.0F;
  constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
  // Sweeps from 4 to 4 + 2 x depth samples: a depth of 240 gives 4 to 484, with 244 at phase 0.
  const float delay = 4.0F + depth_ * (1.0F + std::sin(kTwoPi * phase_));
  // Adding n keeps the position from going negative while the delay fits the ring: write 10, delay
  // 244 and n 2408 give 2174.
  const float position = static_cast<float>(write_) - delay + static_cast<float>(n);
  // Truncates without interpolating, so the delay moves in whole samples. The modulo brings back
  // positions past the end: write 1000 with the same delay gives 3164, which becomes 756.
  const std::size_t read = core::sat_cast<std::size_t>(position) % n;
  if (++write_ == n) write_ = 0;
  const float dry = 1.0F - mix_;
  return {ring_left_[read] * mix_ + left * dry, ring_right_[read] * mix_ + right * dry};
}

void SimpleChorus::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  const std::size_t n = ring_left_.size();
  float* const ring_l = ring_left_.data();
  float* const ring_r = ring_right_.data();
  const float increment = rate_hz_ / sample_rate_;
  const float depth = depth_;
  const float mix = mix_;
  const float dry = 1.0F - mix;
  const float n_f = static_cast<float>(n);
  constexpr float kTwoPi = 2.0F * std::numbers::pi_v<float>;
  float phase = phase_;
  std::size_t write = write_;
  for (StereoFrame& f : frames) {
    const float left = f.left;
    const float right = f.right;
    ring_l[write] = left;
    ring_r[write] = right;
    phase += increment;
    if (phase >= 1.0F) phase -= 1.0F;
    const float delay = 4.0F + depth * (1.0F + std::sin(kTwoPi * phase));
    const float position = static_cast<float>(write) - delay + n_f;
    const std::size_t read = core::sat_cast<std::size_t>(position) % n;
    if (++write == n) write = 0;
    f = {ring_l[read] * mix + left * dry, ring_r[read] * mix + right * dry};
  }
  // Storing the phase lets the sweep run on across blocks instead of repeating from the same point
  // in each.
  phase_ = phase;
  write_ = write;
}

}  // namespace quorindel::dsp
