/*
 * Empties the ring under a mutex that is only tried, so pops come from one thread at a time.
 */
#include "audio/retire_ring.hpp"

namespace quorindel::audio {

std::size_t RetireRing::collect() noexcept {
  std::unique_lock<std::mutex> lock(collect_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  std::size_t destroyed = 0;
  while (auto object = ring_.try_pop()) {
    object->reset();
    ++destroyed;
  }
  return destroyed;
}

}  // namespace quorindel::audio
