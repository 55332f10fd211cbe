#include "dsp/processors_reverb.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/numeric.hpp"

namespace quorindel::dsp {

namespace {

// Four floats operated on lane by lane: each lane rounds exactly as the same
// scalar operation would (no contraction, no reassociation).
using V4 = float __attribute__((vector_size(16)));

V4 load4(const float* p) noexcept {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store4(float* p, V4 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Two frames as left, right, left, right, and back.
static_assert(sizeof(StereoFrame) == 2 * sizeof(float), "frames lie as left, right pairs");
V4 load_frames(const StereoFrame* f) noexcept {
  V4 v;
  std::memcpy(&v, f, sizeof v);
  return v;
}

void store_frames(StereoFrame* f, V4 v) noexcept { std::memcpy(static_cast<void*>(f), &v, sizeof v); }

V4 splat(float x) noexcept { return V4{x, x, x, x}; }

// Rows to columns: afterwards a holds the first lanes of a, b, c, d, and so on.
void transpose(V4& a, V4& b, V4& c, V4& d) noexcept {
  const V4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
  const V4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
  const V4 cd_lo = __builtin_shufflevector(c, d, 0, 4, 1, 5);
  const V4 cd_hi = __builtin_shufflevector(c, d, 2, 6, 3, 7);
  a = __builtin_shufflevector(ab_lo, cd_lo, 0, 1, 4, 5);
  b = __builtin_shufflevector(ab_lo, cd_lo, 2, 3, 6, 7);
  c = __builtin_shufflevector(ab_hi, cd_hi, 0, 1, 4, 5);
  d = __builtin_shufflevector(ab_hi, cd_hi, 2, 3, 6, 7);
}

}  // namespace

std::size_t reverb_comb_length(std::uint32_t table_entry, std::uint32_t sample_rate) noexcept {
  const float scaled = static_cast<float>(table_entry) * static_cast<float>(sample_rate) / 44100.0F;
  const auto length = core::sat_cast<std::size_t>(scaled);
  return length < kMinCombLength ? kMinCombLength : length;
}

Comb::Comb(std::size_t length, float feedback, float damping)
    : ring_(length, 0.0F), feedback_(feedback), damping_(damping) {
  if (length == 0) throw std::invalid_argument("Comb: length must be positive");
}

float Comb::run(float input) noexcept {
  const float out = ring_[index_];
  store_ = out * (1.0F - damping_) + store_ * damping_;
  ring_[index_] = store_ * feedback_ + input;
  if (++index_ == ring_.size()) index_ = 0;
  return out;
}

SimpleReverb::SimpleReverb(const Settings& settings) : mix_(settings.mix) {
  const float feedback = settings.room_size * 0.25F + 0.7F;
  const float damping = settings.damping * 0.6F;
  combs_.reserve(kReverbCombTable.size());
  for (const std::uint32_t entry : kReverbCombTable) {
    combs_.emplace_back(reverb_comb_length(entry, settings.sample_rate), feedback, damping);
  }
}

void SimpleReverb::set(const Settings& settings) noexcept {
  const float feedback = settings.room_size * 0.25F + 0.7F;
  const float damping = settings.damping * 0.6F;
  for (Comb& comb : combs_) comb.set(feedback, damping);
  mix_ = settings.mix;
}

StereoFrame SimpleReverb::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float left = input.left;
  const float right = input.right;
  const float mono = (left + right) * 0.5F;
  float sum = 0.0F;
  for (Comb& comb : combs_) sum += comb.run(mono);
  const float wet = sum / 8.0F;
  const float dry = 1.0F - mix_;
  return {left * dry + wet * mix_, right * dry + wet * mix_};
}

// The block form. Within a run of frames in which no comb's index wraps, each
// comb reads ring[index + i] at frame i and writes the same place after, so
// every value a run reads was written before it: the run's comb outputs can
// be loaded up front, four frames of one comb at a time. The combs then go
// four to a vector (lanes = combs) through the damping recurrence, the only
// serial part, and their new ring values go back four frames at a time.
// Every lane does the very operations process() does, in the same order: the
// wet sum still starts at 0 and adds the combs 0..7 in turn, per frame.
void SimpleReverb::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  constexpr std::size_t kCombs = kReverbCombTable.size();
  static_assert(kCombs == 8, "the block form runs the combs in two vectors of four");
  if (combs_.size() != kCombs) {
    Effect::process_block(frames, {});
    return;
  }
  float* ring[kCombs];
  std::size_t length[kCombs];
  std::size_t index[kCombs];
  float store[kCombs];
  float feedback[kCombs];
  float damping[kCombs];
  float undamped[kCombs];
  for (std::size_t k = 0; k < kCombs; ++k) {
    Comb& c = combs_[k];
    ring[k] = c.ring_.data();
    length[k] = c.ring_.size();
    index[k] = c.index_;
    store[k] = c.store_;
    feedback[k] = c.feedback_;
    damping[k] = c.damping_;
    undamped[k] = 1.0F - c.damping_;
  }
  const V4 undamped_lo = load4(undamped);
  const V4 undamped_hi = load4(undamped + 4);
  const V4 damping_lo = load4(damping);
  const V4 damping_hi = load4(damping + 4);
  const float mix = mix_;
  const float dry = 1.0F - mix;
  const V4 mix4 = splat(mix);
  const V4 dry4 = splat(dry);

