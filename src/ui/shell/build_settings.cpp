/*
 * Returns a view of text fixed at compile time by a macro.
 */
#include "ui/shell/build_settings.hpp"

#ifndef QUORINDEL_MAKER_URL
#define QUORINDEL_MAKER_URL ""
#endif

namespace quorindel::ui::shell {

std::string_view maker_web_address() noexcept { return QUORINDEL_MAKER_URL; }

}  // namespace quorindel::ui::shell
