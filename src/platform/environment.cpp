/*
 * Answers questions about the running process and its user, with a Windows and a POSIX version of
 * the functions that need one. The folder lookups read the environment through env_var first;
 * where they have a fallback, it is the system's own record of the user or folder. executable_dir
 * is shared and only trims what executable_path finds.
 */
#include "platform/environment.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "platform/paths.hpp"
#include "platform/windows_text.hpp"
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace quorindel::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<std::string> env_var(std::string_view name) {
  const std::wstring key = widen(name);
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero comes back both for a missing variable and for an empty value, so the last error,
    // cleared before the call, tells them apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // On success n leaves out the terminator; when the buffer is too small it is the size needed
    // with it. A value of 64 characters first gives 65, then fits and gives 64. The loop repeats
    // because the value may change between calls.
    if (n < value.size()) {
      value.resize(n);
      return narrow(value);
    }
    value.resize(n);
  }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

#else

std::optional<std::string> env_var(std::string_view name) {
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

#endif

std::optional<fs::path> executable_dir() {
  auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

#ifdef _WIN32

std::optional<fs::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A path that does not fit is cut and n equals the buffer size, so only a smaller n proves it
    // whole; otherwise the buffer doubles, 260 to 520 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<fs::path> home_dir() {
  if (auto profile = env_var("USERPROFILE"); profile && !profile->empty()) {
    return path_from_utf8(*profile);
  }
  return std::nullopt;
}

std::optional<fs::path> user_data_dir() {
  // %LOCALAPPDATA% names the known folder in every user's environment; a
  // process started with another one (a test, a portable set-up) uses that.
  if (auto local = env_var("LOCALAPPDATA")) {
    fs::path p = path_from_utf8(*local);
    if (p.is_absolute()) return p;
  }
  // The shell allocates this string and the caller frees it, also after a failed call; freeing
  // null does nothing.
  PWSTR folder = nullptr;
  std::optional<fs::path> result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    result = fs::path(folder);
  }
  ::CoTaskMemFree(folder);
  return result;
}

#else

std::optional<fs::path> executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe;
}

std::optional<fs::path> home_dir() {
  if (auto home = env_var("HOME"); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384U);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    // Checked before doubling, so from 16384 bytes the last size tried is 2 MiB.
    if (buffer.size() > (1U << 20)) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into buffer, so the path must copy it before returning.
  return fs::path(found->pw_dir);
}

std::optional<fs::path> user_data_dir() {
  if (auto xdg = env_var("XDG_DATA_HOME")) {
    fs::path p(*xdg);
    // An empty value is not absolute either and falls through to the home folder.
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

#endif

}  // namespace quorindel::platform
