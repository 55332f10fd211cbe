#include "platform/files.hpp"
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/links.hpp"
#include "support/system_reasons.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

namespace quorindel::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, CreatesAndReplacesTheTargetLeavingNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp / "settings.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(read_file(target), "first");
  const std::string bytes("second\0with nul", 15);
  ASSERT_TRUE(write_file_atomic(target, bytes).ok());
  EXPECT_EQ(read_file(target), bytes);
  ASSERT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

// The temporary name does not grow with the target's: a 250-byte name (the
// old ".{name}.tmp-..." form was longer than the 255-byte limit) is written.
TEST(WriteFileAtomic, LongestFileNamesAreWritten) {
  TempDir tmp;
  for (const std::size_t length : {std::size_t{250}, std::size_t{255}}) {
    const fs::path target = tmp / (std::string(length - 5, 'n') + ".json");
    ASSERT_TRUE(write_file_atomic(target, "first").ok()) << length;
    const auto replaced = write_file_atomic(target, "second");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(read_file(target), "second");
  }
  EXPECT_EQ(names_in(tmp.path()).size(), 2u);  // no temporary file left
}

TEST(WriteFileAtomic, MissingFolderFailsWithTheReasonAndCreatesNothing) {
  TempDir tmp;
  const fs::path target = tmp / "missing" / "settings.json";
  const auto written = write_file_atomic(target, "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Failed to write " + path_text(target) + ": " + testing::kReasonMissingFolder);
  EXPECT_TRUE(names_in(tmp.path()).empty());
}

TEST(WriteFileAtomic, FailedRenameKeepsWhatWasThereAndRemovesTheTemporaryFile) {
  TempDir tmp;
  // The target's name is taken by a folder: the rename over it fails.
  tmp.write("taken/inside.txt", "kept");
  const auto written = write_file_atomic(tmp / "taken", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind("Failed to write " + (tmp / "taken").string() + ": ", 0), 0U)
      << written.error();
  EXPECT_EQ(read_file(tmp / "taken" / "inside.txt"), "kept");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"taken"});
}

TEST(WriteFileAtomic, UnwritableFolderLeavesThePreviousTargetIntact) {
  TempDir tmp;
  testing::open_for_others(tmp.path());
  const fs::path folder = tmp / "locked";
  const fs::path target = tmp.write("locked/recent_projects.json", "[\n  \"old\"\n]");
  fs::permissions(target, fs::perms::all);  // the file itself may be written; the folder may not
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                              fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  const auto verdict = testing::run_without_root_overrides(
      [&] { return !write_file_atomic(target, "[]").ok(); });
  fs::permissions(folder, fs::perms::owner_all);
  if (!verdict) GTEST_SKIP() << testing::no_permission_check_reason();
  EXPECT_TRUE(*verdict) << "writing into a read-only folder must fail";
  EXPECT_EQ(read_file(target), "[\n  \"old\"\n]");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"recent_projects.json"});
}

