/*
 * Checks how environment variables and the system's own records decide the home folder, the user
 * data folder and the executable's path. ScopedEnv sets a variable, or unsets it when given
 * nullptr, until its scope ends. That is why most cases sit in their own blocks. The folder rules
 * differ by platform, so Windows and the other systems each have their own tests.
 */
#include "platform/environment.hpp"

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

TEST(Environment, EnvVarTellsUnsetFromEmpty) {
  {
    ScopedEnv v("QUORINDEL_TEST_VAR", "value");
    EXPECT_EQ(env_var("QUORINDEL_TEST_VAR"), "value");
  }
  {
    ScopedEnv v("QUORINDEL_TEST_VAR", "");
    EXPECT_EQ(env_var("QUORINDEL_TEST_VAR"), "");
  }
  ScopedEnv v("QUORINDEL_TEST_VAR", nullptr);
  EXPECT_FALSE(env_var("QUORINDEL_TEST_VAR").has_value());
}

#ifdef _WIN32

TEST(Environment, HomeComesFromTheUserProfile) {
  {
    ScopedEnv profile("USERPROFILE", "C:\\Users\\Ana");
    EXPECT_EQ(home_dir(), fs::path(L"C:\\Users\\Ana"));
  }
  {
    ScopedEnv profile("USERPROFILE", "");
    EXPECT_EQ(home_dir(), std::nullopt);
  }
  ScopedEnv profile("USERPROFILE", nullptr);
  EXPECT_EQ(home_dir(), std::nullopt);
}

TEST(Environment, UserDataFolderPrefersAnAbsoluteLocalAppData) {
  std::optional<fs::path> known;
  {
    // With the variable unset, this records the system's own answer, which the ignored values at
    // the end must fall back to.
    ScopedEnv unset("LOCALAPPDATA", nullptr);
    known = user_data_dir();
  }
  ASSERT_TRUE(known.has_value());
  EXPECT_TRUE(known->is_absolute());
  {
    ScopedEnv local("LOCALAPPDATA", "C:\\Data\\Ana");
    EXPECT_EQ(user_data_dir(), fs::path(L"C:\\Data\\Ana"));
  }
  {
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows,
    // and the "e" of "es" is one. The bytes are UTF-8 and must come back unchanged.
    ScopedEnv local("LOCALAPPDATA", "C:\\Donn\xC3\xA9" "es\\\xE9\x9F\xB3");
    ASSERT_TRUE(user_data_dir().has_value());
    EXPECT_EQ(path_text(*user_data_dir()), "C:\\Donn\xC3\xA9" "es\\\xE9\x9F\xB3");
  }
  // Not absolute: the known folder.
  for (const char* ignored : {"relative\\data", "\\no-drive", ""}) {
    ScopedEnv local("LOCALAPPDATA", ignored);
    EXPECT_EQ(user_data_dir(), known) << ignored;
  }
}

#else

TEST(Environment, HomeComesFromHomeElseFromThePasswordEntry) {
  {
    ScopedEnv home("HOME", "/home/ana");
    EXPECT_EQ(home_dir(), fs::path("/home/ana"));
  }
  ScopedEnv home("HOME", nullptr);
  const auto fallback = home_dir();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_TRUE(fallback->is_absolute()) << fallback->string();
  // An empty HOME counts as unset and gives the same fallback. This override sits inside the
  // previous one and is undone first.
  ScopedEnv empty("HOME", "");
  EXPECT_EQ(home_dir(), fallback);
}

TEST(Environment, UserDataFolderPrefersAnAbsoluteXdgDataHome) {
  // HOME is fixed so that the fallback, .local/share below it, is known whatever account runs the
  // test.
  ScopedEnv home("HOME", "/home/ana");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/ana");
    EXPECT_EQ(user_data_dir(), fs::path("/data/ana"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(user_data_dir(), fs::path("/home/ana/.local/share"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "");
    EXPECT_EQ(user_data_dir(), fs::path("/home/ana/.local/share"));
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(user_data_dir(), fs::path("/home/ana/.local/share"));
}

#endif

TEST(Environment, ExecutableFolderHoldsThisTestProgram) {
  const auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::is_regular_file(*exe));
  const auto dir = executable_dir();
  ASSERT_TRUE(dir.has_value());
  // Joining the folder and the file name must give back the whole path, so both calls have to
  // agree on its spelling.
  EXPECT_EQ(*dir / exe->filename(), *exe);
  EXPECT_TRUE(fs::is_directory(*dir));
}

}  // namespace
}  // namespace quorindel::platform
