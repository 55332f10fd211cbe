#pragma once
// The plug-in catalogue on disk and its rescan.
//
// plugin_cache.json sits beside the executable. It holds the whole catalogue
// as one JSON array of descriptor objects, keys in field order (not sorted),
// two-space indentation, null for absent texts, "[]" for empty lists and no
// line break at the end:
//   [
//     {
//       "id": "/p/Foo.clap",
//       "name": "Foo",
//       ...
//       "version": null,
//       "tags": [
//         "CLAP"
//       ],
//       "clap_plugin_id": null
//     }
//   ]
// Reading is strict: one bad record, a repeated key or trailing text and the
// whole file is refused (the catalogue then starts empty). A good file is
// taken as stored — no sorting, no de-duplication.
//
// Everything here runs on the UI thread, the rescan while the manager panel
// holds the document lock; the start-up read before the other threads exist.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin_descriptor.hpp"
#include "model/plugin_manager_state.hpp"
#include "plugins/probe.hpp"

namespace quorindel::plugins {

inline constexpr std::string_view kPluginCacheFileName = "plugin_cache.json";

// The cache file's exact text for this catalogue ("[]" when empty).
std::string format_plugin_cache(std::span<const model::PluginDescriptor> catalogue);

// Writes the cache file (replacing it whole); failures are ignored.
void save_cache(const std::filesystem::path& file, std::span<const model::PluginDescriptor> catalogue);

// The catalogue the file holds, or nullopt when it cannot be read or is not a
// valid cache in every record.
std::optional<std::vector<model::PluginDescriptor>> load_cache(const std::filesystem::path& file);

// Start-up: reads plugin_cache.json in `executable_dir` into the (empty)
// catalogue and prints "Loaded {n} plugins from cache" on standard output.
// Without a folder, or when the file does not read, leaves the catalogue
// alone, prints nothing and returns false.
bool load_catalogue_from_cache(model::PluginManagerState& state,
                               const std::optional<std::filesystem::path>& executable_dir);
// The same beside this process's executable (platform::executable_dir()).
bool load_catalogue_from_cache(model::PluginManagerState& state);

// "Scan / Rescan": scans `default_roots` followed by the custom folders,
// replaces the catalogue (also with an empty one) and, when `executable_dir`
// is known, rewrites plugin_cache.json there. With `describe`, every file
// found is read by the describe child that program runs
// (plugin_describe.hpp): one entry per class or plug-in with its own name,
// vendor and role; blacklisted ids are dropped again after that.
void rescan_catalogue(model::PluginManagerState& state,
                      std::span<const std::filesystem::path> default_roots,
                      const std::optional<std::filesystem::path>& executable_dir,
                      const std::optional<ProbeOptions>& describe = std::nullopt);
// The same with default_plugin_paths() and platform::executable_dir(), each
// file described by this program's own child.
void rescan_catalogue(model::PluginManagerState& state);

// "Add Scan Folder...": appends the folder the user picked (no duplicate
// test); it is scanned from the next rescan on and forgotten at exit.
void add_scan_folder(model::PluginManagerState& state, const std::filesystem::path& picked);

}  // namespace quorindel::plugins
