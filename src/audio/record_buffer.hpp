#pragma once
// The record buffer: a shared, mutex-guarded list of mono 32-bit samples into
// which the mixer's recorder tap appends while the audio editor records from
// inside the program. The tap only tries the lock (a value is lost when the
// UI holds it); the UI locks and waits to empty or drain it.
//
//   SharedRecordBuffer buf = new_record_buffer();
//   try_append(*buf, 0.5f);                  // audio thread: true when appended
//   std::vector<float> take = drain_buffer(*buf);   // {0.5f}; the buffer is empty again

#include <memory>
#include <vector>

#include "core/guarded.hpp"

namespace quorindel::audio {

using RecordBuffer = core::Guarded<std::vector<float>>;
using SharedRecordBuffer = std::shared_ptr<RecordBuffer>;

// A new shared, empty record buffer.
SharedRecordBuffer new_record_buffer();

// Locks (waiting) and empties the list, keeping its capacity.
void clear_buffer(RecordBuffer& buffer);

// Locks (waiting), takes the whole list out and returns it, leaving an empty
// list behind.
std::vector<float> drain_buffer(RecordBuffer& buffer);

// Real-time append: takes the lock only if it is free at once; false (the
// value lost) when it is busy. May grow the list.
bool try_append(RecordBuffer& buffer, float value);

}  // namespace quorindel::audio
