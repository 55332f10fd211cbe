#pragma once
// Turning a plug-in editor target back into the document's slot record.
// Editor windows and parameter views address a plug-in by its
// PluginEditorTarget, never by a reference into the document: the document is
// locked only briefly each frame and its lists change between frames.
// Instruments and buses are found by id (first match), slots by index.
//
//   auto copy = resolve_hosted_for_editor(doc, PluginEditorTarget::Slot{{PluginRackTarget::Bus{7}, 2}});
//   // none when bus 7 is gone or has fewer than 3 inserts
//   resolve_hosted_plugin_mut(doc, PluginEditorTarget::InstrumentGenerator{3})->state = bytes;
//   is_clap_instrument_source(document, 3)   // its generator's catalogue entry is CLAP
//   draw_plugin_slots(inst.plugin_inserts, PluginRackTarget::Instrument{3}, insert_context, app.pending_unload);
//
// Send targets take index 0 or 1; InstrumentSource slot keys resolve to
// nothing (an instrument's plug-in instrument is its InstrumentGenerator
// target).

#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/hosted_plugin.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/editor_manager.hpp"
#include "plugins/editor_target.hpp"
#include "plugins/slot_key.hpp"
#include "ui/panels/plugin_slots.hpp"
#include "ui/shell/emergency_autosave.hpp"
#include "ui/shell/plugin_windows.hpp"

namespace quorindel::ui::shell {

// A copy of the addressed slot record, or none. The caller holds the lock.
std::optional<model::HostedPlugin> resolve_hosted_for_editor(const model::SequencerState& doc,
                                                             const plugins::PluginEditorTarget& target);

// The addressed slot record for change in place, or nullptr. The caller
// holds the lock.
model::HostedPlugin* resolve_hosted_plugin_mut(model::SequencerState& doc, const plugins::PluginEditorTarget& target);

// Writes an editor snapshot (state bytes and parameters; empty parts leave
// the record's own) into the target's record. Locks the document itself
// (must not be held by the caller); nothing when the target resolves to
// nothing, holds another plug-in than the snapshot's, or there is no
// document.
void apply_editor_snapshot_to_hosted(const SharedDocument& document, const plugins::PluginEditorTarget& target,
                                     const plugins::EditorSnapshot& snapshot);

// Writes each snapshot into its target's record in `doc` (a locked document
// or a copy), skipping targets that resolve to nothing or to another
// plug-in. Gives the number written.
std::size_t write_editor_snapshots(
    model::SequencerState& doc,
    std::span<const std::pair<plugins::PluginEditorTarget, plugins::EditorSnapshot>> snapshots);

// Writes values set in open editors into their targets' records: a listed
// parameter takes the value, and its display text, written by the plug-in
// for the old value, is dropped until the next snapshot. Parameters the
// record does not list and targets that resolve to nothing are skipped.
// `doc` is a locked document.
void follow_editor_param_edits(model::SequencerState& doc, std::span<const plugins::EditorParamEdit> edits);

// True when the instrument (first with the id) has a plug-in instrument whose
// catalogue entry is tagged exactly "CLAP" or whose path ends in ".clap"
// (case-sensitive). Locks the document itself, only for the lookup.
bool is_clap_instrument_source(const SharedDocument& document, std::uint64_t instrument_id);
// The same on a locked document.
bool is_clap_instrument_source(const model::SequencerState& doc, std::uint64_t instrument_id);

// One rack's insert rows (panels::draw_plugin_inserts on `inserts`, the list
// of `rack`) whose unload clicks become the one pending "Unload plugin?"
// confirmation: the first click of the frame while none is pending, holding
// the slot's descriptor id; every later click, and every click while one is
// pending, is dropped. The context's own unload list is not used. Gives what
// the rows report.
panels::PluginInsertsResult draw_plugin_slots(std::vector<model::HostedPlugin>& inserts,
                                              const plugins::PluginRackTarget& rack,
                                              panels::PluginInsertContext context,
                                              std::optional<PluginUnloadConfirm>& pending_unload);

}  // namespace quorindel::ui::shell
