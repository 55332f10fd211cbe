/*
 * Builds the shared sample list and gives two kinds of access to it. Clearing and draining wait
 * for the lock, while the try_ pair gives up at once. Capacity is the agreed limit: try_append
 * stops there, and drain_buffer puts back as much.
 */
#include "audio/record_buffer.hpp"

#include <algorithm>
#include <utility>

namespace quorindel::audio {

SharedRecordBuffer new_record_buffer() { return new_record_buffer(kRecordBufferRoom); }

SharedRecordBuffer new_record_buffer(std::size_t room) {
  std::vector<float> list;
  list.reserve(room);
  return std::make_shared<RecordBuffer>(std::move(list));
}

void clear_buffer(RecordBuffer& buffer) { buffer.lock()->clear(); }

std::vector<float> drain_buffer(RecordBuffer& buffer) {
  std::size_t room = 0;
  {
    auto list = buffer.lock();
    room = list->capacity();
  }
  std::vector<float> fresh;
  fresh.reserve(room);
  auto list = buffer.lock();
  // The list may have been given more room meanwhile; never hand back less.
  if (list->capacity() > fresh.capacity()) fresh.reserve(list->capacity());
  // Values appended between the two locks are still in the list, so this swap takes them too.
  fresh.swap(*list);
  return fresh;
}

bool try_append(RecordBuffer& buffer, float value) noexcept {
  auto list = buffer.try_lock();
  if (!list) return false;
  std::vector<float>& samples = **list;
  // With room for 4 and 4 samples held, the value is refused, since push_back would reallocate.
  if (samples.size() == samples.capacity()) return false;
  samples.push_back(value);  // within the room: cannot throw
  return true;
}

bool try_clear(RecordBuffer& buffer) noexcept {
  auto list = buffer.try_lock();
  if (!list) return false;
  (*list)->clear();
  return true;
}

}  // namespace quorindel::audio
