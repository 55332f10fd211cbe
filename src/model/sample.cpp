/*
 * Wraps audio taken by value in a shared, immutable buffer without a further copy, and hands
 * default samples one common empty buffer.
 */
#include "model/sample.hpp"

#include <utility>

namespace quorindel::model {

Sample Sample::from_mono(std::string name, std::vector<float> samples, std::uint32_t sample_rate) {
  Sample s;
  s.name = std::move(name);
  s.data = std::make_shared<const std::vector<float>>(std::move(samples));
  s.sample_rate = sample_rate;
  s.channels = 1;
  return s;
}

std::shared_ptr<const std::vector<float>> Sample::empty_data() {
  // Created on the first call; later calls only copy the handle.
  static const auto kEmpty = std::make_shared<const std::vector<float>>();
  return kEmpty;
}

}  // namespace quorindel::model
