/*
 * Finds the plug-in record that an editor target names in the sequencer document, and moves data
 * between that record and an editor. Opening runs through the resolver, which copies the record
 * under the lock; closing runs through the snapshot hook, which looks the target up again under a
 * new lock. No pointer to a record is kept in between, because inserts may be moved or removed
 * while the editor is open. The plain lookup functions take no lock, so their callers must hold it
 * for as long as they use the result.
 */
#include "plugins/editor_slots.hpp"

#include <algorithm>

#include "plugins/effect_chain.hpp"

namespace quorindel::plugins {

namespace {

// One search serves both the const and the mutable lookup, as the pointer type follows the
// constness of Doc. The decltype is never evaluated, so an empty master list does no harm.
template <class Doc>
auto find_in(Doc& document, const PluginEditorTarget& target) -> decltype(&document.master_plugin_inserts[0]) {
  using T = PluginRackTarget;
  auto at = [&](auto& list, std::uint64_t index) -> decltype(&list[0]) {
    return index < list.size() ? &list[index] : nullptr;
  };
  // An instrument that exists but has no plug-in instrument gives null, just like an unknown id.
  if (const auto id = target.generator_instrument()) {
    for (auto& instrument : document.instruments) {
      if (instrument.id == *id) return instrument.plugin_instrument ? &*instrument.plugin_instrument : nullptr;
    }
    return nullptr;
  }
  // With the generator case handled above, the target can only be a Slot, so slot() is not null
  // here.
  const PluginSlotKey& key = target.slot()->key;
  if (const auto* i = std::get_if<T::Instrument>(&key.target)) {
    for (auto& instrument : document.instruments) {
      // The first instrument with the id decides; a slot index past its list gives null and the
      // search does not go on.
      if (instrument.id == i->id) return at(instrument.plugin_inserts, key.slot);
    }
    return nullptr;
  }
  if (std::holds_alternative<T::Master>(key.target)) return at(document.master_plugin_inserts, key.slot);
  if (const auto* s = std::get_if<T::Send>(&key.target)) {
    return s->index < document.send_plugin_inserts.size() ? at(document.send_plugin_inserts[s->index], key.slot)
                                                           : nullptr;
  }
  if (const auto* b = std::get_if<T::Bus>(&key.target)) {
    for (auto& bus : document.buses) {
      if (bus.id == b->id) return at(bus.plugin_inserts, key.slot);
    }
  }
  return nullptr;   // InstrumentSource keys and missing owners
}

}  // namespace

const model::HostedPlugin* find_hosted_for_editor(const model::SequencerState& document,
                                                  const PluginEditorTarget& target) {
  return find_in(document, target);
}

model::HostedPlugin* find_hosted_for_editor(model::SequencerState& document, const PluginEditorTarget& target) {
  return find_in(document, target);
}

// Does no locking itself; the document must stay locked or otherwise unchanged during the call.
std::optional<EditorSlotCopy> copy_editor_slot(const model::SequencerState& document,
                                               const PluginEditorTarget& target) {
  const model::HostedPlugin* record = find_hosted_for_editor(document, target);
  if (record == nullptr) return std::nullopt;
  EditorSlotCopy copy{*record, {}};
  const model::PluginManagerState& m = document.plugin_manager;
  copy.manager.prefer_native_editor_default = m.prefer_native_editor_default;
  copy.manager.use_subprocess_probe = m.use_subprocess_probe;
  // An unknown descriptor id leaves the copied list empty, and the record is still returned.
  if (const auto* d = find_descriptor(m.descriptors, record->descriptor_id)) copy.manager.descriptors.push_back(*d);
  return copy;
}

bool apply_editor_snapshot_to_hosted(core::Guarded<model::SequencerState>& document, const PluginEditorTarget& target,
                                     const EditorSnapshot& snapshot) {
  auto locked = document.lock();
  model::HostedPlugin* record = find_hosted_for_editor(*locked, target);
  if (record == nullptr) return false;
  return PluginEditorManager::apply_snapshot_to_hosted(*record, snapshot);
}

EditorSlotResolver editor_slot_resolver(std::shared_ptr<core::Guarded<model::SequencerState>> document) {
  // The closure shares ownership of the document and so keeps it alive. The lock is released only
  // after the returned copy has been built.
  return [document = std::move(document)](const PluginEditorTarget& target) -> std::optional<EditorSlotCopy> {
    if (!document) return std::nullopt;
    auto locked = document->lock();
    return copy_editor_slot(*locked, target);
  };
}

EditorCloseHooks editor_close_hooks(std::shared_ptr<core::Guarded<model::SequencerState>> document,
                                    ClapEditorOpenSet* open_set) {
  EditorCloseHooks hooks;
  // A plain pointer without ownership: the open set has to outlive the use of these hooks.
  hooks.open_set = open_set;
  hooks.write_snapshot = [document = std::move(document)](const PluginEditorTarget& target,
                                                          const EditorSnapshot& snapshot) {
    // The result is dropped, so closing an editor whose slot has vanished simply writes nothing.
    if (document) apply_editor_snapshot_to_hosted(*document, target, snapshot);
  };
  return hooks;
}

}  // namespace quorindel::plugins
