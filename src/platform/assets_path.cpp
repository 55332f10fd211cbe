/*
 * Finds data folders and stored files by trying candidates in order, and gathers the WAV files
 * below a folder. A stored path is first tried where it points; only when that fails is the assets
 * folder located and searched for the bare file name. The scan walks folders recursively, passes
 * each WAV file through the same resolution, then sorts and removes repeats. File system errors
 * are held in local error codes and end in a fallback value or a skipped entry.
 */
#include "platform/assets_path.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/environment.hpp"
#include "platform/paths.hpp"

namespace quorindel::platform {

namespace fs = std::filesystem;

// [SECTION] entry checks ------------------------------------------------------

namespace {

// The entry exists and its attributes (links followed) can be read.
bool entry_readable(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::is_directory(st);
}

fs::path canonical_or_same(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// The last normal component: "a/b.wav" -> "b.wav", "a/b/" -> "b";
// "/", "." and "a/.." have none.
std::optional<fs::path> file_name_of(const fs::path& p) {
  std::optional<fs::path> last;
  // relative_path drops the root, so "/" yields no elements, and the empty element after a
  // trailing slash is skipped. Only a final ".." matters: "a/../b.wav" still gives "b.wav".
  for (const fs::path& element : p.relative_path()) {
    const auto& s = element.native();
    if (s.empty() || s == fs::path(".").native()) continue;
    last = element;
  }
  if (last && last->native() == fs::path("..").native()) return std::nullopt;
  return last;
}

// Steps of resolve_existing that need no search roots.
std::optional<fs::path> resolve_in_place(const fs::path& path) {
  if (!entry_readable(path)) return std::nullopt;
  // An absolute path keeps its spelling, links included. A relative one is made canonical, so the
  // result no longer depends on the working folder.
  if (path.is_absolute()) return path;
  return canonical_or_same(path);
}

fs::path resolve_in_assets(const fs::path& path, const fs::path& assets_dir) {
  const auto name = file_name_of(path);
  if (!name) return path;
  // The stored folders are dropped: "drums/kick.wav" is looked for directly in assets_dir, not in
  // a "drums" folder there.
  const fs::path candidate = assets_dir / *name;
  if (!entry_readable(candidate)) return path;
  return canonical_or_same(candidate);
}

}  // namespace

// [SECTION] folder lookup -----------------------------------------------------

AssetSearchRoots current_search_roots() {
  AssetSearchRoots roots;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (!ec) roots.working_dir = std::move(cwd);
  roots.executable_dir = executable_dir();
  return roots;
}

fs::path resolve_named_dir(const fs::path& name) {
  return resolve_named_dir(name, current_search_roots());
}

fs::path resolve_named_dir(const fs::path& name, const AssetSearchRoots& roots) {
  if (is_folder(name)) return name;
  if (roots.working_dir) {
    // Joining an absolute name discards the left side, so for such a name the candidates here and
    // below just repeat the first check.
    fs::path candidate = *roots.working_dir / name;
    if (is_folder(candidate)) return candidate;
  }
  if (roots.executable_dir) {
    const fs::path& e = *roots.executable_dir;
    const std::array<fs::path, 3> candidates{e / name, e / ".." / name, e / ".." / "Resources" / name};
    for (const fs::path& candidate : candidates) {
      if (is_folder(candidate)) return candidate;
    }
  }
  return name;
}

fs::path resolve_assets_dir() { return resolve_named_dir("assets"); }

fs::path resolve_assets_dir(const AssetSearchRoots& roots) { return resolve_named_dir("assets", roots); }

fs::path resolve_existing(const fs::path& path) {
  if (auto found = resolve_in_place(path)) return *found;
  // The assets folder is looked up afresh on each call that gets this far, so a change of working
  // folder takes effect at once.
  return resolve_in_assets(path, resolve_assets_dir());
}

fs::path resolve_existing(const fs::path& path, const AssetSearchRoots& roots) {
  if (auto found = resolve_in_place(path)) return *found;
  return resolve_in_assets(path, resolve_assets_dir(roots));
}

// [SECTION] WAV scanning ------------------------------------------------------

namespace {

// Templated on the character type because native path names are wchar_t on Windows and char
// elsewhere, while the public function takes char.
template <class Char>
bool has_wav_extension_of(std::basic_string_view<Char> name) {
  const auto dot = name.rfind(Char('.'));
  if (dot == std::basic_string_view<Char>::npos || dot == 0) return false;
  const auto ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  constexpr std::array<char, 3> kLower{'w', 'a', 'v'};
  for (std::size_t i = 0; i < 3; ++i) {
    Char c = ext[i];
    // Folds A to Z by hand, so the process locale has no influence on which names match.
    if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
    if (c != Char(kLower[i])) return false;
  }
  return true;
}

// Identity of a folder, to recognise one reached again through a link.
#ifdef _WIN32
using FolderKey = fs::path;
std::optional<FolderKey> folder_key(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}
#else
// Inode numbers are unique only within one file system, so the device is part of the identity.
// stat follows links, which gives a link and its target the same key.
struct FolderKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderKey&) const = default;
};
std::optional<FolderKey> folder_key(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FolderKey{st.st_dev, st.st_ino};
}
#endif

// `walking` holds the folders on the current descent path, `folder` included.
void collect_into(const fs::path& folder, std::vector<fs::path>& out, std::vector<FolderKey>& walking) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  const fs::directory_iterator end;
  while (!ec && it != end) {
    const fs::path path = it->path();
    if (is_folder(path)) {
      const auto key = folder_key(path);
      // A folder without a key is skipped, since a loop through it could not be recognised. Only
      // the current descent is compared, so a folder reached from two separate branches is walked
      // twice.
      if (key && std::find(walking.begin(), walking.end(), *key) == walking.end()) {
        walking.push_back(*key);
        collect_into(path, out, walking);
        // Undoes the push above so that `walking` again matches the descent path; left in place,
        // the key would block a later sibling link to the same folder.
        walking.pop_back();
      }
    } else {
      const fs::path name = path.filename();
      if (has_wav_extension_of(std::basic_string_view<fs::path::value_type>(name.native()))) {
        out.push_back(resolve_existing(path));
      }
    }
    // On an error the loop ends and the files found so far stay in `out`.
    it.increment(ec);
  }
}

}  // namespace

bool has_wav_extension(std::string_view file_name) { return has_wav_extension_of(file_name); }

void collect_wavs(const fs::path& folder, std::vector<fs::path>& out) {
  std::vector<FolderKey> walking;
  // Registers the starting folder, so a link below that leads back to it is not followed. If no
  // key can be had, the walk is still attempted.
  if (auto key = folder_key(folder)) walking.push_back(*key);
  collect_into(folder, out, walking);
}

std::vector<fs::path> scan_wavs_recursive(const fs::path& folder) {
  std::vector<fs::path> out;
  collect_wavs(folder, out);
  std::stable_sort(out.begin(), out.end(), PathLess{});
  // std::unique compares neighbours only, so the sort must come first. Repeats arise, for example,
  // when a relative `folder` holds a file and a link to it: both resolve to one canonical path.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const fs::path& a, const fs::path& b) { return same_path(a, b); }),
            out.end());
  return out;
}

}  // namespace quorindel::platform
