/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, and reads fixed 8-bit fields.
 * The two directions treat bad input differently: from_utf16 gives up with nullopt, while to_utf16
 * substitutes U+FFFD and carries on.
 */
#include "plugins/vst3/text.hpp"

#include <cstdint>

namespace quorindel::plugins::vst3 {

namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Invalid input gives
// U+FFFD and advances by one byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  // char may be signed, so the cast keeps bytes from 0x80 up from turning negative in the
  // comparisons.
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length; it exposes overlong forms such as C0 80,
    // which decodes to 0.
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text yields one U+FFFD per remaining byte: E2 82 gives
  // two.
  if (i + len > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return c;
}

}  // namespace

std::optional<std::string> from_utf16(const char16* text, std::size_t capacity) {
  std::string out;
  // Null counts as empty text, not as an error.
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
    const char16 u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= capacity) return std::nullopt;
      const char16 low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

void to_utf16(std::string_view text, char16* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_utf8(text, i);
    if (c >= 0x10000) {
      // A pair is written whole or not at all, so truncation never leaves half a surrogate. One
      // unit stays reserved for the terminator.
      if (n + 2 > capacity - 1) break;
      out[n++] = static_cast<char16>(0xD800 + ((c - 0x10000) >> 10));
      out[n++] = static_cast<char16>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      if (n + 1 > capacity - 1) break;
      out[n++] = static_cast<char16>(c);
    }
  }
  out[n] = 0;
}

// `field` must not be null. A field without a zero byte is taken at its full capacity.
std::string fixed_field(const char8* field, std::size_t capacity) {
  std::size_t n = 0;
  while (n < capacity && field[n] != 0) ++n;
  return std::string(field, n);
}

}  // namespace quorindel::plugins::vst3
