#pragma once
// Files the program keeps in the application data folder
// (platform::app_data_dir()): the autosave and the recent-projects list.
// The audio and UI settings files and the bounce cache live there too and
// name their own files.
//
// With XDG_DATA_HOME=/home/ana/.data:
//   autosave_path()        -> "/home/ana/.data/quorindel/autosave.json"
//   recent_projects_path() -> "/home/ana/.data/quorindel/recent_projects.json"

#include <filesystem>

namespace quorindel::project {

inline constexpr const char* kAutosaveFileName = "autosave.json";
inline constexpr const char* kRecentProjectsFileName = "recent_projects.json";

// The autosave file: a plain (never encrypted) project file. Creates nothing
// and cannot fail; safe to call from the terminate handler.
std::filesystem::path autosave_path();

// The recent-projects list file. Creates nothing.
std::filesystem::path recent_projects_path();

}  // namespace quorindel::project
