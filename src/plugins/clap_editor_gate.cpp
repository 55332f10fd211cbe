/*
 * Passes one suspend request at a time from the UI side to the engine side through two atomics,
 * and keeps two sorted id lists behind one mutex. A hand-over stores the request and runs the
 * waker. The engine side reads the request with active_suspend and answers with mark_dropped,
 * which the UI sees through poll_ready. The open set is separate state: it records which editors
 * are open and which sources need building again, and take_dropped_sources empties the second
 * list.
 */
#include "plugins/clap_editor_gate.hpp"

#include <algorithm>
#include <limits>

namespace quorindel::plugins {

void ClapEditorGate::request_suspend(std::uint64_t instrument_id) noexcept {
  // Cleared before the request is stored. In the other order the engine could serve the request in
  // between, and this store would then wipe out its answer.
  ready_.store(false);
  // The shift by one keeps id 0 usable: it is stored as 1, and id 3 as 4.
  const std::uint64_t word =
      instrument_id == std::numeric_limits<std::uint64_t>::max() ? 0 : instrument_id + 1;
  request_.store(word);
  try {
    // The lock is held during the call, so the waker must not call set_waker or request_suspend on
    // this gate: the mutex is not recursive.
    std::lock_guard lock(waker_mutex_);
    if (waker_) waker_();
  } catch (...) {
    // The engine side also looks at the gate whenever it wakes for other work.
  }
}

void ClapEditorGate::set_waker(std::function<void()> waker) {
  std::lock_guard lock(waker_mutex_);
  waker_ = std::move(waker);
}

std::optional<std::uint64_t> ClapEditorGate::active_suspend() const noexcept {
  const std::uint64_t word = request_.load();
  if (word == 0) return std::nullopt;
  return word - 1;
}

void ClapEditorGate::mark_dropped() noexcept {
  // Ready goes up before the request goes away, so there is no moment in this call when the
  // request is gone but unanswered.
  ready_.store(true);
  request_.store(0);
}

namespace {

void insert_sorted(std::vector<std::uint64_t>& ids, std::uint64_t id) {
  // Finds the first id not below the new one. With {2, 5}, adding 3 inserts it before the 5, while
  // adding 5 changes nothing.
  const auto it = std::lower_bound(ids.begin(), ids.end(), id);
  if (it == ids.end() || *it != id) ids.insert(it, id);
}

}  // namespace

void ClapEditorOpenSet::add(std::uint64_t instrument_id) {
  std::lock_guard lock(mutex_);
  insert_sorted(open_, instrument_id);
}

bool ClapEditorOpenSet::remove(std::uint64_t instrument_id) {
  std::lock_guard lock(mutex_);
  const auto it = std::lower_bound(open_.begin(), open_.end(), instrument_id);
  if (it == open_.end() || *it != instrument_id) return false;
  open_.erase(it);
  return true;
}

bool ClapEditorOpenSet::contains(std::uint64_t instrument_id) const {
  std::lock_guard lock(mutex_);
  return std::binary_search(open_.begin(), open_.end(), instrument_id);
}

void ClapEditorOpenSet::copy_into(std::vector<std::uint64_t>& out) const {
  std::lock_guard lock(mutex_);
  out.assign(open_.begin(), open_.end());
}

void ClapEditorOpenSet::note_source_dropped(std::uint64_t instrument_id) {
  std::lock_guard lock(mutex_);
  insert_sorted(dropped_, instrument_id);
}

void ClapEditorOpenSet::take_dropped_sources(std::vector<std::uint64_t>& out) {
  std::lock_guard lock(mutex_);
  out.assign(dropped_.begin(), dropped_.end());
  // Copied and cleared under one lock, so an id noted by another thread lands either in this batch
  // or in the next one.
  dropped_.clear();
}

void begin_instrument_editor_handover(ClapEditorGate* gate, ClapEditorOpenSet* open_set, std::uint64_t instrument_id,
                                      bool is_clap) {
  if (is_clap && gate != nullptr) gate->request_suspend(instrument_id);
  // Noted for both plug-in kinds, while the gate is asked for CLAP alone.
  if (open_set != nullptr) open_set->note_source_dropped(instrument_id);
}

void clear_clap_editor_open_flag(ClapEditorOpenSet* open_set, std::uint64_t instrument_id) {
  if (open_set == nullptr) return;
  open_set->remove(instrument_id);
  // Whatever road closed the editor, the next plug-in reload builds the
  // source again even when the record did not change.
  open_set->note_source_dropped(instrument_id);
}

}  // namespace quorindel::plugins
