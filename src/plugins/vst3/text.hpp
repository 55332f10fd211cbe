#pragma once
// Text of the VST3 interface: UTF-16 fields (String128, class names) to
// UTF-8 and back, and fixed 8-bit fields that may lack their terminator.
//
//   char16 t[128]; to_utf16("Gain", t, 128);  from_utf16(t, 128) == "Gain"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/vst3/funknown.hpp"

namespace quorindel::plugins::vst3 {

// The UTF-8 form of a zero-terminated UTF-16 field of `capacity` units (read
// no further than that). Unpaired surrogates give nullopt.
std::optional<std::string> from_utf16(const char16* text, std::size_t capacity);

// Writes `text` (UTF-8) as UTF-16 into `out`, cut to capacity - 1 units and
// always zero-terminated. Invalid UTF-8 bytes become U+FFFD.
void to_utf16(std::string_view text, char16* out, std::size_t capacity);

// An 8-bit field of `capacity` bytes, up to its first zero byte.
std::string fixed_field(const char8* field, std::size_t capacity);

}  // namespace quorindel::plugins::vst3
