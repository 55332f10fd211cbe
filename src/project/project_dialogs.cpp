/*
 * Asks the user where to open or save a project, with the same filter in both dialogs. Saving runs
 * through choose_project_save_path, and save_project_dialog passes on just the path from its
 * result.
 */
#include "project/project_dialogs.hpp"

#include <array>
#include <string>
#include <system_error>

#include "project/project_paths.hpp"

namespace quorindel::project {

platform::FileFilter project_file_filter() {
  return {std::string(kProjectFilterName),
          {std::string(kProjectExtension), std::string(kJsonProjectExtension)}};
}

std::optional<std::filesystem::path> open_project_dialog(platform::FileDialogs& dialogs) {
  const std::array filters{project_file_filter()};
  return dialogs.open_file(filters);
}

std::optional<std::filesystem::path> save_project_dialog(platform::FileDialogs& dialogs) {
  std::optional<ProjectSaveChoice> choice = choose_project_save_path(dialogs);
  if (!choice) return std::nullopt;
  return std::move(choice->path);
}

std::optional<ProjectSaveChoice> choose_project_save_path(platform::FileDialogs& dialogs) {
  const std::array filters{project_file_filter()};
  auto chosen = dialogs.save_file(filters, kSuggestedProjectName);
  if (!chosen) return std::nullopt;
  ProjectSaveChoice choice{normalize_project_path(*chosen), false};
  std::error_code ec;
  // An unchanged path needs no disk check, because the dialog itself asked about that name. With
  // the error code, exists() reports a failed lookup as false.
  choice.replaces_unasked = choice.path != *chosen && std::filesystem::exists(choice.path, ec);
  return choice;
}

}  // namespace quorindel::project
