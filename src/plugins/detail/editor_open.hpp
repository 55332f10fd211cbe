#pragma once
// Opening native editors (the editor manager's own helpers; include only
// from src/plugins/).

#include <memory>
#include <string>

#include "core/result.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/editor_manager.hpp"

namespace quorindel::plugins::detail {

// A CLAP editor: a new instance from the descriptor, the record restored into
// it, embedded in a child window of an X11 parent (without, then with
// activation at 48000 Hz and 64 frames), else floating (the same two tries).
// Failure: the reason of the last attempt.
core::Result<PluginEditorSession> open_clap_editor(const model::PluginDescriptor& descriptor,
                                                   const model::HostedPlugin& record,
                                                   const EditorParentWindow& parent, EditorPanelRect rect);

// One GUI attempt on `instance`. `window` is the parent for an embedded
// editor (ignored when floating). Failure texts:
//   "CLAP editor activate failed: {text}"
//   "CLAP plugin has no GUI extension"
//   "CLAP plugin does not support x11 GUI (floating=true)"
//   "CLAP GUI create failed: {text}"
//   friendly_editor_error("CLAP set_parent failed: {text}")
//   "CLAP GUI show failed: {text}"
core::Result<void> open_clap_gui(const std::shared_ptr<ClapInstance>& instance, bool floating, bool activate,
                                 EditorPanelRect rect, platform::NativeChildWindow* window);

// Undoes a failed attempt: hide and destroy the GUI; when the attempt
// activated the instance and this is its only holder, deactivate it.
void cleanup_clap_gui_attempt(const std::shared_ptr<ClapInstance>& instance, bool activated);

// Width or height for "clap.gui" set_size: float to unsigned (negative and
// NaN 0, saturating), at least 1.
std::uint32_t clap_gui_extent(float value) noexcept;

// A VST3 editor: the plug-in loaded (0 inputs for an instrument's plug-in
// instrument, else 2), the record restored, its "editor" view attached to a
// child window of the X11 parent at the panel rectangle.
core::Result<PluginEditorSession> open_vst3_editor(const model::PluginDescriptor& descriptor,
                                                   const model::HostedPlugin& record, const PluginEditorTarget& target,
                                                   const EditorParentWindow& parent, EditorPanelRect rect);

}  // namespace quorindel::plugins::detail
