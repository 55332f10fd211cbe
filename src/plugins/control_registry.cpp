/*
 * Routes parameter values, MIDI, transport and mix levels from the rest of the program to plug-in
 * slots. A value for a slot with a VST3 control is pushed to that control and noted for its
 * controller; any other goes into the slot's CLAP list, from which the peek functions copy.
 * try_set_parameter only tries the locks and defers what it cannot place; set_parameter and
 * apply_controller_updates later drain that queue. Controllers hear their values only in
 * apply_controller_updates. The maps have separate locks, and the code here releases one map
 * before locking the next.
 */
#include "plugins/control_registry.hpp"

#include <algorithm>
#include <cmath>

#include "core/numeric.hpp"
#include "plugins/vst3/controller.hpp"

namespace quorindel::plugins {

std::shared_ptr<PluginControlRegistry> PluginControlRegistry::create() {
  return std::make_shared<PluginControlRegistry>();
}

void Vst3ControllerLink::set(std::uint32_t param_id, double normalized) {
  std::lock_guard lock(mutex_);
  if (controller_ != nullptr) controller_->set_param_normalized(param_id, normalized);
}

std::optional<double> Vst3ControllerLink::get(std::uint32_t param_id) {
  std::lock_guard lock(mutex_);
  if (controller_ == nullptr) return std::nullopt;
  return controller_->get_param_normalized(param_id);
}

// Waits for a set or get in progress, since both hold the mutex through the controller call. Once
// this returns, the link no longer reaches the controller: set does nothing and get returns
// nullopt.
void Vst3ControllerLink::detach() noexcept {
  std::lock_guard lock(mutex_);
  controller_ = nullptr;
}

void PluginControlRegistry::register_vst3(const PluginSlotKey& key, Vst3ControlHandle control,
                                          Vst3ControllerHandle controller) {
  Vst3ControlHandle previous;
  Vst3ControllerHandle previous_controller;
  {
    auto map = vst3_.lock();
    // An empty control still leaves an entry under the key, which is why lookups test it->second
    // as well as the iterator; such a slot's values go to the CLAP list.
    Vst3ControlHandle& entry = (*map)[key];
    previous = std::exchange(entry, std::move(control));
  }
  {
    auto map = controllers_.lock();
    if (controller) {
      previous_controller = std::exchange((*map)[key], std::move(controller));
    } else {
      map->erase(key);
    }
  }
  // `previous` and `previous_controller` are released here, outside the locks.
}

void PluginControlRegistry::note_controller_value(const PluginSlotKey& key, std::uint32_t param_id, double value) {
  // Bounded: without a GUI draining it (a render, a test) the list keeps the
  // latest value of each parameter and at most this many entries.
  constexpr std::size_t kMaxWaiting = 4096;
  auto list = controller_list_.lock();
  for (ControllerUpdate& u : *list) {
    if (u.key == key && u.param_id == param_id) {
      u.value = value;
      return;
    }
  }
  // A full list drops only the controller's notice of a new parameter; store_clamped has already
  // pushed the value to the realtime control.
  if (list->size() < kMaxWaiting) list->push_back({key, param_id, value});
}

std::vector<ControllerUpdate> PluginControlRegistry::apply_controller_updates() {
  // Must come before the list is drained below: applying a deferred value for a VST3 slot adds to
  // controller_list_, and that entry should go out in this same pass.
  apply_deferred_parameters();
  std::vector<ControllerUpdate> updates;
  while (auto change = controller_ring_.try_pop()) updates.push_back({change->key, change->param_id, change->value});
  {
    auto list = controller_list_.lock();
    updates.insert(updates.end(), list->begin(), list->end());
    list->clear();
  }
  if (updates.empty()) return updates;
  // Holds a handle to each link, so a link stays alive if its slot is cleared once the map is
  // unlocked. The raw pointers refer into `updates`, which must not grow or shrink until the calls
  // are done.
  std::vector<std::pair<Vst3ControllerHandle, const ControllerUpdate*>> targets;
  {
    auto map = controllers_.lock();
    for (const ControllerUpdate& u : updates) {
      const auto it = map->find(u.key);
      if (it != map->end() && it->second) targets.emplace_back(it->second, &u);
    }
  }
  // Called outside the registry's locks: a controller may call back into the
  // program (its component handler) while it takes the value.
  for (const auto& [link, u] : targets) {
    try {
      link->set(u->param_id, u->value);
    } catch (...) {
      // A controller failing on one value keeps the others.
    }
  }
  // Includes updates for slots that have no controller, so the caller gets the full list of
  // changes.
  return updates;
}

void PluginControlRegistry::register_clap_slot(const PluginSlotKey& key) {
  auto map = clap_.lock();
  std::vector<ClapParamValue>& list = (*map)[key];
  // try_set_parameter appends a new id only while the list has spare capacity, so this is the room
  // it lives on. Values already in the list are kept.
  if (list.capacity() < kClapPendingRoom) list.reserve(kClapPendingRoom);
}

void PluginControlRegistry::set_parameter(const PluginSlotKey& key, std::uint32_t param_id, double value) {
  // Older deferred values go in first, so they do not land on top of this one: with 0.3 waiting
  // and 0.8 set now, the slot ends at 0.8. If another thread is already draining, this call does
  // not wait for it.
  apply_deferred_parameters();
  store_clamped(key, param_id, core::clamp_finite(value, 0.0, 1.0));
}

// Expects a value already limited to 0..1, as both callers provide. It waits for locks and may
// allocate, so it is not for the audio thread.
void PluginControlRegistry::store_clamped(const PluginSlotKey& key, std::uint32_t param_id, double clamped) {
  bool vst3 = false;
  {
    auto map = vst3_.lock();
    const auto it = map->find(key);
    if (it != map->end() && it->second) {
      it->second->push_parameter(param_id, clamped);
      vst3 = true;
    }
  }
  if (vst3) {
    note_controller_value(key, param_id, clamped);
    return;
  }
  auto map = clap_.lock();
  std::vector<ClapParamValue>& list = (*map)[key];
  const auto it = std::find_if(list.begin(), list.end(),
                               [param_id](const ClapParamValue& p) { return p.param_id == param_id; });
  // Known ids keep their place and new ones go to the end, because ClapParamFeed compares by
  // index. With ids 5 and 9 listed, setting 5 changes entry 0 and setting 12 adds entry 2.
  // Reordering or removing entries here would make unchanged values look changed.
  if (it != list.end()) {
    it->value = clamped;
  } else {
    list.push_back({param_id, clamped});
  }
}

bool PluginControlRegistry::try_set_parameter(const PluginSlotKey& key, std::uint32_t param_id,
                                              double value) noexcept {
  const double clamped = core::clamp_finite(value, 0.0, 1.0);
  {
    auto map = vst3_.try_lock();
    // While the map is busy there is no telling whether the slot is VST3, so the value is deferred
    // instead of being tried on the CLAP list, where a VST3 slot would never pick it up.
    if (!map) {
      const std::uint64_t before = lost_.load(std::memory_order_relaxed);
      defer(key, param_id, clamped);
      return lost_.load(std::memory_order_relaxed) == before;
    }
    const auto it = (*map)->find(key);
    if (it != (*map)->end() && it->second) {
      it->second->push_parameter(param_id, clamped);
      // The controller hears it when the GUI drains the ring (a full ring
      // only leaves the controller a value behind).
      (void)controller_ring_.try_push(DeferredParameter{key, param_id, clamped});
      return true;
    }
  }
  auto map = clap_.try_lock();
  if (map) {
    const auto it = (*map)->find(key);
    if (it != (*map)->end()) {
      std::vector<ClapParamValue>& list = it->second;
      const auto entry = std::find_if(list.begin(), list.end(),
                                      [param_id](const ClapParamValue& p) { return p.param_id == param_id; });
      if (entry != list.end()) {
        entry->value = clamped;
        return true;
      }
      if (list.size() < list.capacity()) {
        list.push_back({param_id, clamped});  // within the room: cannot throw
        return true;
      }
    }
  }
  // Reached when the CLAP map is busy, the slot has no list yet, or its list is full. Adding a
  // list or growing one would allocate, so that is left to store_clamped on the thread that drains
  // the queue.
  const std::uint64_t before = lost_.load(std::memory_order_relaxed);
  defer(key, param_id, clamped);
  return lost_.load(std::memory_order_relaxed) == before;
}

// Never waits: when the queue is full the value is dropped and counted in lost_.
void PluginControlRegistry::defer(const PluginSlotKey& key, std::uint32_t param_id, double value) noexcept {
  DeferredParameter change{key, param_id, value};
  if (!deferred_.try_push(std::move(change))) lost_.fetch_add(1, std::memory_order_relaxed);
}

std::size_t PluginControlRegistry::apply_deferred_parameters() {
  // One thread drains at a time, which keeps the values in queue order; with two, an older value
  // could be popped first yet stored last. A second caller returns 0 at once and leaves the rest
  // to the first.
  std::unique_lock<std::mutex> applier(deferred_out_, std::try_to_lock);
  if (!applier.owns_lock()) return 0;
  std::size_t applied = 0;
  while (auto change = deferred_.try_pop()) {
    store_clamped(change->key, change->param_id, change->value);
    ++applied;
  }
  return applied;
}

// The result stays false unless the callback runs on a control and that control accepts the
// message; tempo and playing below work the same way.
bool PluginControlRegistry::send_vst3_midi(const PluginSlotKey& key, const ShortMidiMessage& message) {
  bool queued = false;
  with_vst3_control(key, [&](Vst3RealtimeControl& c) { queued = c.push_midi(message); });
  return queued;
}

bool PluginControlRegistry::set_vst3_slot_tempo(const PluginSlotKey& key, double bpm) {
  bool queued = false;
  with_vst3_control(key, [&](Vst3RealtimeControl& c) { queued = c.push_tempo(bpm); });
  return queued;
}

bool PluginControlRegistry::set_vst3_slot_playing(const PluginSlotKey& key, bool playing) {
  bool queued = false;
  with_vst3_control(key, [&](Vst3RealtimeControl& c) { queued = c.push_playing(playing); });
  return queued;
}

std::vector<ClapParamValue> PluginControlRegistry::peek_clap_pending(const PluginSlotKey& key) const {
  std::vector<ClapParamValue> out;
  peek_clap_pending_into(key, out);
  return out;
}

// Waits for the lock and lets `out` grow as needed, unlike the try variant below.
void PluginControlRegistry::peek_clap_pending_into(const PluginSlotKey& key,
                                                   std::vector<ClapParamValue>& out) const {
  out.clear();
  auto map = clap_.lock();
  const auto it = map->find(key);
  if (it != map->end()) out.assign(it->second.begin(), it->second.end());
}

// False means the map was busy or the list is longer than the room in `out`, which then keeps its
// old contents: a buffer with room for 1024 refuses 1025 values. A slot without a list counts as
// success and leaves `out` empty.
bool PluginControlRegistry::try_peek_clap_pending_into(const PluginSlotKey& key,
                                                       std::vector<ClapParamValue>& out) const noexcept {
  auto map = clap_.try_lock();
  if (!map) return false;
  const auto it = (*map)->find(key);
  if (it == (*map)->end()) {
    out.clear();
    return true;
  }
  if (it->second.size() > out.capacity()) return false;
  out.assign(it->second.begin(), it->second.end());  // within the room: cannot throw
  return true;
}

void PluginControlRegistry::clear_target(const PluginRackTarget& target) {
  Vst3Map released;
  {
    auto map = vst3_.lock();
    for (auto it = map->begin(); it != map->end();) {
      if (it->first.target == target) {
        // extract moves the node over without copying the handle. The post-increment steps `it`
        // forward first, since extracting invalidates iterators to that element.
        released.insert(map->extract(it++));
      } else {
        ++it;
      }
    }
  }
  released.clear();  // controls released outside the lock
  {
    auto links = controllers_.lock();
    std::erase_if(*links, [&](const auto& entry) { return entry.first.target == target; });
  }
  {
    auto map = clap_.lock();
    std::erase_if(*map, [&](const auto& entry) { return entry.first.target == target; });
  }
  auto mixes = mixes_.lock();
  std::erase_if(*mixes, [&](const auto& entry) { return entry.first.target == target; });
}

void PluginControlRegistry::clear() {
  Vst3Map released;
  {
    auto map = vst3_.lock();
    released.swap(*map);
  }
  released.clear();  // controls released outside the lock
  {
    auto links = controllers_.lock();
    links->clear();
  }
  // Declared outside the block so that the lists are freed when the function returns, after the
  // CLAP lock is released; an audio thread's try_lock then fails only for the length of a swap.
  ClapMap forgotten;
  {
    auto map = clap_.lock();
    forgotten.swap(*map);
  }
  mixes_.lock()->clear();
}

namespace {
// NaN has to be caught first, because std::clamp compares and would pass it through. NaN gives 1,
// 1.7 gives 1 and -0.2 gives 0.
float clamped_mix(float mix) noexcept { return std::isnan(mix) ? 1.0f : std::clamp(mix, 0.0f, 1.0f); }
}  // namespace

PluginMixCell PluginControlRegistry::mix_cell(const PluginSlotKey& key, float mix) {
  auto map = mixes_.lock();
  // An existing cell is reused, never replaced, so whoever already holds it sees the new level.
  // The 1.0 of a new cell is overwritten at once.
  PluginMixCell& cell = (*map)[key];
  if (!cell) cell = std::make_shared<std::atomic<float>>(1.0f);
  cell->store(clamped_mix(mix), std::memory_order_relaxed);
  return cell;
}

bool PluginControlRegistry::set_mix(const PluginSlotKey& key, float mix) {
  auto map = mixes_.lock();
  const auto it = map->find(key);
  // A slot without a cell is reported as false and none is created; only mix_cell adds cells.
  if (it == map->end() || !it->second) return false;
  it->second->store(clamped_mix(mix), std::memory_order_relaxed);
  return true;
}

}  // namespace quorindel::plugins
