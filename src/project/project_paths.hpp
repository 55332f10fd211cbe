#pragma once
// Which files count as projects, and the name a saved project gets.
//
// The extension of a path is the text after the last '.' of its final
// component (trailing separators and "." components are not components;
// "..", a root or an empty path have no final component):
//   "song.quorindel" -> "quorindel"   "archive.tar.txt" -> "txt"
//   "song"  -> none                   ".quorindel" -> none (only dot is first)
//   "song." -> "" (empty)             "dir.v2/song" -> none
//
//   is_project_file("SONG.QUORINDEL")        -> true
//   is_project_file("a.Json")                -> true
//   is_project_file(".json")                 -> false
//   normalize_project_path("song")           -> "song.quorindel"
//   normalize_project_path("archive.tar.txt")-> "archive.tar.quorindel"
//   normalize_project_path("song.wav")       -> "song.wav" (kept)

#include <filesystem>
#include <string_view>

namespace quorindel::project {

// The extension the program writes, and the other one it accepts on opening.
inline constexpr std::string_view kProjectExtension = "quorindel";
inline constexpr std::string_view kJsonProjectExtension = "json";

// True when the path's extension is valid Unicode and equals "quorindel" or
// "json", ASCII letters compared without regard to case. False for a missing,
// empty or non-Unicode extension.
bool is_project_file(const std::filesystem::path& path);

// The path a project is saved under:
//   - no extension: ".quorindel" is appended to the final component;
//   - an empty extension (name ends in "."), a non-Unicode one, or "txt" in
//     any ASCII case: the extension is replaced by "quorindel";
//   - anything else (".quorindel", ".json", ".wav", ...): returned unchanged.
// Trailing separators after the final component are dropped when the name
// changes ("dir/song/" -> "dir/song.quorindel"); a path without a final
// component ("", "/", "..") is returned unchanged.
std::filesystem::path normalize_project_path(std::filesystem::path path);

}  // namespace quorindel::project
