/*
 * Finds malformed UTF-8 in one forward scan. first_invalid_utf8 does the work and is_valid_utf8
 * only asks whether it found anything. The index i stands at the start of a sequence on each pass,
 * so a failure can return it as it is.
 */
#include "core/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorindel::core {

bool is_valid_utf8(std::string_view bytes) noexcept { return !first_invalid_utf8(bytes).has_value(); }

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) noexcept {
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  auto continuation = [&](std::size_t k) { return k < n && (at(k) & 0xC0U) == 0x80U; };
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      // Copied rather than cast, since the text may start at any alignment. The mask tests the top
      // bit of all eight bytes, so byte order does not matter.
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = at(i);
    if (b < 0x80U) {
      ++i;
      continue;
    }
    // Second-byte ranges follow table 3-7 of the Unicode standard.
    unsigned char lo = 0x80U;
    unsigned char hi = 0xBFU;
    std::size_t length = 0;
    if (b >= 0xC2U && b <= 0xDFU) {
      length = 2;
    } else if (b >= 0xE0U && b <= 0xEFU) {
      length = 3;
      if (b == 0xE0U) lo = 0xA0U;  // no overlong forms
      if (b == 0xEDU) hi = 0x9FU;  // no surrogates
    } else if (b >= 0xF0U && b <= 0xF4U) {
      length = 4;
      if (b == 0xF0U) lo = 0x90U;  // no overlong forms
      if (b == 0xF4U) hi = 0x8FU;  // nothing above U+10FFFF
    } else {
      return i;
    }
    // The length test comes first, so at(i + 1) is not read past the end.
    if (i + 1 >= n || at(i + 1) < lo || at(i + 1) > hi) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if (!continuation(i + k)) return i;
    }
    i += length;
  }
  return std::nullopt;
}

}  // namespace quorindel::core
