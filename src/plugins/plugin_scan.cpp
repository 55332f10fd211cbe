/*
 * Finds plug-in files and folders by name alone and turns each match into a descriptor, without
 * opening it. A single scanner visits the roots in order: each root is tested itself and then
 * walked depth first, and its matches are collected in the order found. Sorting and removal of
 * duplicates wait until the last root is done, because two roots, or a link and its target, can
 * lead to the same canonical path. The remaining functions build the default root list from the
 * environment and join or split the "path#class" ids that the descriptors carry.
 */
#include "plugins/plugin_scan.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/utf8_lossy.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "plugins/diagnostics.hpp"

namespace quorindel::plugins {

namespace fs = std::filesystem;

namespace {

enum class Format { None, Vst3, Clap };

// The conversion changes only bytes that are not UTF-8, so equal text means nothing had to be
// replaced.
bool is_utf8(std::string_view bytes) { return core::utf8_lossy(bytes) == bytes; }

// Splits a file name at its last dot: a name whose only dot is its first byte
// (".vst3") and ".." have no extension.
struct NameParts {
  // Both parts are views into the name passed in, which must outlive them.
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// "Foo.1.vst3" gives "Foo.1" and "vst3"; "Foo." has an extension, but an empty one.
NameParts split_name(std::string_view name) {
  if (name == "..") return {name, std::nullopt};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// The format a name ends in. One test for every name, text or not: the
// extension split_name gives, so a name that is only the ending (".vst3",
// ".clap": the default user folders) has none and names no plug-in, while
// the walk still searches it.
Format format_of(std::string_view name) {
  const auto ext = split_name(name).extension;
  if (ext == "clap") return Format::Clap;
  if (ext == "vst3") return Format::Vst3;
  return Format::None;
}

class Scanner {
 public:
  explicit Scanner(std::span<const std::string> blacklist) : blacklist_(blacklist) {}

  void scan_root(const fs::path& root) {
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);  // follows a root link
    if (ec || !fs::exists(status)) return;
    // The root's own name: its last component, or the whole text when it has none.
    consider(root, plugin_path_label(platform::path_text(root)));
    if (fs::is_directory(status)) walk(root, 0);
  }

  // The sort must be stable: equal ids then stay in the order found, and unique keeps the first of
  // them. Callable only on an rvalue, since it moves the list out.
  std::vector<model::PluginDescriptor> take() && {
    std::stable_sort(found_.begin(), found_.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    found_.erase(std::unique(found_.begin(), found_.end(),
                             [](const auto& a, const auto& b) { return a.id == b.id; }),
                 found_.end());
    return std::move(found_);
  }

 private:
  struct Child {
    fs::path path;
    bool is_real_directory = false;  // a folder, not a link to one
  };

  // Visits the children of `dir`, which sits at `depth`.
  void walk(const fs::path& dir, int depth) {
    // Children of a folder at depth 3 sit on level 4 and are still tested; a folder among them is
    // then entered with depth 4 and returns here.
    if (depth >= kPluginScanMaxDepth) return;
    std::vector<Child> children;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // Reads the link itself, not its target, so linked folders are never entered and a link
      // cycle cannot trap the walk.
      const fs::file_status s = it->symlink_status(type_ec);
      children.push_back({it->path(), !type_ec && fs::is_directory(s)});
    }
    // Directory order is unspecified; sorting makes it repeatable which of two entries with the
    // same id is found first.
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
      return a.path.filename().native() < b.path.filename().native();
    });
    for (const Child& child : children) {
      consider(child.path, platform::path_text(child.path.filename()));
      if (child.is_real_directory) walk(child.path, depth + 1);
    }
  }

  // The format and display name come from the name as walked, the id from the resolved path. A
  // link "Foo.clap" to "/opt/foo.so" is therefore listed as "Foo" with the id "/opt/foo.so".
  void consider(const fs::path& walked, std::string_view name) {
    const Format format = format_of(name);
    if (format == Format::None) return;
    std::error_code ec;
    const fs::path canonical = fs::canonical(walked, ec);
    // A path that cannot be resolved, such as a dangling link, keeps its walked form as id.
    std::string id = core::utf8_lossy(platform::path_text(ec ? walked : canonical));
    for (const std::string& banned : blacklist_)
      if (banned == id) return;
    const std::string_view stem = split_name(name).stem;
    std::string display = is_utf8(stem) ? std::string(stem) : std::string("Unknown Plugin");
    found_.push_back(scanned_descriptor(std::move(id), std::move(display), format == Format::Clap));
  }

