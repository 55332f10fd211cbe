/*
 * Checks that a text is an http or https address and hands it to an opener program without waiting
 * for that program to end. Both platform versions of open_web_address run the check first, so a
 * refused text starts no process. Success is nullopt and a failure is its text.
 */
#include "platform/web_address.hpp"

#include <fmt/core.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "platform/child_process.hpp"
#include "platform/windows_text.hpp"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quorindel::platform {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // tolower is undefined for negative values, so bytes from 0x80 up are made unsigned first.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_openable_web_address(std::string_view address) noexcept {
  std::size_t scheme = 0;
  if (starts_with_ignoring_case(address, "https://")) {
    scheme = 8;
  } else if (starts_with_ignoring_case(address, "http://")) {
    scheme = 7;
  } else {
    return false;
  }
  if (address.size() == scheme) return false;
  for (const char c : address) {
    // Compared unsigned, or bytes of UTF-8 letters could be negative and fail the test against
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

#ifdef _WIN32

// Windows: the default opener is the shell's association for the address;
// another opener is started as a program with the address as its argument.
std::optional<std::string> open_web_address(std::string_view address, std::string_view opener) {
  if (!is_openable_web_address(address)) return fmt::format("Not a web address: {}", address);
  const std::wstring wide_address = widen(address);
  if (opener == kDefaultUrlOpener) {
    const auto result = reinterpret_cast<std::intptr_t>(
        ::ShellExecuteW(nullptr, L"open", wide_address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32.
    if (result <= 32) return error_text(static_cast<unsigned long>(::GetLastError()));
    return std::nullopt;
  }
  // CreateProcessW may write into the command line, so it gets a modifiable string of its own.
  std::wstring command = widen(windows_command_line(std::string(opener), {std::string(address)}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return last_error_text();
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return std::nullopt;
}

#else

std::optional<std::string> open_web_address(std::string_view address, std::string_view opener) {
  if (!is_openable_web_address(address)) return fmt::format("Not a web address: {}", address);
  // argv needs writable, zero-terminated text, which a string_view does not promise; the copies
  // outlive the spawn call.
  std::string program(opener);
  std::string argument(address);
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (error != 0) return std::string(std::strerror(error));
  // Reap the opener whenever it ends; the caller never waits for a browser.
  try {
    // The pid is captured by value because the detached thread can outlive this call. A wait
    // interrupted by a signal is repeated, or the ended child would stay a zombie.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread: the opener is left for the system to reap at exit.
  }
  return std::nullopt;
}

#endif

}  // namespace quorindel::platform
