/*
 * Converts paths to and from text and compares them component by component. The comparison works
 * on the spelling alone and does not touch the disk, so links and ".." are not resolved and letter
 * case counts. Both same_path and path_less rest on one three-way comparison, so they agree on
 * which paths are equal.
 */
#include "platform/paths.hpp"

#include "core/utf8.hpp"
#ifdef _WIN32
#include "platform/windows_text.hpp"
#endif

namespace quorindel::platform {

namespace fs = std::filesystem;

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  // A char8_t string is taken as UTF-8; a plain char string would be read in the ANSI code page.
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(std::string(text));
#endif
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  try {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
  } catch (const std::exception&) {
    return std::nullopt;  // unpaired surrogates in the wide name
  }
#else
  if (!core::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  return narrow(path.native());
#else
  return path.native();
#endif
}

namespace {

// Walks the components of a path, skipping the elements std::filesystem
// reports for doubled or trailing separators and "." after the first element.
class ComponentCursor {
 public:
  explicit ComponentCursor(const fs::path& p) : it_(p.begin()), end_(p.end()), first_(it_) {
    skip();
  }
  bool done() const { return it_ == end_; }
  const fs::path::string_type& current() const { return it_->native(); }
  void next() {
    ++it_;
    skip();
  }

 private:
  void skip() {
    while (it_ != end_) {
      const auto& s = it_->native();
      const bool dot = s.size() == 1 && s[0] == '.';
      // "./a//b/./c/" gives ".", "a", "b", "c"; the leading dot stays, so "./a" and "a" count as
      // different paths.
      if (!s.empty() && !(dot && it_ != first_)) break;
      ++it_;
    }
  }

  fs::path::iterator it_;
  fs::path::iterator end_;
  fs::path::iterator first_;
};

// <0, 0, >0 by unsigned code units (char_traits compares unsigned for char).
int compare_component(const fs::path::string_type& a, const fs::path::string_type& b) {
  return a.compare(b);
}

// A path that runs out first sorts first, so "a" comes before "a/b". "a/b" also comes before
// "a-b", since "a" is compared with "a-b", though '-' is below '/' as a character.
int compare_paths(const fs::path& a, const fs::path& b) {
  ComponentCursor ca(a);
  ComponentCursor cb(b);
  while (!ca.done() && !cb.done()) {
    const int c = compare_component(ca.current(), cb.current());
    if (c != 0) return c;
    ca.next();
    cb.next();
  }
  if (ca.done() && cb.done()) return 0;
  return ca.done() ? -1 : 1;
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) { return compare_paths(a, b) == 0; }

bool path_less(const fs::path& a, const fs::path& b) { return compare_paths(a, b) < 0; }

}  // namespace quorindel::platform
