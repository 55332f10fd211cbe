#include "project/project_dialogs.hpp"

#include <array>
#include <string>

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
  const std::array filters{project_file_filter()};
  auto chosen = dialogs.save_file(filters, kSuggestedProjectName);
  if (!chosen) return std::nullopt;
  return normalize_project_path(std::move(*chosen));
}

}  // namespace quorindel::project
