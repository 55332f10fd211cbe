/*
 * Recognises plug-ins by joining a descriptor's fields into one text and searching it, with ASCII
 * case folded, for the patterns of a list.
 */
#include "plugins/compat.hpp"

namespace quorindel::plugins {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool path_matches_any(std::string_view text, std::span<const std::string_view> patterns) {
  const std::string haystack = ascii_lowercase(text);
  for (const std::string_view pattern : patterns) {
    if (haystack.find(ascii_lowercase(pattern)) != std::string::npos) return true;
  }
  return false;
}

std::string descriptor_match_text(const model::PluginDescriptor& d) {
  std::string text;
  // The 2 is for the two separating spaces.
  text.reserve(d.name.size() + d.path.size() + d.id.size() + 2);
  text += d.name;
  text += ' ';
  text += d.path;
  text += ' ';
  text += d.id;
  return text;
}

bool descriptor_prefers_parameter_panel(const model::PluginDescriptor& d) {
  // Each pattern in this list contains "serum", so a plug-in matched here, such as "Serum 2", also
  // matches kDeferredSnapshotPatterns.
  return path_matches_any(descriptor_match_text(d), kParameterPanelPatterns);
}

bool descriptor_defer_initial_snapshot(const model::PluginDescriptor& d) {
  return path_matches_any(descriptor_match_text(d), kDeferredSnapshotPatterns);
}

}  // namespace quorindel::plugins
