#pragma once
// A fresh temporary folder per test, removed with everything in it at the end,
// and the process state a test changes for a scope (environment, working
// folder, the program's data folder).
//
// Names and relative paths are UTF-8 text on every system: on Windows they
// become wide paths, never text in the ANSI code page.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorindel::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }
  // path()/name, `name` in UTF-8.
  std::filesystem::path operator/(std::string_view name) const;

  // Writes `bytes` to path()/relative (UTF-8), creating folders on the way.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
// Names and values are UTF-8; a path value is set as its UTF-8 text.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // value nullptr unsets
  ScopedEnv(const char* name, const std::filesystem::path& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The environment variable the program's per-user data folder comes from
// (platform::user_data_dir): XDG_DATA_HOME on Linux, LOCALAPPDATA on Windows.
extern const char* const kDataHomeVariable;

// Points the program's per-user data folder at `dir` for a scope; the
// program's own folder is then dir/"quorindel".
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::filesystem::path& dir) : env_(kDataHomeVariable, dir) {}

 private:
  ScopedEnv env_;
};

// Runs the current working folder change for a scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace quorindel::testing
