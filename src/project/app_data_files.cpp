/*
 * Joins the application data folder with each fixed file name afresh on every call, touching no
 * file itself.
 */
#include "project/app_data_files.hpp"

#include "platform/app_data.hpp"

namespace quorindel::project {

std::filesystem::path autosave_path() { return platform::app_data_dir() / kAutosaveFileName; }

std::filesystem::path recent_projects_path() {
  return platform::app_data_dir() / kRecentProjectsFileName;
}

}  // namespace quorindel::project
