#pragma once
// Runs a check without root's permission overrides, so tests of unreadable
// and unwritable folders mean something when the suite runs as root (as CI
// does). As root the check runs in a forked child that has switched to the
// user and group "nobody" (65534); otherwise it runs in this process.
//
// On Windows permission bits cannot take reading or writing away (a folder's
// read-only attribute is ignored), so no such check can be arranged there.

#include <filesystem>
#include <functional>
#include <optional>

namespace quorindel::testing {

// The check's verdict, or nullopt when it cannot be run without overrides
// (privileges could not be dropped, or on Windows); skip with
// no_permission_check_reason() then.
std::optional<bool> run_without_root_overrides(const std::function<bool()>& check);

// Why run_without_root_overrides gave no verdict.
const char* no_permission_check_reason();

// Lets "nobody" reach into a test folder (TempDir's mode follows the umask).
void open_for_others(const std::filesystem::path& dir);

}  // namespace quorindel::testing
