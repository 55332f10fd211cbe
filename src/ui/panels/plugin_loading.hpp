#pragma once
// Putting a hosted plug-in onto a channel: the drag of a catalogue row, the
// drop zones and quick-load menus of the channels, and the loading itself.
//
// Loading never happens while the document is locked. A panel only decides
// what to load where (a PendingPluginLoad) and hands it back; the host then
//   1. checks the target under a short lock (plugin_load_refusal),
//   2. builds the slot record unlocked (build_plugin_record: this starts the
//      plug-in once for its parameter snapshot),
//   3. attaches it under a second short lock, finding the target again by id
//      (attach_plugin_record).
// load_plugin_unlocked does the three steps for a shared document; load_plugin
// does them on a document the caller holds (tests, offline tools).
//
//   PendingPluginLoad load{descriptor, PluginLoadRole::Effect, PluginDropTarget::Master{}};
//   PluginLoadResult r = load_plugin_unlocked(document, load);
//   r.message == "Loaded Unknown - Foo on Master", r.changed == true
//
// Drags carry a serial (PluginDragPayload) into PluginDragRegistry, never the
// descriptor's text.
//
// Sections: [Targets and roles] [Drags] [Loading] [Widgets]

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin_descriptor.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/probe.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/slot_records.hpp"
#include "ui/panels/shared_document.hpp"

namespace quorindel::ui::panels {

using plugins::PluginLoadRole;

// [Targets and roles] -----------------------------------------------------------------

// Where a load goes: Instrument (id) the instrument's inserts, InstrumentSource
// (id) its generator slot, Master, Send (0 or 1), Bus (id). Instruments and
// buses are found by id.
using PluginDropTarget = plugins::PluginRackTarget;

// A load a panel hands back to its host.
struct PendingPluginLoad {
  model::PluginDescriptor descriptor;  // a copy
  PluginLoadRole role = PluginLoadRole::Effect;
  PluginDropTarget target{PluginDropTarget::Master{}};
};

// The role of a drop on an instrument channel: Instrument when Shift is held
// or the plug-in is an instrument, else Effect.
PluginLoadRole instrument_channel_drop_role(model::PluginCategory category, bool shift_held) noexcept;
// The role of a drop on the master, a bus or the bus and master detail areas
// (Shift is not read): Instrument for an instrument, else Effect.
PluginLoadRole effect_rack_drop_role(model::PluginCategory category) noexcept;

// The first descriptor whose id equals `id` exactly, or nullptr.
const model::PluginDescriptor* find_descriptor_in(std::span<const model::PluginDescriptor> catalogue,
                                                  std::string_view id) noexcept;

// [Drags] ---------------------------------------------------------------------------

inline constexpr const char* kPluginDragPayloadType = "PLUGIN_DESCRIPTOR";

// ImGui's payload bytes: a serial only.
struct PluginDragPayload {
  std::uint64_t serial = 0;  // 0: no drag
};

// What a dragged catalogue row carries, kept in program state.
struct DraggedPlugin {
  std::string descriptor_id;
  std::string label;  // display name
};

// The one plug-in drag in progress. A new publish replaces the previous one,
// so a stale payload yields nothing.
class PluginDragRegistry {
 public:
  PluginDragPayload publish(DraggedPlugin plugin);
  const DraggedPlugin* peek(PluginDragPayload payload) const noexcept;
  // The drag's plug-in when the payload is current; the drag then ends.
  std::optional<DraggedPlugin> take(PluginDragPayload payload);

 private:
  std::uint64_t serial_ = 0;
  std::uint64_t next_serial_ = 1;
  DraggedPlugin plugin_;
};

// The program's registry (GUI thread only): rows publish into it, drop zones
// take from it.
PluginDragRegistry& plugin_drag_registry();

// [Loading] -------------------------------------------------------------------------

struct PluginLoadResult {
  std::string message;   // for the status line
  bool changed = false;  // a record was attached
};

// The refusal text when a load of `role` cannot go to `target` in `doc`, or
// none: "Instruments can only be loaded on instrument channels",
// "Instrument #{} not found", "Use Instrument role for generator plugins",
// "Invalid send bus", "Bus #{} not found".
std::optional<std::string> plugin_load_refusal(const model::SequencerState& doc, const PluginDropTarget& target,
                                               PluginLoadRole role);

// Builds the slot record (starting the plug-in for its snapshot) and prints
// on standard error, when it came without parameters,
//   instrument role: "[plugin] Loaded instrument {} — parameter scan deferred until audio load or Params view."
//   effect role:     "[plugin] Loaded {} without parameter cache — open Params to scan."
//                    (not for plug-ins whose snapshot is deferred anyway)
// Call without the document lock.
model::HostedPlugin build_plugin_record(const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                        const plugins::ProbeOptions& probe = {});

// Attaches a built record: the refusal text (record dropped) or "Loaded {} as
// instrument on {}", "Loaded {} as insert on {}", "Loaded {} on Master",
// "Loaded {} on Send {}" (A or B), "Loaded {} on bus {}". An instrument-role
// record replaces the instrument's generator.
PluginLoadResult attach_plugin_record(model::SequencerState& doc, const model::PluginDescriptor& descriptor,
                                      const PluginDropTarget& target, PluginLoadRole role,
                                      model::HostedPlugin record);

// Check, build and attach on a document the caller holds. A refused target
// starts no plug-in.
PluginLoadResult load_plugin(model::SequencerState& doc, const model::PluginDescriptor& descriptor,
                             const PluginDropTarget& target, PluginLoadRole role,
                             const plugins::ProbeOptions& probe = {});

// The same for a shared document, locked only to check and to attach; the
// record is built in between without the lock. No document: changed false
// and an empty message.
PluginLoadResult load_plugin_unlocked(const SharedSequencerState& document, const PendingPluginLoad& load,
                                      const plugins::ProbeOptions& probe = {});

// [Widgets] -------------------------------------------------------------------------

// The pending load of a plug-in dropped on a zone of `target`: none without a
// drop or when its id is no longer in the catalogue; the role by the channel
// kind (instrument channels read Shift held at the drop).
std::optional<PendingPluginLoad> pending_load_for_drop(const std::optional<DraggedPlugin>& dropped,
                                                       std::span<const model::PluginDescriptor> catalogue,
                                                       bool instrument_channel, bool shift_held,
                                                       const PluginDropTarget& target);

// A framed drop zone showing `label` and `hint`; the plug-in of a plug-in
// drag released over it, in that frame. Shift at the drop is the caller's
// to read (ImGui::GetIO().KeyShift).
std::optional<DraggedPlugin> plugin_drop_zone(const char* id, std::string_view label, std::string_view hint);

// The grip "⠿" of one catalogue row; dragging it carries the descriptor.
void draw_plugin_drag_row(std::uint64_t key, const model::PluginDescriptor& descriptor);

struct QuickLoadChoice {
  model::PluginDescriptor descriptor;  // a copy
  PluginLoadRole role = PluginLoadRole::Effect;
};

// The "⊕" button and its menu (a submenu when drawn inside a menu); the pick
// of this frame.
std::optional<QuickLoadChoice> quick_load_button(std::span<const model::PluginDescriptor> catalogue);

// A separator with 6 px of space around it (3 above, 3 below).
void spaced_separator();

}  // namespace quorindel::ui::panels
