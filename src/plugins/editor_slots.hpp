#pragma once
// Where an editor target's slot record lives in the document, and the
// document-side steps of opening and closing an editor: copying the record
// out under the lock (so the plug-in loads with the document released) and
// writing the editor's snapshot back.
//
//   EditorSlotResolver resolve = editor_slot_resolver(document);   // for panel_frame
//   EditorCloseHooks hooks = editor_close_hooks(document, open_set.get());
//   if (manager.close_with_snapshot(target, hooks)) push the plug-in reload (0x0c);
//
// Resolution: Slot{Instrument{id}, i} the i-th insert of the instrument with
// that id; Master the i-th master insert; Send{0 or 1} that send's i-th
// insert (other indexes: none); Bus{id} the i-th insert of that bus;
// InstrumentSource keys none; InstrumentGenerator{id} the instrument's
// plug-in instrument record. None when the owner is missing or the index is
// out of range.

#include <optional>

#include "core/guarded.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/editor_manager.hpp"

namespace quorindel::plugins {

const model::HostedPlugin* find_hosted_for_editor(const model::SequencerState& document,
                                                  const PluginEditorTarget& target);
model::HostedPlugin* find_hosted_for_editor(model::SequencerState& document, const PluginEditorTarget& target);

// The record and a plug-in manager state holding only its catalogue entry
// (and the document's switches); none when the target resolves to nothing.
std::optional<EditorSlotCopy> copy_editor_slot(const model::SequencerState& document,
                                               const PluginEditorTarget& target);

// Locks the document (waiting), finds the target's record and writes the
// snapshot into it (PluginEditorManager::apply_snapshot_to_hosted); an
// unresolved target, or a slot holding another plug-in, writes nothing. False when nothing was written.
bool apply_editor_snapshot_to_hosted(core::Guarded<model::SequencerState>& document, const PluginEditorTarget& target,
                                     const EditorSnapshot& snapshot);

// A resolver that locks the document only to copy the record.
EditorSlotResolver editor_slot_resolver(std::shared_ptr<core::Guarded<model::SequencerState>> document);

// Close hooks writing snapshots into the document and clearing instruments
// from the open set (which may be null).
EditorCloseHooks editor_close_hooks(std::shared_ptr<core::Guarded<model::SequencerState>> document,
                                    ClapEditorOpenSet* open_set);

}  // namespace quorindel::plugins