// Replacing a file replaces its content: a link keeps pointing at the file it
// names, which gets the new bytes, and the file keeps its permission bits.
TEST(WriteFileAtomic, ReplacesWhatALinkNamesAndKeepsTheFilesMode) {
  if (const char* why = testing::no_symbolic_links()) GTEST_SKIP() << why;
  TempDir tmp;
  const fs::path real = tmp.write("real/song.quorindel", "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(tmp / "links");
  fs::create_symlink("../real/song.quorindel", tmp / "links" / "song.quorindel");
  ASSERT_TRUE(write_file_atomic(tmp / "links" / "song.quorindel", "new").ok());
  EXPECT_TRUE(fs::is_symlink(tmp / "links" / "song.quorindel"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(tmp / "links"), std::vector<std::string>{"song.quorindel"});
  EXPECT_EQ(names_in(tmp / "real"), std::vector<std::string>{"song.quorindel"});

  // A link whose file does not exist yet: the file is made where it points.
  fs::create_symlink("real/new.json", tmp / "dangling.json");
  ASSERT_TRUE(write_file_atomic(tmp / "dangling.json", "[]").ok());
  EXPECT_TRUE(fs::is_symlink(tmp / "dangling.json"));
  EXPECT_EQ(read_file(tmp / "real" / "new.json"), "[]");
}

// A read that fails after the open (a folder opens but cannot be read) is a
// failed read, not an exception.
TEST(ReadFile, WhatCannotBeReadGivesNothing) {
  TempDir tmp;
  const auto missing = read_file(tmp / "missing.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("Failed to read "), std::string::npos);
  fs::create_directory(tmp / "folder.json");
  EXPECT_FALSE(read_file(tmp / "folder.json").ok());
  EXPECT_EQ(read_file(tmp.write("ok.json", "[]")), "[]");
}

// Files read in place hold read_file's bytes, small ones read into a string
// and large ones into mapped memory (on Linux), through moves and into a string of the caller's; what
// cannot be read fails with read_file's text.
TEST(ReadFileBytes, SameBytesAndFailuresAsReadFile) {
  TempDir tmp;
  std::string large(kMapFileFrom + 3, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>(i % 251);
  struct Case {
    const char* name;
    std::string bytes;
    bool mapped;
  };
#ifdef __linux__
  const bool maps = true;
#else
  const bool maps = false;
#endif
  const std::vector<Case> cases = {
      {"empty.json", "", false}, {"small.json", std::string("[\0]", 3), false}, {"large.json", large, maps}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = tmp.write(c.name, c.bytes);
    core::Result<FileBytes> read = read_file_bytes(path);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->is_mapped(), c.mapped);
    EXPECT_EQ(read->bytes(), c.bytes);
    FileBytes moved = std::move(*read);
    EXPECT_EQ(moved.bytes(), c.bytes);
    FileBytes assigned(std::string("other"));
    assigned = std::move(moved);
    EXPECT_EQ(assigned.bytes(), c.bytes);
    EXPECT_EQ(std::move(assigned).take_string(), c.bytes);
  }
  fs::create_directory(tmp / "folder.json");
  for (const fs::path& unreadable : {tmp / "missing.json", tmp / "folder.json"}) {
    const auto bytes = read_file_bytes(unreadable);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), read_file(unreadable).error());
  }
}

#ifndef _WIN32

std::string large_bytes() {
  std::string bytes(kMapFileFrom + 3, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 4093) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// The bytes of a large file stay readable after another program cuts the
// file short or empties it (a mapping of the file itself would fault).
TEST(ReadFileBytes, BytesOutliveTheFileBeingCutShort) {
  TempDir tmp;
  const std::string bytes = large_bytes();
  const fs::path path = tmp.write("large.json", bytes);
  core::Result<FileBytes> read = read_file_bytes(path);
  ASSERT_TRUE(read.ok()) << read.error();
  fs::resize_file(path, 100);
  fs::resize_file(path, 0);
  EXPECT_EQ(read->bytes(), bytes);
  EXPECT_EQ(std::move(*read).take_string(), bytes);
}

// A large file changed between its open and its read gives what read_file
// gives: cut short, the bytes it still holds; grown, all of it. What opens but
// cannot be read fails with read_file's text. Each read reuses the memory the
// one before gave back, so stale bytes past a shorter file's end would show.
TEST(ReadFileBytes, FileChangedAfterItsOpenGivesWhatReadFileGives) {
  TempDir tmp;
  const std::string bytes = large_bytes();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const fs::path&) {}},
      {"cut to a page", [](const fs::path& p) { fs::resize_file(p, 4096); }},
      {"cut short by a byte", [&](const fs::path& p) { fs::resize_file(p, bytes.size() - 1); }},
      {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"grown", [&](const fs::path& p) {
         std::ofstream out(p, std::ios::binary | std::ios::app);
         out << std::string((1 << 16) + 5, 'g') << "end";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = tmp.write("large.json", bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    c.change(path);
    core::Result<FileBytes> read = read_open_file_bytes(fd, bytes.size(), path);
    ::close(fd);
    ASSERT_TRUE(read.ok()) << read.error();
    const core::Result<std::string> now = read_file(path);
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(read->bytes().size(), now->size());
    EXPECT_TRUE(read->bytes() == *now);
  }
  fs::create_directory(tmp / "folder.json");
  const int fd = ::open((tmp / "folder.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const core::Result<FileBytes> read = read_open_file_bytes(fd, bytes.size(), tmp / "folder.json");
  ::close(fd);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), read_file(tmp / "folder.json").error());
}

#endif

}  // namespace
}  // namespace quorindel::platform