  // Not owned: the caller's list must outlive the scanner.
  std::span<const std::string> blacklist_;
  std::vector<model::PluginDescriptor> found_;
};

}  // namespace

// The order matters beyond display: where two roots reach the same file, the entry from the
// earlier root is kept.
std::vector<fs::path> default_plugin_paths(const PluginFolderBases& b) {
  std::vector<fs::path> out;
  if (b.home) {
    out.push_back(*b.home / "Library/Audio/Plug-Ins/VST3");
    out.push_back(*b.home / ".vst3");
    out.push_back(*b.home / "AppData/Local/Programs/Common/VST3");
  }
  if (b.program_files) out.push_back(*b.program_files / "Common Files/VST3");
  if (b.program_files_x86) out.push_back(*b.program_files_x86 / "Common Files/VST3");
  out.insert(out.end(), b.system_vst3.begin(), b.system_vst3.end());
  if (b.home) {
    out.push_back(*b.home / "Library/Audio/Plug-Ins/CLAP");
    out.push_back(*b.home / ".clap");
  }
  out.insert(out.end(), b.system_clap.begin(), b.system_clap.end());
  out.insert(out.end(), b.clap_path.begin(), b.clap_path.end());
  if (b.executable_dir) out.push_back(*b.executable_dir / "plugins");
  return out;
}

PluginFolderBases plugin_folder_bases() {
  PluginFolderBases b;
  b.home = platform::home_dir();
  if (auto v = platform::env_var("ProgramFiles")) b.program_files = platform::path_from_utf8(*v);
  if (auto v = platform::env_var("ProgramFiles(x86)")) b.program_files_x86 = platform::path_from_utf8(*v);
  b.executable_dir = platform::executable_dir();
#if defined(__linux__)
  b.system_vst3 = {"/usr/lib/vst3", "/usr/local/lib/vst3"};
  b.system_clap = {"/usr/lib/clap", "/usr/local/lib/clap"};
#endif
  if (auto v = platform::env_var("CLAP_PATH")) {
#if defined(_WIN32)
    // A Windows path can hold a colon after its drive letter.
    constexpr char kSeparator = ';';
#else
    constexpr char kSeparator = ':';
#endif
    std::string_view rest = *v;
    while (!rest.empty()) {
      const std::size_t cut = rest.find(kSeparator);
      const std::string_view part = rest.substr(0, cut);
      // Empty parts are skipped, so "/a::/b" gives just "/a" and "/b".
      if (!part.empty()) b.clap_path.push_back(platform::path_from_utf8(part));
      // The last part has no separator after it. Without this break, cut + 1 would wrap to 0,
      // nothing would be removed and the loop would never end.
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  return b;
}

std::vector<fs::path> default_plugin_paths() { return default_plugin_paths(plugin_folder_bases()); }

std::string plugin_entry_id(std::string_view path, std::string_view class_id) {
  std::string id(path);
  id.push_back('#');
  id.append(class_id);
  return id;
}

std::optional<std::string> plugin_entry_class(const model::PluginDescriptor& d) {
  const std::string_view id = d.id;
  // The split point comes from the length of the path, not from a search for "#", so a path that
  // contains "#" itself still works. For path "/p/a.clap" (9 bytes) and id "/p/a.clap#x", byte 9
  // is the "#" and the class is "x". An id that ends right after the "#" has no class.
  if (id.size() <= d.path.size() + 1 || !id.starts_with(d.path) || id[d.path.size()] != '#') return std::nullopt;
  return std::string(id.substr(d.path.size() + 1));
}

model::PluginDescriptor scanned_descriptor(std::string id, std::string name, bool clap) {
  model::PluginDescriptor d;
  // Copied before the move on the next line empties id.
  d.path = id;
  d.id = std::move(id);
  d.name = std::move(name);
  d.vendor = "Unknown";
  d.category = model::PluginCategory::Both;
  d.audio_inputs = 2;
  d.audio_outputs = 2;
  d.supports_midi_input = true;
  d.tags = {clap ? "CLAP" : "VST3"};
  return d;
}

std::vector<model::PluginDescriptor> scan_plugins(std::span<const fs::path> roots,
                                                  std::span<const std::string> blacklist) {
  Scanner scanner(blacklist);
  for (const fs::path& root : roots) scanner.scan_root(root);
  return std::move(scanner).take();
}

}  // namespace quorindel::plugins
