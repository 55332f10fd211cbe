#pragma once
// The plug-in folder scan: finds VST3 and CLAP plug-ins by name, never loading
// one, so it cannot crash on a bad plug-in and knows nothing beyond the path.
//
// Each root is walked four levels deep (the root is level 0; a file four
// levels below it is still seen). Symbolic links below a root are listed but
// not followed; a root that is itself a link is followed. An entry — file or
// folder, the root included — matches when its name ends in ".vst3" or
// ".clap" after at least one other byte (case matters: "Foo.VST3" does not).
// A name that is only the ending, as the default user folders ~/.vst3 and
// ~/.clap are, is a folder to search and never a plug-in. So a bundle
//   root/Foo.vst3/Contents/x86_64-linux/Foo.so        -> one entry (the folder)
//   root/Foo.vst3/Contents/x86_64-win/Foo.vst3        -> two (folder and file)
// A match's id and path are its canonical path as text (bytes that are not
// UTF-8 become U+FFFD), its name the file stem; the rest are fixed defaults.
// Blacklisted ids are dropped; the result is sorted by id bytes, and of equal
// ids only the first found stays (roots in the given order, entries of one
// folder in name order).

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin_descriptor.hpp"

namespace quorindel::plugins {

// Deepest level the scan visits below each root.
inline constexpr int kPluginScanMaxDepth = 4;

// What the default folders are built from; an absent base leaves its rows out.
struct PluginFolderBases {
  std::optional<std::filesystem::path> home;               // the user's home folder
  std::optional<std::filesystem::path> program_files;      // environment "ProgramFiles"
  std::optional<std::filesystem::path> program_files_x86;  // environment "ProgramFiles(x86)"
  std::optional<std::filesystem::path> executable_dir;     // folder of the running executable
  // The system folders of Linux (/usr/lib/vst3, /usr/local/lib/vst3 and
  // /usr/lib/clap, /usr/local/lib/clap); empty elsewhere.
  std::vector<std::filesystem::path> system_vst3;
  std::vector<std::filesystem::path> system_clap;
  std::vector<std::filesystem::path> clap_path;            // environment "CLAP_PATH", split at ':'
};

// The default folders, in this order (existence is not tested):
//   home/"Library/Audio/Plug-Ins/VST3", home/".vst3",
//   home/"AppData/Local/Programs/Common/VST3",
//   ProgramFiles/"Common Files/VST3", ProgramFiles(x86)/"Common Files/VST3",
//   the system VST3 folders,
//   home/"Library/Audio/Plug-Ins/CLAP", home/".clap",
//   the system CLAP folders, the CLAP_PATH folders, executable_dir/"plugins".
std::vector<std::filesystem::path> default_plugin_paths(const PluginFolderBases& bases);

// The bases of this process: platform::home_dir(), the environment variables
// "ProgramFiles" and "ProgramFiles(x86)" when set, platform::executable_dir(),
// on Linux the system folders, and the non-empty entries of "CLAP_PATH".
PluginFolderBases plugin_folder_bases();

// default_plugin_paths(plugin_folder_bases()). On Linux usually rows 1-3, 6-7
// and 8 (the two program-files variables are rarely set there).
std::vector<std::filesystem::path> default_plugin_paths();

// The catalogue id of one class (VST3) or plug-in (CLAP) of a file:
// "{canonical path}#{class id or plug-in id}".
//   plugin_entry_id("/p/again.vst3", "84E8...5A18") == "/p/again.vst3#84E8...5A18"
std::string plugin_entry_id(std::string_view path, std::string_view class_id);

// The class part of a descriptor's id: the text after its path and "#", or
// nullopt for an id without one (the file's first class).
std::optional<std::string> plugin_entry_class(const model::PluginDescriptor& d);

// A descriptor as the scan builds it for a found entry.
model::PluginDescriptor scanned_descriptor(std::string id, std::string name, bool clap);

// The new catalogue for these roots without the blacklisted ids. Never fails:
// missing roots and unreadable entries contribute nothing.
std::vector<model::PluginDescriptor> scan_plugins(std::span<const std::filesystem::path> roots,
                                                  std::span<const std::string> blacklist);

}  // namespace quorindel::plugins
