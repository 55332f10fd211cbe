#pragma once
// The Instrument Rack panel: "+ Add Instrument", one strip per instrument
// (ui/panels/instrument_rack.hpp), and the selected instrument in detail —
// its built-in effect chain with editors and add buttons, its plug-in
// inserts, its plug-in instrument and its microtonal MIDI settings. The panel
// edits the locked document in place and hands everything that must reach
// the engine or the rest of the shell back in a RackPanelOutput, which the
// frame applies right after the panel (rack_host.cpp).
//
//   RackPanelOutput out;
//   RackPanelContext ctx{rack_ui, sample_names, hooks};
//   draw_instrument_rack_panel(document, ctx, out);   // locks the document itself
//   // then, unlocked: plug-in loads, preset dialogs; then the results in order
//
// The selected instrument with a plug-in instrument also shows its name with
// "Open Editor", "Apply to Audio", "Params" and "Unload", its load error,
// the editor's notice and error, and the "Native GUI: prefer" switch.
//
// "+ Add Instrument" in a new document adds id 0 named "Instrument 0" with
// red 55; the next gets id 1 and red 92 (55 + id × 37 mod 200).
//
// Sections: [Output] [Context] [Operations]

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/sequencer_state.hpp"
#include "plugins/editor_manager.hpp"
#include "plugins/load_error_registry.hpp"
#include "ui/panels/instrument_rack.hpp"
#include "ui/shell/plugin_windows.hpp"
#include "ui/shell/emergency_autosave.hpp"
#include "ui/shell/undo.hpp"

namespace quorindel::ui::shell {

// [Output] ----------------------------------------------------------------------

// A preset button of a strip, carried out once the document is released.
struct RackPresetRequest {
  enum class Kind : std::uint8_t { Save, Load };
  Kind kind = Kind::Save;
  std::uint64_t instrument_id = 0;
  model::Instrument snapshot;  // Save: the instrument as it was when clicked
};

// What one drawing of the panel asks for; all empty or false at the start.
struct RackPanelOutput {
  // Instruments whose channel settings changed (copies taken after the strip).
  std::vector<model::Instrument> changed_instruments;
  // A strip's plug-in or sample change, a plug-in load, or a swap.
  bool plugins_changed = false;
  // The selected instrument's insert rows changed, or an instrument was added.
  bool rack_changed = false;
  // The selected instrument's built-in effects or microtonal MIDI settings
  // changed: the instruments and chains reload (scope 0x04), no plug-in does.
  bool effects_changed = false;
  std::vector<std::string> messages;
  std::optional<std::size_t> scale_request;
  std::vector<std::pair<std::size_t, bool>> bounce_requests;  // (position, freeze)
  std::vector<std::size_t> unfreeze_requests;
  std::optional<UndoSnapshot> pending_checkpoint;  // "+ Add Instrument"
  // "Apply to Audio": copy the open editor's patch into the slot record.
  std::vector<plugins::PluginEditorTarget> apply_requests;
  // Work that must not run with the document locked.
  std::vector<panels::StripPluginLoad> plugin_loads;
  std::vector<RackPresetRequest> preset_requests;
};

// [Context] ---------------------------------------------------------------------

// Editors and widgets the panel borrows from the plug-in and effect panels.
struct RackPanelHooks {
  // Strip plug-in widgets (quick-load, drop zone, insert rows).
  panels::StripPluginHooks strip;
  // The knob editor of one built-in effect (kinds without a row editor of
  // their own: Reverb, Eq3, Compressor, Chorus, Autotune), given the tempo.
  std::function<void(model::EffectKind& kind, float bpm)> effect_editor;
  // The selected instrument's insert rows; true when a rebuild is needed.
  std::function<bool(std::vector<model::HostedPlugin>& inserts, std::uint64_t instrument_id)> selected_inserts;
};

struct RackPanelContext {
  panels::InstrumentRackUi& rack;
  std::span<const std::string> sample_names;  // the sample library's names, id order
  RackPanelHooks hooks;
  // The plug-in instrument rows: where "Open Editor" and "Params" requests
  // go, the unload confirmation "Unload" replaces, and the notice and error
  // texts shown. Null pointers leave those parts out.
  PluginRequestQueues* requests = nullptr;
  std::optional<PluginUnloadConfirm>* pending_unload = nullptr;
  const plugins::PluginEditorManager* editors = nullptr;
  const plugins::PluginLoadErrorRegistry* load_errors = nullptr;
  // The catalogue-wide native-editor preference a slot without its own follows.
  bool native_editor_default = true;
};

// [Operations] ------------------------------------------------------------------

// Appends a new instrument (id = next_instrument_id, "Instrument {id}",
// colour (55 + id × 37 mod 200, 140, 200), volume 1, pan 0, 12 equal
// divisions, bend 200 cents, root 60, nothing else) and increments the
// counter. Returns the undo snapshot of the document before the change.
UndoSnapshot add_instrument(model::SequencerState& doc);

// The default effect of each rack add button, in button order:
// "+Gain" ... "+Tune".
struct RackAddButton {
  const char* label;
  model::EffectKind kind;
};
std::span<const RackAddButton> rack_add_buttons();

// The panel's body on the locked document (what draw_instrument_rack_panel
// runs between its lock and unlock).
void draw_instrument_rack_body(model::SequencerState& doc, RackPanelContext& context, RackPanelOutput& out);

// The whole panel: locks the document (waiting), draws the body, unlocks.
// No document: draws nothing.
void draw_instrument_rack_panel(const SharedDocument& document, RackPanelContext& context, RackPanelOutput& out);

}  // namespace quorindel::ui::shell
