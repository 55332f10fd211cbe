#pragma once
// The Plugin Manager panel: the catalogue with its scan row, blacklist and
// load buttons, each row draggable onto channel drop zones.
//
//   PluginManagerPanelState panel;   // lives as long as the window
//   bool plugins_changed = false;
//   draw_plugin_manager_panel(panel, &document, plugins_changed, hooks);
//   if (plugins_changed) reload(0x0C);
//
// The panel locks the document only to copy what it shows and to write a
// change back; the folder dialog and plug-in loads run unlocked, and
// "Scan / Rescan" runs on a thread of its own (catalogue_scan.hpp): while it
// runs the row shows "Scanning… {done}/{count}" and a "Cancel" button, the
// catalogue stays as it was and the window keeps drawing; a finished scan
// swaps its catalogue in (and rewrites plugin_cache.json), a cancelled one
// leaves the previous catalogue. Files the describe child could not read
// are listed under the row until the next scan.
// "Load as Effect" goes to the selected instrument's inserts, or to the
// master inserts without a selection; "Load as Instrument" replaces the
// selected instrument's generator and does nothing without a selection.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/plugin_manager_state.hpp"
#include "plugins/catalogue_scan.hpp"
#include "plugins/probe.hpp"
#include "ui/panels/shared_document.hpp"

namespace quorindel::ui::panels {

struct PluginManagerHooks {
  // Runs on the scan thread in place of the folder scan and describe, on a
  // copy of the manager state whose descriptors are then swapped in (no
  // cache is written). Empty: the real scan below.
  std::function<void(model::PluginManagerState&)> rescan;
  // The default folders of the scan; none: plugins::default_plugin_paths().
  std::optional<std::vector<std::filesystem::path>> default_roots;
  // Where plugin_cache.json is rewritten; none: beside the executable.
  std::optional<std::filesystem::path> cache_folder;
  // "Add Scan Folder...": the native folder dialog; empty: the button does nothing.
  std::function<std::optional<std::filesystem::path>()> pick_folder;
  // How the describe children of a scan and the load buttons start plug-ins.
  plugins::ProbeOptions probe;
};

// What the panel keeps between frames.
struct PluginManagerPanelState {
  std::unique_ptr<plugins::CatalogueScanJob> scan;                   // the running scan
  std::vector<std::unique_ptr<plugins::CatalogueScanJob>> stopping;  // cancelled, their child being killed
  std::vector<plugins::DescribeFailure> failures;                     // of the last finished scan
  std::optional<std::filesystem::path> cache_folder;                  // of the running scan

  bool scanning() const noexcept { return scan != nullptr; }
};

void draw_plugin_manager_panel(PluginManagerPanelState& panel, const SharedSequencerState* document,
                               bool& plugins_changed, const PluginManagerHooks& hooks = {});

// Swaps a finished scan's catalogue into the document (and rewrites the
// cache, unlocked) and forgets cancelled scans whose thread has ended. The
// panel calls it every frame it draws; the shell calls it every frame so a
// scan ends also while the panel is hidden. True when it swapped one in.
bool finish_plugin_scan(PluginManagerPanelState& panel, const SharedSequencerState& document);

}  // namespace quorindel::ui::panels
