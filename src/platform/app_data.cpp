/*
 * Places the per-user folder under the user data folder, or under the working folder when there is
 * none, and creates it on request.
 */
#include "platform/app_data.hpp"

#include <system_error>

#include <fmt/format.h>

#include "platform/environment.hpp"
#include "platform/paths.hpp"

namespace quorindel::platform {

namespace fs = std::filesystem;

fs::path app_data_dir_in(const std::optional<fs::path>& user_data) {
  if (user_data) return *user_data / kAppDataFolderName;
  return fs::path(".") / kAppDataFolderName;
}

fs::path app_data_dir() { return app_data_dir_in(user_data_dir()); }

core::Result<fs::path> ensure_app_data_dirs() {
  fs::path dir = app_data_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  // is_directory writes ec too: the second test keeps its error, and not_a_directory is set only
  // when the query itself succeeded.
  if (!ec && !fs::is_directory(dir, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return core::Failure{fmt::format("Failed to create {}: {}", path_text(dir), ec.message())};
  return dir;
}

}  // namespace quorindel::platform
