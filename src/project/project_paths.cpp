/*
 * Decides whether a path names a project and which name a project is saved under. Both entry
 * points first split the native string into offsets of the final component and its last dot, then
 * test the extension after that dot. The work is on text alone and never touches the disk.
 */
#include "project/project_paths.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include "core/utf8.hpp"

namespace quorindel::project {

namespace {

using PathString = std::filesystem::path::string_type;
using PathChar = std::filesystem::path::value_type;
using PathView = std::basic_string_view<PathChar>;

bool is_separator(PathChar c) noexcept {
#ifdef _WIN32
  return c == L'/' || c == L'\\';
#else
  return c == '/';
#endif
}

// Where the final component and its extension lie inside the native string.
struct NameParts {
  std::size_t name_begin = 0;
  std::size_t name_end = 0;
  // Position of the dot before the extension; nullopt when there is none.
  std::optional<std::size_t> dot;
};

// Returns offsets into the whole string, not into the component. For "a/song.txt/." the first pass
// finds "." and moves the end back to 11; the second drops the separator and gives name_begin 2,
// name_end 10 and dot 6.
std::optional<NameParts> split_final_component(const PathString& s) {
  std::size_t end = s.size();
  while (true) {
    while (end > 0 && is_separator(s[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t begin = end;
    while (begin > 0 && !is_separator(s[begin - 1])) --begin;
    const PathView name(s.data() + begin, end - begin);
    if (name.size() == 1 && name[0] == PathChar('.')) {
      if (begin == 0) return std::nullopt;  // "." alone names nothing
      end = begin;                          // "dir/." is "dir"
      continue;
    }
    // Without this, the second dot would count as an empty extension and normalising would turn
    // ".." into "..quorindel".
    if (name.size() == 2 && name[0] == PathChar('.') && name[1] == PathChar('.')) return std::nullopt;
#ifdef _WIN32
    // A bare drive has no dot, so it would otherwise become "C:.quorindel".
    if (begin == 0 && name.back() == L':') return std::nullopt;  // a drive such as "C:"
#endif
    NameParts parts{begin, end, std::nullopt};
    const std::size_t dot = name.rfind(PathChar('.'));
    if (dot != PathView::npos && dot != 0) parts.dot = begin + dot;
    return parts;
  }
}

// Valid Unicode in the native encoding: UTF-8 here, UTF-16 on Windows.
bool is_valid_unicode(PathView text) noexcept {
#ifdef _WIN32
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned>(text[i]);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size()) return false;
      const auto next = static_cast<unsigned>(text[i + 1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      // Steps over the low half of the pair, which the next turn would refuse as a lone surrogate.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
#else
  return core::is_valid_utf8(text);
#endif
}

// ASCII letters compared without regard to case; everything else exactly.
bool equals_ascii_ignore_case(PathView text, std::string_view word) noexcept {
  if (text.size() != word.size()) return false;
  const auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(static_cast<unsigned>(text[i])) != lower(static_cast<unsigned char>(word[i]))) return false;
  }
  return true;
}

// Everything from stem_end on is cut, trailing separators included: "dir/song.txt/" with stem_end
// 8 gives "dir/song.quorindel". The extension is added one character at a time because native
// characters may be wide.
PathString with_new_extension(const PathString& s, std::size_t stem_end) {
  PathString out = s.substr(0, stem_end);
  out += PathChar('.');
  for (char c : kProjectExtension) out += PathChar(c);
  return out;
}

}  // namespace

bool is_project_file(const std::filesystem::path& path) {
  const PathString& s = path.native();
  const auto parts = split_final_component(s);
  if (!parts || !parts->dot) return false;
  const PathView extension(s.data() + *parts->dot + 1, parts->name_end - *parts->dot - 1);
  if (extension.empty() || !is_valid_unicode(extension)) return false;
  return equals_ascii_ignore_case(extension, kProjectExtension) ||
         equals_ascii_ignore_case(extension, kJsonProjectExtension);
}

std::filesystem::path normalize_project_path(std::filesystem::path path) {
  // A reference into path, so path must stay unmodified until the new name is built.
  const PathString& s = path.native();
  const auto parts = split_final_component(s);
  if (!parts) return path;
  if (!parts->dot) return std::filesystem::path(with_new_extension(s, parts->name_end));
  const PathView extension(s.data() + *parts->dot + 1, parts->name_end - *parts->dot - 1);
  if (extension.empty() || !is_valid_unicode(extension) || equals_ascii_ignore_case(extension, "txt")) {
    // Cutting at the dot itself keeps "song." from becoming "song..quorindel".
    return std::filesystem::path(with_new_extension(s, *parts->dot));
  }
  return path;
}

}  // namespace quorindel::project
