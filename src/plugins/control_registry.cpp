#include "plugins/control_registry.hpp"

#include <algorithm>

#include "core/numeric.hpp"

namespace quorindel::plugins {

std::shared_ptr<PluginControlRegistry> PluginControlRegistry::create() {
  return std::make_shared<PluginControlRegistry>();
}

void PluginControlRegistry::register_vst3(const PluginSlotKey& key, Vst3ControlHandle control) {
  Vst3ControlHandle previous;
  {
    auto map = vst3_.lock();
    Vst3ControlHandle& entry = (*map)[key];
    previous = std::exchange(entry, std::move(control));
  }
  // `previous` is released here, outside the lock.
}

void PluginControlRegistry::register_clap_slot(const PluginSlotKey& key) {
  auto map = clap_.lock();
  map->try_emplace(key);
}

void PluginControlRegistry::set_parameter(const PluginSlotKey& key, std::uint32_t param_id, double value) {
  const double clamped = core::clamp_finite(value, 0.0, 1.0);
  {
    auto map = vst3_.lock();
    const auto it = map->find(key);
    if (it != map->end() && it->second) {
      it->second->push_parameter(param_id, clamped);
      return;
    }
  }
  auto map = clap_.lock();
  std::vector<ClapParamValue>& list = (*map)[key];
  const auto it = std::find_if(list.begin(), list.end(),
                               [param_id](const ClapParamValue& p) { return p.param_id == param_id; });
  if (it != list.end()) {
    it->value = clamped;
  } else {
    list.push_back({param_id, clamped});
  }
}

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

void PluginControlRegistry::peek_clap_pending_into(const PluginSlotKey& key,
                                                   std::vector<ClapParamValue>& out) const {
  out.clear();
  auto map = clap_.lock();
  const auto it = map->find(key);
  if (it != map->end()) out.assign(it->second.begin(), it->second.end());
}

void PluginControlRegistry::clear() {
  Vst3Map released;
  {
    auto map = vst3_.lock();
    released.swap(*map);
  }
  released.clear();  // controls released outside the lock
  ClapMap forgotten;
  {
    auto map = clap_.lock();
    forgotten.swap(*map);
  }
}

}  // namespace quorindel::plugins
