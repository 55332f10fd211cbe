#pragma once
// The real third-party plug-ins that sit beside the project in CI
// (QUORINDEL_SHARED_PLUGIN_DIR); tests that need them skip with the reason
// when the folder is absent.

#include <gtest/gtest.h>

#include <filesystem>

namespace quorindel::testing {

inline std::filesystem::path shared_plugins() { return std::filesystem::path(QUORINDEL_SHARED_PLUGIN_DIR); }

}  // namespace quorindel::testing

#ifdef _WIN32
#define REQUIRE_SHARED_PLUGINS() \
  GTEST_SKIP() << "skipped: the real plug-ins beside the project are Linux builds, which Windows cannot load"
#else
#define REQUIRE_SHARED_PLUGINS()                                                                         \
  do {                                                                                                   \
    if (!std::filesystem::is_directory(::quorindel::testing::shared_plugins())) {                        \
      GTEST_SKIP() << "skipped: the real plug-ins are not at "                                           \
                   << ::quorindel::testing::shared_plugins().string()                                    \
                   << " (they sit beside the project in CI)";                                            \
    }                                                                                                    \
  } while (0)
#endif
