#pragma once
// PluginLoadErrorRegistry: the texts of plug-ins that failed to load, kept
// beside the document rather than in it. The engine records a text when it
// builds a slot or an instrument's plug-in instrument and the load fails; the
// UI shows it under the slot, in the instrument's panel and in the status bar,
// and forgets it when the user unloads the plug-in.
//
//   auto errors = PluginLoadErrorRegistry::create();
//   errors->set_slot_error({PluginRackTarget::Bus{7}, 2}, "no such file");
//   // stderr: [plugin-load] slot PluginSlotKey { target: Bus(7), slot: 2 }: no such file
//   errors->slot_error({PluginRackTarget::Bus{7}, 2});   // "no such file"
//   errors->set_instrument_error(3, "crashed");
//   // stderr: [plugin-load] instrument #3: crashed
//
// Two independent maps, each behind its own mutex: slot key -> text and
// instrument id -> text. At most one text per key; recording again replaces
// it. No operation ever holds both mutexes, so there is no lock order. The
// log line of a recording is written before the mutex is taken. Shared by the
// UI thread and the scheduler thread; the audio callback never calls it.
// Readers may see a half-rebuilt set of texts during a reload.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/guarded.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::plugins {

class PluginLoadErrorRegistry {
 public:
  // A new shared registry with both maps empty.
  static std::shared_ptr<PluginLoadErrorRegistry> create();

  PluginLoadErrorRegistry() = default;
  PluginLoadErrorRegistry(const PluginLoadErrorRegistry&) = delete;
  PluginLoadErrorRegistry& operator=(const PluginLoadErrorRegistry&) = delete;

  // Writes "[plugin-load] slot {key}: {text}" to standard error, then stores
  // the text under the key, replacing any text there.
  void set_slot_error(const PluginSlotKey& key, std::string text);
  // A copy of the key's text, or nothing.
  std::optional<std::string> slot_error(const PluginSlotKey& key) const;
  // Forgets the key's text; nothing happens when there is none.
  void clear_slot_error(const PluginSlotKey& key);

  // Writes "[plugin-load] instrument #{id}: {text}" to standard error, then
  // stores the text under the instrument id, replacing any text there.
  void set_instrument_error(std::uint64_t instrument_id, std::string text);
  std::optional<std::string> instrument_error(std::uint64_t instrument_id) const;
  void clear_instrument_error(std::uint64_t instrument_id);

  // One recorded text: a slot error when there is any (the first in the
  // map's own iteration order, which is neither insertion order nor stable
  // across runs), otherwise an instrument error, otherwise nothing.
  std::optional<std::string> first_error_message() const;

  // Forgets every slot error, then every instrument error.
  void clear();
  // Forgets the slot errors of one rack.
  void clear_target(const PluginRackTarget& target);

 private:
  core::Guarded<std::unordered_map<PluginSlotKey, std::string>> slot_errors_;
  core::Guarded<std::unordered_map<std::uint64_t, std::string>> instrument_errors_;
};

using SharedPluginLoadErrorRegistry = std::shared_ptr<PluginLoadErrorRegistry>;

}  // namespace quorindel::plugins
