/*
 * Moves the plug-in catalogue between the scanned folders, the manager state and a JSON cache
 * file. A rescan gathers roots, scans, applies and saves: scan_catalogue works on its arguments
 * and returns an outcome, and apply_catalogue_scan puts the descriptors into the state. At
 * start-up load_catalogue_from_cache fills the state from the file instead. Both ways in mark the
 * catalogue changed after the descriptors are replaced.
 */
#include "plugins/catalogue.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/json_record.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "plugins/plugin_describe.hpp"
#include "plugins/plugin_scan.hpp"

namespace quorindel::plugins {

namespace fs = std::filesystem;

namespace {

// Settings and caches never nest deeper than this.
constexpr core::JsonParseOptions kParseOptions{.max_depth = 128};

// An absent text becomes null while a present but empty one stays "", so the file keeps the two
// apart.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// One descriptor with its keys in field order.
nlohmann::ordered_json cache_record(const model::PluginDescriptor& d) {
  // Made an array explicitly: a default-constructed JSON value is null, so a descriptor without
  // tags would be written as null instead of [].
  nlohmann::ordered_json tags = nlohmann::ordered_json::array();
  for (const auto& tag : d.tags) tags.push_back(tag);
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the sequence of these assignments is the key order in
  // the file.
  o["id"] = d.id;
  o["name"] = d.name;
  o["vendor"] = d.vendor;
  o["path"] = d.path;
  // Takes the category's spelling from core::write_json, so no second table of names is kept here;
  // get throws if that value is not a JSON string.
  o["category"] = core::write_json(d.category).get<std::string>();
  o["audio_inputs"] = d.audio_inputs;
  o["audio_outputs"] = d.audio_outputs;
  o["supports_midi_input"] = d.supports_midi_input;
  o["version"] = optional_text(d.version);
  o["tags"] = std::move(tags);
  o["clap_plugin_id"] = optional_text(d.clap_plugin_id);
  return o;
}

}  // namespace

std::string format_plugin_cache(std::span<const model::PluginDescriptor> catalogue) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& d : catalogue) all.push_back(cache_record(d));
  // Texts that are not UTF-8 cannot come from the scan (ids are converted
  // lossily) nor from a cache that read; replace rather than throw anyway.
  return all.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

void save_cache(const fs::path& file, std::span<const model::PluginDescriptor> catalogue) {
  // Failures are ignored: the catalogue in memory stays valid, and the next
  // start simply begins with the previous cache.
  static_cast<void>(platform::write_file_atomic(file, format_plugin_cache(catalogue)));
}

// An unreadable file, a top-level value that is not an array and a JsonError all give nullopt. A
// file holding [] is a success with an empty vector, so callers must test the optional, not the
// size.
std::optional<std::vector<model::PluginDescriptor>> load_cache(const fs::path& file) {
  const auto text = platform::read_file(file);
  if (!text) return std::nullopt;
  try {
    const core::Json value = core::parse_json(*text, kParseOptions);
    if (!value.is_array()) return std::nullopt;
    return core::read_json<std::vector<model::PluginDescriptor>>(value);
  } catch (const core::JsonError&) {
    return std::nullopt;
  }
}

bool load_catalogue_from_cache(model::PluginManagerState& state,
                               const std::optional<fs::path>& executable_dir) {
  if (!executable_dir) return false;
  auto catalogue = load_cache(*executable_dir / kPluginCacheFileName);
  if (!catalogue) return false;
  // The state is first touched here, after the whole file has been read and converted, so a
  // refused file cannot leave half a catalogue behind.
  state.descriptors = std::move(*catalogue);
  model::mark_catalogue_changed(state);
  const std::string line = fmt::format("Loaded {} plugins from cache\n", state.descriptors.size());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return true;
}

namespace {

// Removes exact, case-sensitive id matches and keeps the order of the rest: ids a, b, c with
// blacklist b, x leave a, c.
void drop_blacklisted(std::vector<model::PluginDescriptor>& descriptors, std::span<const std::string> blacklist) {
  std::erase_if(descriptors, [&](const model::PluginDescriptor& d) {
    return std::find(blacklist.begin(), blacklist.end(), d.id) != blacklist.end();
  });
}

}  // namespace

CatalogueScanOutcome scan_catalogue(std::span<const fs::path> roots, std::span<const std::string> blacklist,
                                    std::span<const model::PluginDescriptor> previous,
                                    const std::optional<ProbeOptions>& describe, DescribeProgress* progress) {
  CatalogueScanOutcome out;
  std::vector<model::PluginDescriptor> files = scan_plugins(roots, blacklist);
  if (!describe) {
    if (progress != nullptr) {
      // Without describing, the folder walk is all the work, so both numbers are set together and
      // 7 files show as 7 of 7. The release store of `done` comes last: a reader that loads this
      // value with acquire then also sees the count.
      progress->count.store(files.size(), std::memory_order_relaxed);
      progress->done.store(files.size(), std::memory_order_release);
      out.cancelled = progress->cancel.load(std::memory_order_acquire);
    }
    out.descriptors = std::move(files);
    return out;
  }
  DescribedCatalogue described = describe_catalogue(std::move(files), previous, *describe, progress);
  out.descriptors = std::move(described.descriptors);
  out.failures = std::move(described.failures);
  out.cancelled = described.cancelled;
  // The folder scan could only filter the ids it produced itself. Describing can turn one file
  // into several entries with ids of their own, which can be matched only now.
  drop_blacklisted(out.descriptors, blacklist);
  return out;
}

void apply_catalogue_scan(model::PluginManagerState& state, std::vector<model::PluginDescriptor> descriptors) {
  drop_blacklisted(descriptors, state.blacklist);
  state.descriptors = std::move(descriptors);
  model::mark_catalogue_changed(state);
}

// Duplicates are kept: a custom folder that is also a default root is listed twice.
std::vector<fs::path> rescan_roots(const model::PluginManagerState& state, std::span<const fs::path> default_roots) {
  std::vector<fs::path> roots(default_roots.begin(), default_roots.end());
  roots.insert(roots.end(), state.custom_folders.begin(), state.custom_folders.end());
  return roots;
}

void rescan_catalogue(model::PluginManagerState& state, std::span<const fs::path> default_roots,
                      const std::optional<fs::path>& executable_dir, const std::optional<ProbeOptions>& describe) {
  // The scan views state.descriptors as `previous` and state.blacklist without copying them here,
  // so the state must not change until it returns; the swap follows afterwards.
  CatalogueScanOutcome scanned =
      scan_catalogue(rescan_roots(state, default_roots), state.blacklist, state.descriptors, describe);
  apply_catalogue_scan(state, std::move(scanned.descriptors));
  // Saves from the state, because the scan's vector has been moved away and the blacklist filter
  // applied on the way in.
  if (executable_dir) save_cache(*executable_dir / kPluginCacheFileName, state.descriptors);
}

bool load_catalogue_from_cache(model::PluginManagerState& state) {
  return load_catalogue_from_cache(state, platform::executable_dir());
}

void rescan_catalogue(model::PluginManagerState& state) {
  // ProbeOptions{} makes the optional engaged, which turns describing on; the longer overload
  // leaves it off by default.
  rescan_catalogue(state, default_plugin_paths(), platform::executable_dir(), ProbeOptions{});
}

void add_scan_folder(model::PluginManagerState& state, const fs::path& picked) {
  state.custom_folders.push_back(picked);
}

}  // namespace quorindel::plugins
