#pragma once
// Opening a web address in the user's browser (a new tab where the browser
// does that) through the system's URL opener — xdg-open on Linux.
//
//   if (auto failure = open_web_address("https://example.org/support")) show(*failure);
//
// The opener is started with an argument vector (posix_spawnp; never a
// shell, so nothing in the address is interpreted) and not waited for: a
// background thread reaps it. Only "http://" and "https://" addresses without
// spaces or control characters are opened, so an address can never reach the
// opener as an option or a local file.

#include <optional>
#include <string>
#include <string_view>

namespace quorindel::platform {

// The opener run by open_web_address: "xdg-open" (looked up on PATH).
inline constexpr std::string_view kDefaultUrlOpener = "xdg-open";

// True for "http://…" or "https://…" (scheme in any case) with at least one
// character after the scheme and no byte at or below a space, nor DEL.
bool is_openable_web_address(std::string_view address) noexcept;

// Starts `opener address`. None when the opener started; otherwise the
// reason: "Not a web address: {address}" or the system's text for why the
// opener could not start. Returns at once.
std::optional<std::string> open_web_address(std::string_view address,
                                            std::string_view opener = kDefaultUrlOpener);

}  // namespace quorindel::platform
