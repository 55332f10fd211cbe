#include "platform/app_data.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(AppData, FolderIsQuorindelInsideTheUserDataFolderElseRelative) {
  EXPECT_EQ(app_data_dir_in(fs::path("/home/ana/.local/share")).native(),
            "/home/ana/.local/share/quorindel");
  EXPECT_EQ(app_data_dir_in(std::nullopt).native(), "./quorindel");

  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").c_str());
  EXPECT_EQ(app_data_dir(), tmp / "data" / "quorindel");
  EXPECT_FALSE(fs::exists(tmp / "data")) << "app_data_dir must create nothing";
}

TEST(AppData, EnsureCreatesTheFolderWithItsAncestors) {
  TempDir tmp;
  ScopedEnv xdg("XDG_DATA_HOME", (tmp / "a" / "b").c_str());
  const auto made = ensure_app_data_dirs();
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, tmp / "a" / "b" / "quorindel");
  EXPECT_TRUE(fs::is_directory(*made));
  // Again, with the folder present.
  const auto again = ensure_app_data_dirs();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *made);
}

TEST(AppData, EnsureReportsTheOperatingSystemsReason) {
  TempDir tmp;
  tmp.write("file", "not a folder");
  {
    ScopedEnv xdg("XDG_DATA_HOME", (tmp / "file" / "data").c_str());
    const auto made = ensure_app_data_dirs();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(),
              "Failed to create " + (tmp / "file" / "data" / "quorindel").string() + ": Not a directory");
  }
  // The data folder's own name taken by a file.
  tmp.write("data/quorindel", "");
  ScopedEnv xdg("XDG_DATA_HOME", (tmp / "data").c_str());
  const auto made = ensure_app_data_dirs();
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find("Failed to create " + (tmp / "data" / "quorindel").string() + ": "),
            std::string::npos)
      << made.error();
}

}  // namespace
}  // namespace quorindel::platform
