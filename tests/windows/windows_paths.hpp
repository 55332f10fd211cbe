#pragma once
// Paths the build wrote into the tests are the build machine's ("/work/b/x.exe");
// under Wine that machine's root is drive Z:.

#include <filesystem>
#include <string_view>

#include "platform/paths.hpp"

namespace quorindel::testing {

inline std::filesystem::path wine_path(std::string_view build_path) {
  if (!build_path.empty() && build_path.front() == '/') {
    return platform::path_from_utf8(std::string("Z:") + std::string(build_path));
  }
  return platform::path_from_utf8(build_path);
}

}  // namespace quorindel::testing
