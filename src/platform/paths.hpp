#pragma once
// Paths as text, and paths compared component by component.
//
// Text: paths travel through JSON files as UTF-8. On Linux a path is a byte
// string, so converting to text fails for names that are not valid UTF-8
// (a Latin-1 "caf\xE9.wav"); such a path cannot be stored.
//
// Components: "a//b", "a/b/" and "a/./b" name the same path as "a/b" — doubled
// separators, a trailing separator and "." after the first component are not
// components. A leading "." is kept ("./a" differs from "a"), letter case
// matters ("A/b" differs from "a/b"), and ".." is never folded away. Each
// component is ordered by its bytes, unsigned, so
//   path_less("a/x.wav", "a-b/x.wav") is true   (component "a" < "a-b")
// although the plain strings order the other way ('/' > '-').
//
// [SECTION] text
// [SECTION] components

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorindel::platform {

// [SECTION] text --------------------------------------------------------------

// The path spelled by UTF-8 text. On Linux the bytes are taken as they are.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text, or nullopt when its bytes are not valid UTF-8.
// path_to_utf8(path_from_utf8(t)) == t for every valid UTF-8 text t.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);

// The path as text for messages, and for interfaces that take a path as
// `char` text: its bytes as they are on Linux, UTF-8 on Windows (a name that
// is not valid UTF-16 gets U+FFFD in its place). Never use path.string() for
// these: on Windows it converts through the ANSI code page.
std::string path_text(const std::filesystem::path& path);

// [SECTION] components --------------------------------------------------------

// True when both paths have the same components (see the header comment).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Strict weak order: lexicographic over components, each compared by bytes.
// A path sorts before every longer path that starts with its components.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

// Function object form of path_less for std::sort and ordered containers.
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return path_less(a, b);
  }
};

}  // namespace quorindel::platform
