#pragma once
// The plug-in folder scan: finds VST3 and CLAP plug-ins by name, never loading
// one, so it cannot crash on a bad plug-in and knows nothing beyond the path.
//
// Each root is walked four levels deep (the root is level 0; a file four
// levels below it is still seen). Symbolic links below a root are listed but
// not followed; a root that is itself a link is followed. An entry — file or
// folder — matches when its name ends in ".vst3" or ".clap" (case matters:
// "Foo.VST3" does not). So a bundle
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
};

// The default folders, in this order (existence is not tested):
//   home/"Library/Audio/Plug-Ins/VST3", home/".vst3",
//   home/"AppData/Local/Programs/Common/VST3",
//   ProgramFiles/"Common Files/VST3", ProgramFiles(x86)/"Common Files/VST3",
//   home/"Library/Audio/Plug-Ins/CLAP", home/".clap", executable_dir/"plugins".
std::vector<std::filesystem::path> default_plugin_paths(const PluginFolderBases& bases);

// The bases of this process: platform::home_dir(), the environment variables
// "ProgramFiles" and "ProgramFiles(x86)" when set, platform::executable_dir().
PluginFolderBases plugin_folder_bases();

// default_plugin_paths(plugin_folder_bases()). On Linux usually rows 1-3, 6-7
// and 8 (the two program-files variables are rarely set there).
std::vector<std::filesystem::path> default_plugin_paths();

// A descriptor as the scan builds it for a found entry.
model::PluginDescriptor scanned_descriptor(std::string id, std::string name, bool clap);

// The new catalogue for these roots without the blacklisted ids. Never fails:
// missing roots and unreadable entries contribute nothing.
std::vector<model::PluginDescriptor> scan_plugins(std::span<const std::filesystem::path> roots,
                                                  std::span<const std::string> blacklist);

}  // namespace quorindel::plugins
