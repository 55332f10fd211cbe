/*
 * Gives tests a folder of their own and scoped changes to the environment and working folder.
 * Helpers with the same signatures on both systems hide path text, file opening and environment
 * access, and the classes are written once on top of them. The scoped classes save the old state
 * before changing it and put it back in their destructors, so nested scopes must end in reverse
 * order. That state belongs to the whole process, so other threads see the change too.
 */
#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/windows_text.hpp"
#endif

namespace quorindel::testing {

namespace fs = std::filesystem;

namespace {

// The system-specific pieces: UTF-8 text to a path and back, opening a file
// and the process environment. Windows goes through the program's own
// platform helpers, which take UTF-8 and call the wide API.
#ifdef _WIN32

fs::path utf8_path(std::string_view text) { return platform::path_from_utf8(text); }
std::string path_utf8(const fs::path& path) { return platform::path_text(path); }
std::FILE* open_for_writing(const fs::path& path) { return platform::open_c_file(path, "wb"); }
std::optional<std::string> get_env(const char* name) { return platform::env_var(name); }
void set_env(const char* name, const char* value) {
  ::SetEnvironmentVariableW(platform::widen(name).c_str(),
                            value != nullptr ? platform::widen(value).c_str() : nullptr);
}

#else

fs::path utf8_path(std::string_view text) { return fs::path(std::string(text)); }
std::string path_utf8(const fs::path& path) { return path.native(); }
std::FILE* open_for_writing(const fs::path& path) { return std::fopen(path.c_str(), "wb"); }
// An unset variable gives nullopt and an empty one an empty string, so ScopedEnv can restore
// either state. The text is copied because a later setenv may invalidate what getenv returned.
std::optional<std::string> get_env(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}
void set_env(const char* name, const char* value) {
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

#endif

}  // namespace

#ifdef _WIN32
const char* const kDataHomeVariable = "LOCALAPPDATA";
#else
const char* const kDataHomeVariable = "XDG_DATA_HOME";
#endif

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("quorindel-test-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name clash leads to
    // another random name and never to sharing a folder.
    if (fs::create_directory(candidate, ec)) {
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("TempDir: could not create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::operator/(std::string_view name) const { return path_ / utf8_path(name); }

fs::path TempDir::write(std::string_view relative, std::string_view bytes) const {
  const fs::path p = *this / relative;
  fs::create_directories(p.parent_path());
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(open_for_writing(p), &std::fclose);
  // Empty `bytes` pass, since 0 written equals 0 asked for. The flush brings out errors of
  // buffered data, such as a full disk, while they can still be reported; the result of fclose is
  // not looked at.
  const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size() &&
                       std::fflush(out.get()) == 0;
  if (!written) throw std::runtime_error("TempDir::write failed for " + path_utf8(p));
  return p;
}

// Only the pointer `name` is kept, so its text must outlive the object. The old value is read in
// the initializer list, before the body overwrites it.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name), old_(get_env(name)) {
  set_env(name, value);
}

ScopedEnv::ScopedEnv(const char* name, const fs::path& value) : ScopedEnv(name, path_utf8(value).c_str()) {}

ScopedEnv::~ScopedEnv() { set_env(name_, old_ ? old_->c_str() : nullptr); }

ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() {
  // The error code keeps a failed return to the old folder from throwing out of the destructor,
  // which would end the program.
  std::error_code ec;
  fs::current_path(old_, ec);
}

}  // namespace quorindel::testing
