#pragma once
// The record buffer: a shared, mutex-guarded list of mono 32-bit samples into
// which the mixer's recorder tap appends while the audio editor records from
// inside the program. The tap only tries the lock (a value is lost when the
// UI holds it) and never grows the list: it appends into the room the UI
// side provides, and a value that finds the list full is lost. The UI locks
// and waits to empty or drain it, and every drain leaves behind a fresh list
// with the same room, so a buffer drained once per UI frame never runs out.
//
//   SharedRecordBuffer buf = new_record_buffer();   // room for kRecordBufferRoom samples
//   try_append(*buf, 0.5f);                          // audio thread: true when appended
//   std::vector<float> take = drain_buffer(*buf);    // {0.5f}; the buffer is empty again, room kept

#include <cstddef>
#include <memory>
#include <vector>

#include "core/guarded.hpp"

namespace quorindel::audio {

using RecordBuffer = core::Guarded<std::vector<float>>;
using SharedRecordBuffer = std::shared_ptr<RecordBuffer>;

// Room of a new buffer: about 10.9 s at 48000 Hz, far more than one UI frame.
inline constexpr std::size_t kRecordBufferRoom = std::size_t{1} << 19;

// A new shared, empty record buffer with room for kRecordBufferRoom samples.
SharedRecordBuffer new_record_buffer();

// Locks (waiting) and empties the list, keeping its room.
void clear_buffer(RecordBuffer& buffer);

// Takes the whole list out and returns it, leaving behind an empty list with
// at least the same room (allocated before the lock is taken, so the tap
// keeps appending without allocating). Locks, waiting.
std::vector<float> drain_buffer(RecordBuffer& buffer);

// Real-time append: takes the lock only if it is free at once and appends
// only into the list's existing room. False (the value lost) when the lock is
// busy or the list is full. Never allocates.
bool try_append(RecordBuffer& buffer, float value) noexcept;

// Real-time clear: empties the list (keeping its room) if the lock is free at
// once; false when it is busy.
bool try_clear(RecordBuffer& buffer) noexcept;

}  // namespace quorindel::audio
