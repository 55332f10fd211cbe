#include "dsp/processors_reverb.hpp"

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

}  // namespace quorindel::dsp
