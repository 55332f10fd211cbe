/*
 * Runs a check in this process, or for root in a forked child whose exit status carries the
 * verdict back: 0 true, 1 false, 77 not run.
 */
#include "support/unprivileged.hpp"

#ifndef _WIN32
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace quorindel::testing {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<bool> run_without_root_overrides(const std::function<bool()>&) { return std::nullopt; }

const char* no_permission_check_reason() {
  return "permission bits cannot make a file or folder unreadable or unwritable on Windows";
}

void open_for_others(const fs::path&) {}

#else

std::optional<bool> run_without_root_overrides(const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // The user is changed last, because without root the process could no longer change its
    // groups. _exit leaves without running the parent's exit handlers or flushing its copied
    // buffers.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  // A child killed by a signal counts as a failed check, not as a missing verdict.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

const char* no_permission_check_reason() { return "could not drop root's permission overrides"; }

void open_for_others(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

#endif

}  // namespace quorindel::testing
