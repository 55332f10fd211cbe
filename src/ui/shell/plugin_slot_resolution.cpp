/*
 * Looks up the plug-in record an editor target names and reads, copies or changes it there. One
 * template, slot_in, does the walk for const and mutable documents, and the editor functions reach
 * records through it. Record pointers lead straight into the document's lists, so they hold only
 * while the lock is kept and no list changes. The CLAP check goes on from an instrument's record
 * to its catalogue entry, while the insert rows work on a list the caller passes in.
 */
#include "ui/shell/plugin_slot_resolution.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "plugins/effect_chain.hpp"

namespace quorindel::ui::shell {
namespace {

template <class Doc>
auto* slot_in(Doc& doc, const plugins::PluginEditorTarget& target) {
  using Record = std::conditional_t<std::is_const_v<Doc>, const model::HostedPlugin, model::HostedPlugin>;
  // A typed null keeps each return the same pointer type, which the deduced auto* needs; a bare
  // nullptr would not compile.
  Record* none = nullptr;
  if (const std::optional<std::uint64_t> id = target.generator_instrument()) {
    auto* inst = doc.instrument_by_id(*id);
    if (inst == nullptr || !inst->plugin_instrument) return none;
    return &*inst->plugin_instrument;
  }
  // slot() is dereferenced unchecked: a target that names no generator must carry a slot key.
  const plugins::PluginSlotKey& key = target.slot()->key;
  auto pick = [&](auto& list) -> Record* {
    // With 3 inserts, slot 2 gives the last record and slot 3 gives none. The test comes before
    // the cast, so the full index is compared.
    if (key.slot >= list.size()) return none;
    return &list[static_cast<std::size_t>(key.slot)];
  };
  if (const auto* i = std::get_if<plugins::PluginRackTarget::Instrument>(&key.target)) {
    auto* inst = doc.instrument_by_id(i->id);
    return inst != nullptr ? pick(inst->plugin_inserts) : none;
  }
  if (std::holds_alternative<plugins::PluginRackTarget::Master>(key.target)) return pick(doc.master_plugin_inserts);
  if (const auto* s = std::get_if<plugins::PluginRackTarget::Send>(&key.target)) {
    if (s->index >= model::kSendCount) return none;
    return pick(doc.send_plugin_inserts[static_cast<std::size_t>(s->index)]);
  }
  if (const auto* b = std::get_if<plugins::PluginRackTarget::Bus>(&key.target)) {
    auto* bus = doc.bus_by_id(b->id);
    return bus != nullptr ? pick(bus->plugin_inserts) : none;
  }
  return none;  // InstrumentSource keys
}

}  // namespace

std::optional<model::HostedPlugin> resolve_hosted_for_editor(const model::SequencerState& doc,
                                                             const plugins::PluginEditorTarget& target) {
  if (const model::HostedPlugin* record = slot_in(doc, target)) return *record;
  return std::nullopt;
}

model::HostedPlugin* resolve_hosted_plugin_mut(model::SequencerState& doc, const plugins::PluginEditorTarget& target) {
  return slot_in(doc, target);
}

void apply_editor_snapshot_to_hosted(const SharedDocument& document, const plugins::PluginEditorTarget& target,
                                     const plugins::EditorSnapshot& snapshot) {
  if (!document) return;
  // Held to the end of the function, so the record cannot move between the lookup and the write.
  auto doc = document->lock();
  if (model::HostedPlugin* record = resolve_hosted_plugin_mut(*doc, target)) {
    plugins::PluginEditorManager::apply_snapshot_to_hosted(*record, snapshot);
  }
}

std::size_t write_editor_snapshots(
    model::SequencerState& doc,
    std::span<const std::pair<plugins::PluginEditorTarget, plugins::EditorSnapshot>> snapshots) {
  std::size_t written = 0;
  for (const auto& [target, snapshot] : snapshots) {
    model::HostedPlugin* record = resolve_hosted_plugin_mut(doc, target);
    // Counts only writes that were accepted: of three snapshots, one with a vanished slot and one
    // refused, the result is 1.
    if (record != nullptr && plugins::PluginEditorManager::apply_snapshot_to_hosted(*record, snapshot)) ++written;
  }
  return written;
}

void follow_editor_param_edits(model::SequencerState& doc, std::span<const plugins::EditorParamEdit> edits) {
  for (const plugins::EditorParamEdit& edit : edits) {
    model::HostedPlugin* record = resolve_hosted_plugin_mut(doc, edit.target);
    if (record == nullptr) continue;
    for (model::PluginParamSnapshot& param : record->params) {
      // There is no break after a match, so records listing an id twice get both entries set.
      // Edits run in order, and the last one for a parameter wins.
      if (param.id != edit.param_id) continue;
      param.normalized = edit.normalized;
      param.display.reset();
    }
  }
}

bool is_clap_instrument_source(const model::SequencerState& doc, std::uint64_t instrument_id) {
  const model::Instrument* inst = doc.instrument_by_id(instrument_id);
  if (inst == nullptr || !inst->plugin_instrument) return false;
  const model::PluginDescriptor* entry =
      plugins::find_descriptor(doc.plugin_manager.descriptors, inst->plugin_instrument->descriptor_id);
  if (entry == nullptr) return false;
  // The tag decides first; the path ending is the fallback for entries without it.
  if (std::find(entry->tags.begin(), entry->tags.end(), "CLAP") != entry->tags.end()) return true;
  return std::string_view(entry->path).ends_with(".clap");
}

bool is_clap_instrument_source(const SharedDocument& document, std::uint64_t instrument_id) {
  if (!document) return false;
  auto doc = document->lock();
  return is_clap_instrument_source(*doc, instrument_id);
}

panels::PluginInsertsResult draw_plugin_slots(std::vector<model::HostedPlugin>& inserts,
                                              const plugins::PluginRackTarget& rack,
                                              panels::PluginInsertContext context,
                                              std::optional<PluginUnloadConfirm>& pending_unload) {
  std::vector<panels::PluginInsertUnload> unloads;
  // The context is this function's own copy, so pointing it at a local list leaves the caller's
  // context untouched.
  context.unloads = &unloads;
  const panels::PluginInsertsResult result = panels::draw_plugin_inserts(inserts, rack, context);
  for (panels::PluginInsertUnload& request : unloads) {
    // offer_plugin_unload fills pending_unload, so this test also ends the loop after the first
    // accepted click.
    if (pending_unload) break;
    PluginUnloadConfirm confirm{std::move(request.editor_target), plugins::PluginSlotKey{rack, request.slot},
                                std::move(request.prompt), {}};
    // remove_unloaded_plugin compares this id before erasing, so a slot that holds a different
    // plug-in by the time the user confirms is left alone.
    if (request.slot < inserts.size()) confirm.descriptor_id = inserts[request.slot].descriptor_id;
    offer_plugin_unload(pending_unload, std::move(confirm));
  }
  return result;
}

}  // namespace quorindel::ui::shell
