/*
 * Converts the recent-projects list between JSON text and paths, and keeps it in one file. A push
 * reads the file afresh, edits the list in memory and writes it back whole, so no list is held
 * between calls. Text that does not parse reads as an empty list, and a push that throws is
 * dropped.
 */
#include "project/recent_projects.hpp"

#include <algorithm>
#include <exception>

#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "core/utf8.hpp"
#include "platform/app_data.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "project/app_data_files.hpp"

namespace quorindel::project {

namespace fs = std::filesystem;

std::vector<fs::path> parse_recent_projects(std::string_view text) {
  if (!core::is_valid_utf8(text)) return {};
  try {
    // An array of texts needs one level; deeper nesting is refused early.
    const core::Json value = core::parse_json(text, core::JsonParseOptions{.max_depth = 2});
    if (!value.is_array()) return {};
    std::vector<fs::path> paths;
    paths.reserve(value.size());
    for (const core::Json& element : value) {
      // One element that is not a text discards the whole list, including the paths already read.
      if (!element.is_string()) return {};
      paths.push_back(platform::path_from_utf8(element.get_ref<const std::string&>()));
    }
    return paths;
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::string> format_recent_projects(std::span<const fs::path> paths) {
  core::Json array = core::Json::array();
  for (const fs::path& path : paths) {
    auto text = platform::path_to_utf8(path);
    if (!text) return std::nullopt;
    array.push_back(std::move(*text));
  }
  return core::dump_pretty_exact(array);
}

std::vector<fs::path> load_recent_projects() {
  const auto bytes = platform::read_file(recent_projects_path());
  if (!bytes) return {};
  return parse_recent_projects(*bytes);
}

void push_recent(const fs::path& path) {
  try {
    std::vector<fs::path> list = load_recent_projects();
    // Old entries go before the insert, so the path ends up in the list once, spelled as just
    // pushed.
    std::erase_if(list, [&](const fs::path& entry) { return platform::same_path(entry, path); });
    list.insert(list.begin(), path);
    // A full list of 10 that lacked the path has 11 entries here and loses the last one.
    if (list.size() > kMaxRecentProjects) list.resize(kMaxRecentProjects);
    (void)platform::ensure_app_data_dirs();
    const auto text = format_recent_projects(list);
    if (!text) return;
    (void)platform::write_file_atomic(recent_projects_path(), *text);
  } catch (const std::exception&) {
    // The list is a convenience: an update that cannot be made is dropped.
  }
}

}  // namespace quorindel::project
