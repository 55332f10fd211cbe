#include "audio/record_buffer.hpp"

#include <utility>

namespace quorindel::audio {

SharedRecordBuffer new_record_buffer() { return std::make_shared<RecordBuffer>(); }

void clear_buffer(RecordBuffer& buffer) { buffer.lock()->clear(); }

std::vector<float> drain_buffer(RecordBuffer& buffer) {
  auto list = buffer.lock();
  std::vector<float> taken;
  taken.swap(*list);
  return taken;
}

bool try_append(RecordBuffer& buffer, float value) {
  auto list = buffer.try_lock();
  if (!list) return false;
  (*list)->push_back(value);
  return true;
}

}  // namespace quorindel::audio
