#pragma once
// Runs a check without root's permission overrides, so tests of unreadable
// and unwritable folders mean something when the suite runs as root (as CI
// does). As root the check runs in a forked child that has switched to the
// user and group "nobody" (65534); otherwise it runs in this process.

#include <sys/types.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace quorindel::testing {

// The check's verdict, or nullopt when privileges could not be dropped.
inline std::optional<bool> run_without_root_overrides(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// Lets "nobody" reach into a test folder (TempDir's mode follows the umask).
inline void open_for_others(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace quorindel::testing
