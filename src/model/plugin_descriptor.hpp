#pragma once
// PluginDescriptor: the catalogue record of one VST3 or CLAP plug-in file (or
// bundle folder), identified by its canonical path.
//
// The folder scan (plugins/plugin_scan.hpp) knows only a plug-in's path, so a
// scanned descriptor carries its path and file stem and fixed defaults:
//
//   PluginDescriptor d;                      // as the scan builds it:
//   d.id = d.path = "/home/u/.clap/Surge XT.clap";
//   d.name = "Surge XT";                     // vendor "Unknown", Both, 2 in / 2 out
//   d.tags = {"CLAP"};
//   display_name(d) == "Unknown - Surge XT"
//
// Slot records (model/hosted_plugin.hpp) refer to a descriptor by `id`, compared
// as plain text, byte for byte. The catalogue file plugin_cache.json
// (plugins/catalogue.hpp) keeps these records in field order; the generic JSON
// value below keeps its keys sorted like every other record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace quorindel::model {

// What a plug-in can be used as; the loading panels consult it when they offer
// the effect and instrument roles. JSON: "Instrument", "Effect", "Both".
enum class PluginCategory : std::uint8_t { Instrument = 0, Effect = 1, Both = 2 };

struct PluginDescriptor {
  std::string id;                          // canonical path as text; unique in a scanned catalogue
  std::string name;                        // shown to the user; the scan uses the file stem
  std::string vendor;                      // maker, may be empty; the scan writes "Unknown"
  std::string path;                        // where the loaders load from; the scan writes `id`
  PluginCategory category = PluginCategory::Both;
  std::uint32_t audio_inputs = 2;          // audio input channels
  std::uint32_t audio_outputs = 2;         // audio output channels
  bool supports_midi_input = true;         // accepts notes
  std::optional<std::string> version;      // plug-in version, when known
  std::vector<std::string> tags;           // format tags: "VST3" or "CLAP"
  std::optional<std::string> clap_plugin_id;  // plug-in of a CLAP factory; absent = the first

  bool operator==(const PluginDescriptor&) const = default;
};

// `vendor` + " - " + `name` when the vendor is not empty, else `name`.
std::string display_name(const PluginDescriptor& d);

// True when `tags` holds "CLAP" or `path` ends in ".clap"; every other
// descriptor is loaded as VST3.
bool is_clap(const PluginDescriptor& d);

// The record's field names in declaration order (also the key order of the
// catalogue file).
inline constexpr std::array<std::string_view, 11> kPluginDescriptorFields{
    "id",   "name",   "vendor", "path",    "category",      "audio_inputs",
    "audio_outputs", "supports_midi_input", "version", "tags", "clap_plugin_id"};

// JSON value: keys sorted; `version` and `clap_plugin_id` may be missing or
// null on reading, every other key is required with its own JSON type.
core::Json to_json_value(const PluginDescriptor& d);
void from_json_value(const core::Json& v, PluginDescriptor& d);

core::Json to_json_value(PluginCategory c);
void from_json_value(const core::Json& v, PluginCategory& c);

}  // namespace quorindel::model