  std::size_t done = 0;
  while (done < frames.size()) {
    std::size_t run = frames.size() - done;
    for (std::size_t k = 0; k < kCombs; ++k) run = std::min(run, length[k] - index[k]);
    float* at[kCombs];  // each comb's ring at its index
    for (std::size_t k = 0; k < kCombs; ++k) at[k] = ring[k] + index[k];
    StereoFrame* f = frames.data() + done;

    V4 store_lo = load4(store);
    V4 store_hi = load4(store + 4);
    std::size_t i = 0;
    for (; i + 4 <= run; i += 4) {
      // Frames i..i+3 as a left and a right vector.
      const V4 a = load_frames(f + i);
      const V4 b = load_frames(f + i + 2);
      const V4 left = __builtin_shufflevector(a, b, 0, 2, 4, 6);
      const V4 right = __builtin_shufflevector(a, b, 1, 3, 5, 7);
      const V4 mono = (left + right) * splat(0.5F);
      V4 sum = splat(0.0F);
      // Lanes = frames: comb k's outputs at frames i..i+3.
      V4 c0 = load4(at[0] + i), c1 = load4(at[1] + i), c2 = load4(at[2] + i), c3 = load4(at[3] + i);
      V4 c4 = load4(at[4] + i), c5 = load4(at[5] + i), c6 = load4(at[6] + i), c7 = load4(at[7] + i);
      sum = sum + c0;
      sum = sum + c1;
      sum = sum + c2;
      sum = sum + c3;
      sum = sum + c4;
      sum = sum + c5;
      sum = sum + c6;
      sum = sum + c7;
      // Lanes = combs: frame i + t in c_t (and c_4+t).
      transpose(c0, c1, c2, c3);
      transpose(c4, c5, c6, c7);
      store_lo = c0 * undamped_lo + store_lo * damping_lo;
      store_hi = c4 * undamped_hi + store_hi * damping_hi;
      c0 = store_lo;
      c4 = store_hi;
      store_lo = c1 * undamped_lo + store_lo * damping_lo;
      store_hi = c5 * undamped_hi + store_hi * damping_hi;
      c1 = store_lo;
      c5 = store_hi;
      store_lo = c2 * undamped_lo + store_lo * damping_lo;
      store_hi = c6 * undamped_hi + store_hi * damping_hi;
      c2 = store_lo;
      c6 = store_hi;
      store_lo = c3 * undamped_lo + store_lo * damping_lo;
      store_hi = c7 * undamped_hi + store_hi * damping_hi;
      c3 = store_lo;
      c7 = store_hi;
      // Back to lanes = frames: comb k's stores at frames i..i+3.
      transpose(c0, c1, c2, c3);
      transpose(c4, c5, c6, c7);
      store4(at[0] + i, c0 * splat(feedback[0]) + mono);
      store4(at[1] + i, c1 * splat(feedback[1]) + mono);
      store4(at[2] + i, c2 * splat(feedback[2]) + mono);
      store4(at[3] + i, c3 * splat(feedback[3]) + mono);
      store4(at[4] + i, c4 * splat(feedback[4]) + mono);
      store4(at[5] + i, c5 * splat(feedback[5]) + mono);
      store4(at[6] + i, c6 * splat(feedback[6]) + mono);
      store4(at[7] + i, c7 * splat(feedback[7]) + mono);
      const V4 wet = sum / splat(8.0F);
      const V4 out_left = left * dry4 + wet * mix4;
      const V4 out_right = right * dry4 + wet * mix4;
      store_frames(f + i, __builtin_shufflevector(out_left, out_right, 0, 4, 1, 5));
      store_frames(f + i + 2, __builtin_shufflevector(out_left, out_right, 2, 6, 3, 7));
    }
    store4(store, store_lo);
    store4(store + 4, store_hi);
    // The last frames of the run, one at a time.
    for (; i < run; ++i) {
      const float left = f[i].left;
      const float right = f[i].right;
      const float mono = (left + right) * 0.5F;
      float sum = 0.0F;
      for (std::size_t k = 0; k < kCombs; ++k) {
        const float out = at[k][i];
        store[k] = out * undamped[k] + store[k] * damping[k];
        at[k][i] = store[k] * feedback[k] + mono;
        sum += out;
      }
      const float wet = sum / 8.0F;
      f[i] = {left * dry + wet * mix, right * dry + wet * mix};
    }

    for (std::size_t k = 0; k < kCombs; ++k) {
      index[k] += run;
      if (index[k] == length[k]) index[k] = 0;
    }
    done += run;
  }
  for (std::size_t k = 0; k < kCombs; ++k) {
    combs_[k].index_ = index[k];
    combs_[k].store_ = store[k];
  }
}

}  // namespace quorindel::dsp
