#pragma once
// What the mixer and Plugin Manager hosts hand to the rest of the frame while
// the shell's own plug-in request queues are still to come.
//
// SEAM: `pending_unload` and `open_requests` stand in for the shell's
// pending_unload confirmation and the first list of plugin_request_queues;
// `close_all_editors` for PluginEditorManager::close_all. When those land,
// the hosts (mixer_host.cpp) fill them instead and this struct goes.

#include <functional>
#include <optional>
#include <vector>

#include "ui/panels/editor_target_seam.hpp"
#include "ui/panels/plugin_slots.hpp"

namespace quorindel::ui::shell {

struct MixerHostSeams {
  // The one unload waiting for the user's confirmation (the first request of
  // a frame while none waits; later ones are dropped).
  std::optional<panels::PluginUnloadRequest> pending_unload;
  // Editor open requests, in click order, for the plug-in window step.
  std::vector<panels::EditorTarget> open_requests;
  // Closes every plug-in editor before plug-ins are rebuilt; empty: none open.
  std::function<void()> close_all_editors;
};

}  // namespace quorindel::ui::shell
