#pragma once
// The application data folder: where the program keeps its per-user files
// (autosave, recent projects, audio and UI settings, the bounce cache).
//
//   user data folder "/home/ana/.local/share"  ->  "/home/ana/.local/share/quorindel"
//   no user data folder                        ->  "./quorindel" (under the working folder)
//
// Tests point XDG_DATA_HOME (LOCALAPPDATA on Windows) at a temporary folder.

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace quorindel::platform {

// Name of the application data folder inside the user data folder.
inline constexpr const char* kAppDataFolderName = "quorindel";

// The application data folder for a given user data folder (nullopt: the
// relative fallback "./quorindel").
std::filesystem::path app_data_dir_in(const std::optional<std::filesystem::path>& user_data);

// app_data_dir_in(user_data_dir()). Creates nothing and cannot fail; safe to
// call from the terminate handler.
std::filesystem::path app_data_dir();

// Creates app_data_dir() with every missing ancestor and returns it. Failure
// text: "Failed to create {folder}: {operating system's reason}".
core::Result<std::filesystem::path> ensure_app_data_dirs();

}  // namespace quorindel::platform
