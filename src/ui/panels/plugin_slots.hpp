#pragma once
// The rows of one rack's hosted plug-in inserts (an instrument's, the
// master's, a send's or a bus's): switches, wet amount, editor and
// parameter-view buttons, unload, the slot's messages, the native-editor
// preference and the first eight saved parameters.
//
//   PluginInsertContext ctx{.editor_open = &opens, .parameter_views = &views, .unloads = &unloads,
//                           .controls = registry.get(), .prefer_native_default = true};
//   PluginInsertsResult r = draw_plugin_inserts(inst.plugin_inserts, PluginRackTarget::Instrument{inst.id}, ctx);
//   if (r.rebuild_needed) reload(0x0C); else if (r.changed) mark_document_edited();
//
// The rows never remove a slot: "×" asks for it (PluginInsertUnload) and the
// host confirms with the user. A parameter slider with a control registry
// reaches the running plug-in at once and needs no rebuild.
//
// Sections: [Requests] [Rows]

#include <cstdint>
#include <string>
#include <vector>

#include "model/hosted_plugin.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/slot_key.hpp"
#include "ui/panels/editor_target.hpp"

namespace quorindel::ui::panels {

// [Requests] ------------------------------------------------------------------------

// A click on an unload button: which slot, and the question to confirm.
struct PluginUnloadRequest {
  plugins::PluginRackTarget target{plugins::PluginRackTarget::Master{}};  // the rack
  EditorTarget editor_target;  // the slot's editor, so an open one can be found
  std::uint64_t slot = 0;      // position in the rack's insert list
  std::string prompt;          // "Unload {label} from {owner}?"

  friend bool operator==(const PluginUnloadRequest&, const PluginUnloadRequest&) = default;
};

// The insert rows' unload request has the mixer's layout.
using PluginInsertUnload = PluginUnloadRequest;

// [Rows] ----------------------------------------------------------------------------

// What the host supplies for one call. The lists are the host's; rows append.
struct PluginInsertContext {
  EditorMessageHooks editor_messages;                       // the editor manager's notice and last error
  std::vector<EditorTarget>* editor_open = nullptr;         // "Open Editor"
  std::vector<EditorTarget>* parameter_views = nullptr;     // "Params"
  std::vector<PluginInsertUnload>* unloads = nullptr;       // "×"
  plugins::PluginControlRegistry* controls = nullptr;       // optional
  const plugins::PluginLoadErrorRegistry* load_errors = nullptr;  // optional
  bool prefer_native_default = true;                        // the manager-wide default
};

struct PluginInsertsResult {
  // Any control moved: "on", "bypass", wet, "prefer" or a parameter slider.
  bool changed = false;
  // The rack's plug-in chain must be rebuilt for the change to be heard:
  // "on", "bypass", or wet or a parameter slider without a control registry
  // (wet: or without a running adapter following the slot's mix cell).
  bool rebuild_needed = false;
};

// Rows shown per slot for its saved parameters.
inline constexpr std::size_t kInsertRowParameterCount = 8;

// The prompt of an insert row's unload: "Unload {label} from {rack}?" with
// the rack in its text form ("Instrument(2)", "Master", "Send(1)", "Bus(7)").
std::string insert_unload_prompt(const model::HostedPlugin& slot, const plugins::PluginRackTarget& rack);

// The stored preference after the "prefer" box shows `ticked`: none when it
// equals the default, else the value.
std::optional<bool> stored_editor_preference(bool ticked, bool prefer_default) noexcept;

PluginInsertsResult draw_plugin_inserts(std::vector<model::HostedPlugin>& inserts,
                                        const plugins::PluginRackTarget& rack, const PluginInsertContext& context);

}  // namespace quorindel::ui::panels
