#pragma once
// The File menu's project dialogs.
//
// Both show one filter, "Quorindel Project" with the extensions "quorindel"
// and "json" in that order; the save dialog suggests "project.quorindel" and
// passes the chosen path through normalize_project_path:
//   the user types "song"      -> "song.quorindel"
//   the user types "mix.txt"   -> "mix.quorindel"
// Cancelling gives nullopt. Modal, UI thread.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/file_dialogs.hpp"

namespace quorindel::project {

inline constexpr std::string_view kProjectFilterName = "Quorindel Project";
inline constexpr std::string_view kSuggestedProjectName = "project.quorindel";

// The dialogs' filter: {"Quorindel Project", {"quorindel", "json"}}.
platform::FileFilter project_file_filter();

std::optional<std::filesystem::path> open_project_dialog(platform::FileDialogs& dialogs);
std::optional<std::filesystem::path> save_project_dialog(platform::FileDialogs& dialogs);

// What the save dialog chose, normalised. The dialog asks before replacing
// only the name it was given: when normalising turned that name into one of
// an existing file ("song" while "song.quorindel" exists), `replaces_unasked`
// is set and the caller asks before writing.
struct ProjectSaveChoice {
  std::filesystem::path path;
  bool replaces_unasked = false;
};
std::optional<ProjectSaveChoice> choose_project_save_path(platform::FileDialogs& dialogs);

}  // namespace quorindel::project
