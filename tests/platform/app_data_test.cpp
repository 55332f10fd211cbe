/*
 * Checks where the program keeps its data and how that folder comes into being. app_data_dir_in
 * takes the base folder as an argument, so it is checked on plain values. The other calls look the
 * base up themselves, so ScopedDataHome points them into a TempDir first. Asking for the path
 * leaves the disk alone; only ensure_app_data_dirs creates folders, and it may be called again.
 */
#include "platform/app_data.hpp"

#include <gtest/gtest.h>

#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataHome;
using testing::TempDir;

TEST(AppData, FolderIsQuorindelInsideTheUserDataFolderElseRelative) {
  EXPECT_EQ(path_text(app_data_dir_in(fs::path("/home/ana/.local/share"))),
            path_text(fs::path("/home/ana/.local/share") / "quorindel"));
  EXPECT_EQ(path_text(app_data_dir_in(std::nullopt)), path_text(fs::path(".") / "quorindel"));

  TempDir tmp;
  ScopedDataHome data(tmp / "data");
  EXPECT_EQ(app_data_dir(), tmp / "data" / "quorindel");
  EXPECT_FALSE(fs::exists(tmp / "data")) << "app_data_dir must create nothing";
}

TEST(AppData, EnsureCreatesTheFolderWithItsAncestors) {
  TempDir tmp;
  ScopedDataHome data(tmp / "a" / "b");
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
    // The wanted parent is a regular file, so nothing can be created below it and the exact reason
    // is known.
    ScopedDataHome data(tmp / "file" / "data");
    const auto made = ensure_app_data_dirs();
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(),
              "Failed to create " + (tmp / "file" / "data" / "quorindel").string() + ": Not a directory");
  }
  // The data folder's own name taken by a file.
  tmp.write("data/quorindel", "");
  ScopedDataHome data(tmp / "data");
  const auto made = ensure_app_data_dirs();
  ASSERT_FALSE(made.ok());
  // Only the start of the message is compared, which leaves the wording of the reason open.
  EXPECT_NE(made.error().find("Failed to create " + (tmp / "data" / "quorindel").string() + ": "),
            std::string::npos)
      << made.error();
}

}  // namespace
}  // namespace quorindel::platform
