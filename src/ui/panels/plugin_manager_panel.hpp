#pragma once
// The Plugin Manager panel: the catalogue with its scan row, blacklist and
// load buttons, each row draggable onto channel drop zones.
//
//   bool plugins_changed = false;
//   draw_plugin_manager_panel(&document, plugins_changed, hooks);
//   if (plugins_changed) reload(0x0C);
//
// The panel locks the document only to copy what it shows and to write a
// change back; scans, the folder dialog and plug-in loads run unlocked.
// "Load as Effect" goes to the selected instrument's inserts, or to the
// master inserts without a selection; "Load as Instrument" replaces the
// selected instrument's generator and does nothing without a selection.

#include <filesystem>
#include <functional>
#include <optional>

#include "model/plugin_manager_state.hpp"
#include "plugins/probe.hpp"
#include "ui/panels/shared_document.hpp"

namespace quorindel::ui::panels {

struct PluginManagerHooks {
  // "Scan / Rescan" on a copy of the manager state; empty: plugins::rescan_catalogue.
  std::function<void(model::PluginManagerState&)> rescan;
  // "Add Scan Folder...": the native folder dialog; empty: the button does nothing.
  std::function<std::optional<std::filesystem::path>()> pick_folder;
  // How the load buttons start plug-ins for their parameter snapshot.
  plugins::ProbeOptions probe;
};

void draw_plugin_manager_panel(const SharedSequencerState* document, bool& plugins_changed,
                               const PluginManagerHooks& hooks = {});

}  // namespace quorindel::ui::panels
