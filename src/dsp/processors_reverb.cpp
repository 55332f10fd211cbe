#include "dsp/processors_reverb.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/numeric.hpp"

namespace quorindel::dsp {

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

void SimpleReverb::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  // The combs' state in local arrays for the whole block; every frame still
  // runs the combs in order and sums their outputs in that order from 0.
  constexpr std::size_t kCombs = kReverbCombTable.size();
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
  const float mix = mix_;
  const float dry = 1.0F - mix;
  for (StereoFrame& f : frames) {
    const float left = f.left;
    const float right = f.right;
    const float mono = (left + right) * 0.5F;
    float sum = 0.0F;
    for (std::size_t k = 0; k < kCombs; ++k) {
      const float out = ring[k][index[k]];
      store[k] = out * undamped[k] + store[k] * damping[k];
      ring[k][index[k]] = store[k] * feedback[k] + mono;
      if (++index[k] == length[k]) index[k] = 0;
      sum += out;
    }
    const float wet = sum / 8.0F;
    f = {left * dry + wet * mix, right * dry + wet * mix};
  }
  for (std::size_t k = 0; k < kCombs; ++k) {
    combs_[k].index_ = index[k];
    combs_[k].store_ = store[k];
  }
}

}  // namespace quorindel::dsp
