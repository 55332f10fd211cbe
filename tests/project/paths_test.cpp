#include "project/project_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.hpp"

namespace quorindel::project {
namespace {

namespace fs = std::filesystem;

TEST(ProjectPaths, IsProjectFileTable) {
  const struct {
    const char* path;
    bool project;
  } cases[] = {
      {"song.quorindel", true},
      {"SONG.QUORINDEL", true},
      {"a.Json", true},
      {"/home/me/music/Song.QuorinDel", true},
      {"dir.json/song.quorindel", true},
      {"..json", true},  // last dot is not the first character
      {"song.quorindel/", true},  // trailing separator is not a component
      {"song.quorindel/.", true},
      {"song.quorindel.bak", false},
      {"song.txt", false},
      {"song", false},
      {".json", false},
      {"dir/.quorindel", false},
      {"song.", false},
      {"song.json ", false},
      {"song.jsön", false},
      {"dir.json/song", false},
#ifndef _WIN32
      {"song.\xff\xfe", false},  // extension that is not UTF-8 (a Windows name is UTF-16)
#endif
      {"", false},
      {"/", false},
      {".", false},
      {"..", false},
      {"a/..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_project_file(platform::path_from_utf8(c.path)), c.project) << "'" << c.path << "'";
  }
}

TEST(ProjectPaths, NormalizeProjectPathTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"song", "song.quorindel"},
      {"song.", "song.quorindel"},
      {"song.TXT", "song.quorindel"},
      {"song.tXt", "song.quorindel"},
      {"archive.tar.txt", "archive.tar.quorindel"},
      {"song.json", "song.json"},
      {"song.QUORINDEL", "song.QUORINDEL"},
      {"song.quorindel", "song.quorindel"},
      {"song.wav", "song.wav"},
      {"song.quorindel.bak", "song.quorindel.bak"},
      {".hidden", ".hidden.quorindel"},
      {".txt", ".txt.quorindel"},  // a hidden name has no extension to replace
      {"song..", "song..quorindel"},  // only the last (empty) extension goes
      {"/tmp/my.folder/song", "/tmp/my.folder/song.quorindel"},
      {"/tmp/my.folder/song.txt", "/tmp/my.folder/song.quorindel"},
#ifndef _WIN32
      // Extensions that are not UTF-8 (a Windows name is UTF-16).
      {"song.\xff", "song.quorindel"},
      {"Größe.\xc3", "Größe.quorindel"},  // truncated UTF-8 sequence
#endif
      {"Größe", "Größe.quorindel"},
      {"Größe.täxt", "Größe.täxt"},
      {"dir/song/", "dir/song.quorindel"},
      {"dir/song/.", "dir/song.quorindel"},
      // Nothing to name: unchanged.
      {"", ""},
      {"/", "/"},
      {"..", ".."},
      {"dir/..", "dir/.."},
      {".", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::path_text(normalize_project_path(platform::path_from_utf8(c.in))), c.out) << "'" << c.in << "'";
  }
}

TEST(ProjectPaths, NormalizedSaveNamesAreProjectFiles) {
  // Whatever a save normalises to opens again, unless the user chose another
  // extension on purpose (".wav" stays a ".wav").
  for (const char* name : {"song", "song.", "song.txt", ".hidden", "a.b.c.TXT", "x/y/"}) {
    EXPECT_TRUE(is_project_file(normalize_project_path(name))) << name;
  }
  EXPECT_FALSE(is_project_file(normalize_project_path("song.wav")));
}

}  // namespace
}  // namespace quorindel::project
