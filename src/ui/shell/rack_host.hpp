#pragma once
// The Instrument Rack in the frame: what the application object hands the
// rack panel (rack_panel.hpp), the work it does once the document is
// released (plug-in loads, preset dialogs), and the application of the
// panel's results in their fixed order:
//   unload requests, apply requests, the undo checkpoint, channel pushes,
//   one plug-in reload (closing open plug-in editors) or an instrument reload,
//   the last message, the scale request, bounces and freezes, unfreezes.
// Reloads go through the reload coalescer, so a drag sends at most one per
// 100 ms per scope and its last value always lands.
//
// The strips' plug-in widgets and the selected instrument's insert rows are
// installed by the application object (install_rack_panel_hooks): the quick
// load "⊕" and the "Drop plugin" zone give loads carried out after the panel,
// the insert rows ask for a plug-in reload only when the chain must be
// rebuilt (a live parameter slider does not), and their unload clicks become
// the one "Unload plugin?" confirmation (draw_plugin_slots).
//
// RackHostHooks are the parts other panels supply (plug-in loading, Edit
// Scale, bounce and unfreeze jobs); a missing hook leaves that request undone.
// Presets: dialogs first, with the document released; a save is written
// here, a load goes through load_preset_into_instrument (side_panels.hpp),
// the road the asset browser's "Load" shares: the file read unlocked, an
// undo checkpoint, then applied under a short lock to the instrument found
// by id.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/panels/instrument_rack.hpp"
#include "ui/panels/plugin_slots.hpp"

namespace quorindel::ui::shell {

// The outcome of one plug-in load: the status text and whether a slot was
// attached to the document.
struct RackPluginLoadResult {
  std::string message;
  bool changed = false;
};

struct RackHostHooks {
  // Builds the slot record (document unlocked) and attaches it under a short
  // lock, finding the target again by id.
  std::function<RackPluginLoadResult(const panels::StripPluginLoad& load)> load_plugin;
  // Opens the Edit Scale window for the instrument at this position.
  std::function<void(std::size_t position)> edit_scale;
  // Starts a bounce (freeze false) or freeze (true) of the instrument at this position.
  std::function<void(std::size_t position, bool freeze)> bounce;
  // Unfreezes the instrument at this position.
  std::function<void(std::size_t position)> unfreeze;
};

}  // namespace quorindel::ui::shell
