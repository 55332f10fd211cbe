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
// RackHostHooks are the parts other panels supply (plug-in loading, the
// preset reader, Edit Scale, bounce and unfreeze jobs); a missing hook leaves
// that request undone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "ui/panels/instrument_rack.hpp"

namespace quorindel::ui::shell {

// The outcome of one plug-in load: the status text and whether a slot was
// attached to the document.
struct RackPluginLoadResult {
  std::string message;
  bool changed = false;
};

// The outcome of one preset load into an instrument.
struct RackPresetLoadResult {
  std::string message;      // "Loaded preset {}", or the reader's failure text
  bool channel_changed = false;
  bool chain_changed = false;  // tuning or effect chain replaced
};

struct RackHostHooks {
  // Builds the slot record (document unlocked) and attaches it under a short
  // lock, finding the target again by id.
  std::function<RackPluginLoadResult(const panels::StripPluginLoad& load)> load_plugin;
  // Reads a preset file (document unlocked) and applies it to the instrument
  // with this id under a short lock.
  std::function<RackPresetLoadResult(const std::filesystem::path& path, std::uint64_t instrument_id)> load_preset;
  // Opens the Edit Scale window for the instrument at this position.
  std::function<void(std::size_t position)> edit_scale;
  // Starts a bounce (freeze false) or freeze (true) of the instrument at this position.
  std::function<void(std::size_t position, bool freeze)> bounce;
  // Unfreezes the instrument at this position.
  std::function<void(std::size_t position)> unfreeze;
};

}  // namespace quorindel::ui::shell
