/*
 * Keeps the latest load error of each rack slot and each instrument, in two maps that are reached
 * only through their lock guards. Recording prints the text, then swaps it in under the lock;
 * reading returns a copy, so no reference into a map outlives its guard. Where both maps are
 * visited, the first guard is gone before the second is taken.
 */
#include "plugins/load_error_registry.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

namespace quorindel::plugins {

namespace {

// The caller must hold the map's guard across this call; the text is copied out before the guard
// is released.
template <class Map, class Key>
std::optional<std::string> copy_of(const Map& map, const Key& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::shared_ptr<PluginLoadErrorRegistry> PluginLoadErrorRegistry::create() {
  return std::make_shared<PluginLoadErrorRegistry>();
}

void PluginLoadErrorRegistry::set_slot_error(const PluginSlotKey& key, std::string text) {
  fmt::print(stderr, "[plugin-load] slot {}: {}\n", key, text);
  std::string replaced;  // an old text is freed after the mutex is released
  {
    auto map = slot_errors_.lock();
    // A single lookup serves both cases: a new key gets an empty text to fill, an existing one
    // hands its old text to replaced.
    auto [it, inserted] = map->try_emplace(key);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(text);
  }
}

std::optional<std::string> PluginLoadErrorRegistry::slot_error(const PluginSlotKey& key) const {
  auto map = slot_errors_.lock();
  return copy_of(*map, key);
}

void PluginLoadErrorRegistry::clear_slot_error(const PluginSlotKey& key) {
  auto map = slot_errors_.lock();
  map->erase(key);
}

void PluginLoadErrorRegistry::set_instrument_error(std::uint64_t instrument_id, std::string text) {
  fmt::print(stderr, "[plugin-load] instrument #{}: {}\n", instrument_id, text);
  std::string replaced;
  {
    auto map = instrument_errors_.lock();
    auto [it, inserted] = map->try_emplace(instrument_id);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(text);
  }
}

std::optional<std::string> PluginLoadErrorRegistry::instrument_error(std::uint64_t instrument_id) const {
  auto map = instrument_errors_.lock();
  return copy_of(*map, instrument_id);
}

void PluginLoadErrorRegistry::clear_instrument_error(std::uint64_t instrument_id) {
  auto map = instrument_errors_.lock();
  map->erase(instrument_id);
}

std::optional<std::string> PluginLoadErrorRegistry::first_error_message() const {
  {
    // The inner scope releases the slot mutex before the instrument mutex is taken. The returned
    // text is copied while its guard is still held.
    auto slots = slot_errors_.lock();
    if (!slots->empty()) return slots->begin()->second;
  }
  auto instruments = instrument_errors_.lock();
  if (!instruments->empty()) return instruments->begin()->second;
  return std::nullopt;
}

void PluginLoadErrorRegistry::clear_target(const PluginRackTarget& target) {
  auto slots = slot_errors_.lock();
  // Matches the rack part of the key, so all slots of that rack go at once. Instrument errors
  // stay, as they are stored under an id and not under a rack.
  std::erase_if(*slots, [&](const auto& entry) { return entry.first.target == target; });
}

void PluginLoadErrorRegistry::clear() {
  {
    auto slots = slot_errors_.lock();
    slots->clear();
  }
  auto instruments = instrument_errors_.lock();
  instruments->clear();
}

}  // namespace quorindel::plugins
