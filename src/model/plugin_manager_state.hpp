#pragma once
// PluginManagerState: the plug-in manager's part of the document — the
// catalogue, the blacklist, the folders the user added and two hosting
// switches.
//
// Only the catalogue outlives the process (through plugin_cache.json, see
// plugins/catalogue.hpp); the rest is in no project or settings file, so every
// start begins with these defaults. Read and changed under the document lock.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/plugin_descriptor.hpp"

namespace quorindel::model {

struct PluginManagerState {
  // The catalogue, in the order the scan sorted it (or the cache file held it).
  std::vector<PluginDescriptor> descriptors;
  // Descriptor ids the scan leaves out, compared byte for byte. The manager
  // panel's "Blacklist" button appends without a duplicate test.
  std::vector<std::string> blacklist;
  // Favourite plug-ins; kept for the manager panel, nothing else reads it.
  std::vector<std::string> favorites;
  // Folders the user added, scanned after the default folders.
  std::vector<std::filesystem::path> custom_folders;
  // A slot without a preference of its own opens the native editor (true) or
  // the parameter view (false).
  bool prefer_native_editor_default = true;
  // Run the probe child process on a plug-in before loading it in-process.
  bool use_subprocess_probe = true;
  // Raised by mark_catalogue_changed whenever `descriptors` is replaced or
  // edited; copies of the catalogue compare it with the value they were taken
  // at. 0 only for a state whose catalogue was never changed.
  std::uint64_t catalogue_revision = 0;

  bool operator==(const PluginManagerState&) const = default;
};

// Records a change of `state.descriptors`: the revision becomes a value no
// catalogue of this process had before (a process-wide counter), so even a
// document swapped in whole (undo, project open) never repeats a revision a
// cached copy was taken at. Call after every change of the catalogue.
void mark_catalogue_changed(PluginManagerState& state) noexcept;

}  // namespace quorindel::model
