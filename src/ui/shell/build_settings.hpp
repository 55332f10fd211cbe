#pragma once
// Settings fixed when the program is built.

#include <string_view>

namespace quorindel::ui::shell {

// The maker's web page, from the CMake setting QUORINDEL_MAKER_URL; empty by
// default, and then the help and About windows leave their links and the
// address out.
std::string_view maker_web_address() noexcept;

}  // namespace quorindel::ui::shell
