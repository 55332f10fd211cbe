#pragma once
// UTF-8 validation.
//
// is_valid_utf8 accepts exactly the well-formed UTF-8 of the Unicode standard:
// no overlong forms ("\xC0\x80"), no surrogate code points ("\xED\xA0\x80"),
// nothing above U+10FFFF ("\xF4\x90\x80\x80"), no truncated sequences.
//
//   is_valid_utf8("Caf\xC3\xA9")  -> true   ("Café")
//   is_valid_utf8("Caf\xE9")      -> false  (Latin-1 byte)

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorindel::core {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The byte index at which the first ill-formed sequence starts, or nullopt
// for valid UTF-8: "Caf\xE9!" -> 3; "ab\xE2\x82" (cut short) -> 2.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) noexcept;

}  // namespace quorindel::core
