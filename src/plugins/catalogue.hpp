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
// The start-up read runs before the other threads exist. A rescan's work
// (scan_catalogue) touches no document: the Plugin Manager runs it on a
// thread of its own (catalogue_scan.hpp) and swaps the result in
// (apply_catalogue_scan) on the UI thread; rescan_catalogue does both in
// the calling thread.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin_descriptor.hpp"
#include "model/plugin_manager_state.hpp"
#include "plugins/plugin_describe.hpp"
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

// What a rescan found.
struct CatalogueScanOutcome {
  std::vector<model::PluginDescriptor> descriptors;  // the new catalogue
  std::vector<DescribeFailure> failures;            // files the describe child could not read
  bool cancelled = false;                           // stopped early: not to be used
};

// A rescan's work, without touching any manager state: the folder scan of
// `roots` without the blacklisted ids and, with `describe`, every file read
// by the describe child, a file whose child fails keeping its entries of
// `previous` (describe_catalogue); blacklisted ids are dropped again after
// that. With `progress`, reports the file count and the files done, and
// stops when its cancel flag is set (the running child is killed).
CatalogueScanOutcome scan_catalogue(std::span<const std::filesystem::path> roots,
                                    std::span<const std::string> blacklist,
                                    std::span<const model::PluginDescriptor> previous,
                                    const std::optional<ProbeOptions>& describe,
                                    DescribeProgress* progress = nullptr);

// Swaps a finished scan's catalogue in: the descriptors (without ids the
// blacklist gained meanwhile) replace the catalogue, which is marked
// changed. Writes nothing.
void apply_catalogue_scan(model::PluginManagerState& state, std::vector<model::PluginDescriptor> descriptors);

// The rescan's roots: `default_roots` followed by the custom folders.
std::vector<std::filesystem::path> rescan_roots(const model::PluginManagerState& state,
                                                std::span<const std::filesystem::path> default_roots);

// "Scan / Rescan" in the calling thread: scans `default_roots` followed by the custom folders,
// replaces the catalogue (also with an empty one) and, when `executable_dir`
// is known, rewrites plugin_cache.json there. With `describe`, every file
// found is read by the describe child that program runs
// (plugin_describe.hpp): one entry per class or plug-in with its own name,
// vendor and role; a file it cannot read keeps its entries of the catalogue
// being replaced; blacklisted ids are dropped again after that.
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
