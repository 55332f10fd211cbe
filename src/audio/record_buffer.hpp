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
// The same with room for `room` samples (the sender chooses: the audio
// editor gives 30 s at the engine's rate).
SharedRecordBuffer new_record_buffer(std::size_t room);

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

// The per-frame hand-over on the UI side, for any element type (the audio
// editor's samples, the MIDI record's notes): swaps the shared list with
// `spare`, an empty list given at least the shared list's room before the
// lock is taken, so the lock is held only for the swap and the real-time side
// goes on appending into room it never has to grow. What was taken is then
// appended to `storage` and `spare` is emptied, keeping its room for the next
// frame. Returns how many values moved. Allocates only when `storage` (or, on
// the first call, `spare`) grows. Locks, waiting.
//
//   std::vector<float> spare, take;
//   hand_over(*buf, spare, take);   // take += what the tap appended since the last call
template <class T, class Mutex>
std::size_t hand_over(core::Guarded<std::vector<T>, Mutex>& shared, std::vector<T>& spare, std::vector<T>& storage) {
  spare.clear();
  std::size_t room = 0;
  {
    auto list = shared.lock();
    room = list->capacity();
  }
  if (spare.capacity() < room) spare.reserve(room);
  {
    auto list = shared.lock();
    if (list->empty()) return 0;
    if (list->capacity() > spare.capacity()) return 0;  // given more room meanwhile: next frame
    list->swap(spare);
  }
  storage.insert(storage.end(), spare.begin(), spare.end());
  const std::size_t moved = spare.size();
  spare.clear();
  return moved;
}

}  // namespace quorindel::audio
