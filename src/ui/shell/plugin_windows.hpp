#pragma once
// The shell's plug-in windows: the "Unload plugin?" confirmation, the native
// editor windows with the hand-over of a plug-in instrument from the engine,
// and the parameter windows. Panels never open or close editors themselves:
// they append targets to PluginRequestQueues and set the pending unload; the
// plug-in window step of the frame works them off (plugin_windows.cpp).
//
//   offer_plugin_unload(app.pending_unload, make_unload_confirm(doc, editor_target, key, prompt));
//   app.plugin_request_queues.open.push_back(target);          // "Open Editor"
//   app.plugin_request_queues.parameters.push_back(target);    // "Params"
//
// Hand-over wait of an instrument's editor, counting the click's frame as the
// first: a CLAP plug-in instrument opens on the first frame the scheduler
// reports the engine instance released, and on the 120th at the latest; any
// other plug-in instrument on the 7th. While an editor waits, frames come at
// least every 16 ms (the frame's pace), so the wait is real time, not input.
//
// Sections: [Requests] [Unload] [Titles] [Hand-over wait]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/sequencer_state.hpp"
#include "plugins/editor_target.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::ui::shell {

// [Requests] ----------------------------------------------------------------------

// Plug-in window requests gathered during a frame, worked off by the plug-in
// window step (the editor window list lives across frames).
struct PluginRequestQueues {
  std::vector<plugins::PluginEditorTarget> open;        // "Open Editor"
  std::vector<plugins::PluginEditorTarget> close;       // the unload confirmation's
  std::vector<plugins::PluginEditorTarget> parameters;  // "Params"
  std::vector<plugins::PluginEditorTarget> windows;     // editor windows shown
};

// The plug-in instrument whose native editor waits for the engine to let go
// of its instance.
struct PendingNativeEditor {
  plugins::PluginEditorTarget target;
  std::uint64_t instrument_id = 0;
  std::uint8_t frames = 0;  // frames waited (saturating)
};

// [Unload] ------------------------------------------------------------------------

// The one plug-in unload waiting for the user's answer.
struct PluginUnloadConfirm {
  plugins::PluginEditorTarget editor_target;  // closes the slot's editor
  // The insert slot, or {InstrumentSource{id}, 0} for an instrument's plug-in
  // instrument.
  plugins::PluginSlotKey unload_target;
  std::string label;  // the question shown
  // The plug-in the slot held when the unload was asked for: the slot is
  // removed only while it still holds it (indices move when slots are
  // removed or instruments swapped meanwhile).
  std::string descriptor_id;
};

// A confirmation for the slot at `unload_target`, remembering the plug-in it
// holds now (empty when the slot is empty). The caller holds the lock.
PluginUnloadConfirm make_unload_confirm(const model::SequencerState& doc, plugins::PluginEditorTarget editor_target,
                                        plugins::PluginSlotKey unload_target, std::string label);

// One unload request of a frame: it becomes the pending confirmation when
// none is pending, else it is dropped. True when it was taken.
bool offer_plugin_unload(std::optional<PluginUnloadConfirm>& pending, PluginUnloadConfirm request);

// Removes the confirmed plug-in (an insert, later slots moving down, or the
// instrument's plug-in instrument) when its owner exists and the slot still
// holds the remembered plug-in. True when something was removed. The caller
// holds the lock.
bool remove_unloaded_plugin(model::SequencerState& doc, const PluginUnloadConfirm& confirm);

// "Unloaded — " and the label without its trailing "?"s.
std::string unloaded_status(std::string_view label);

// `Unload plugin instrument "{label}"?`
std::string unload_instrument_prompt(std::string_view slot_label);

// [Titles] ------------------------------------------------------------------------

// "Instrument Plugin Editor — ch {id}" or "Plugin Editor — slot {index + 1}".
std::string plugin_editor_window_title(const plugins::PluginEditorTarget& target);
// "Instrument Parameters — ch {id}" or "Plugin Parameters — slot {index + 1}".
std::string plugin_parameter_window_title(const plugins::PluginEditorTarget& target);

// [Hand-over wait] ----------------------------------------------------------------

inline constexpr std::uint8_t kClapHandoverFrameLimit = 120;
inline constexpr std::uint8_t kOtherHandoverWaitFrames = 5;

// One frame of the wait: true when the editor opens now, false when the
// request waits another frame (its counter advanced). Without a gate it opens
// at once.
bool native_editor_wait_over(PendingNativeEditor& pending, bool has_gate, bool is_clap, bool gate_ready);

}  // namespace quorindel::ui::shell
