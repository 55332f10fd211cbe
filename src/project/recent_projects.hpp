#pragma once
// The recent-projects list: recent_projects.json in the application data
// folder, a JSON array of at most 10 project paths, most recent first.
//
// File layout, byte for byte: each path exactly as it was pushed (not made
// absolute, not canonicalised), two-space indent, no line break at the end:
//   [
//     "/home/ana/song.quorindel",
//     "demo.quorindel"
//   ]
// and "[]" for an empty list.
//
// Both operations are silent. Reading falls back to an empty list for a
// missing or unreadable file, invalid UTF-8, invalid JSON, a value that is
// not an array or an element that is not a text; a failed update leaves the
// previous file (or none). Nothing is cached: every call reads the file.
// The list is written through platform::write_file_atomic.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorindel::project {

inline constexpr std::size_t kMaxRecentProjects = 10;

// The stored paths in file order; neither checked for existence,
// de-duplicated nor cut to kMaxRecentProjects.
std::vector<std::filesystem::path> load_recent_projects();

// Moves `path` to the front of the stored list — removing every entry that is
// the same path component by component (platform::same_path: "a//b" is "a/b",
// "A/b" is not) — keeps the first kMaxRecentProjects entries, creates the
// application data folder when missing and rewrites the file. When any path
// of the new list is not valid UTF-8 the file is left as it was.
void push_recent(const std::filesystem::path& path);

// The list held by a file's text (the reading rules above).
std::vector<std::filesystem::path> parse_recent_projects(std::string_view text);

// The file text for a list; nullopt when a path is not valid UTF-8.
std::optional<std::string> format_recent_projects(std::span<const std::filesystem::path> paths);

}  // namespace quorindel::project
