#pragma once
// Compatibility lists: a few known plug-ins get special treatment, recognised
// by lower-case name patterns matched against a descriptor's match text
// (name, path and id run together with single spaces).
//
//   - kParameterPanelPatterns: a new slot record gets prefer_native_editor =
//     false, and the editor manager opens the parameter view instead of the
//     native editor even where the native editor is preferred.
//   - kDeferredSnapshotPatterns: a new slot record is created without loading
//     the plug-in (empty state and parameters); the parameters are read later,
//     when the parameter view finds the record without any.
//
// Matching is ASCII-case-insensitive substring search over the whole match
// text, so a plug-in named "Vitalizer", or one inside a folder "VITAL Audio",
// matches "vital":
//   path_matches_any("/p/KONTAKT 7.vst3", kDeferredSnapshotPatterns) == true

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "model/plugin_descriptor.hpp"

namespace quorindel::plugins {

// Plug-ins that are more stable in the host's parameter view.
inline constexpr std::array<std::string_view, 4> kParameterPanelPatterns{
    "serum2", "serum 2", "serum2.vst3", "xfer_serum2"};

// Plug-ins whose first parameter reading is deferred.
inline constexpr std::array<std::string_view, 7> kDeferredSnapshotPatterns{
    "serum", "kontakt", "omnisphere", "sylenth", "massive", "pigments", "vital"};

// Letters A-Z become a-z; every other byte (all of non-ASCII text) is kept.
std::string ascii_lowercase(std::string_view text);

// True when any pattern, lower-cased the same way, occurs in the lower-cased
// text. An empty pattern occurs in every text; an empty list matches nothing.
bool path_matches_any(std::string_view text, std::span<const std::string_view> patterns);

// name + " " + path + " " + id.
std::string descriptor_match_text(const model::PluginDescriptor& d);

bool descriptor_prefers_parameter_panel(const model::PluginDescriptor& d);
bool descriptor_defer_initial_snapshot(const model::PluginDescriptor& d);

}  // namespace quorindel::plugins
