#include "core/utf8_lossy.hpp"

#include <cstdint>

namespace quorindel::core {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the sequence that `lead` starts and the allowed range of its
// second byte (later bytes are always 80..BF); 0 for a byte that starts none.
struct Lead {
  int length = 0;
  std::uint8_t second_lo = 0x80;
  std::uint8_t second_hi = 0xBF;
};

Lead lead_of(std::uint8_t b) {
  if (b < 0x80) return {1};
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    const Lead lead = lead_of(b);
    if (lead.length == 1) {
      out.push_back(bytes[i]);
      ++i;
      continue;
    }
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Count the continuation bytes that still form a valid prefix.
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(lead.length) && i + n < bytes.size()) {
      const auto c = static_cast<std::uint8_t>(bytes[i + n]);
      const std::uint8_t lo = n == 1 ? lead.second_lo : 0x80;
      const std::uint8_t hi = n == 1 ? lead.second_hi : 0xBF;
      if (c < lo || c > hi) break;
      ++n;
    }
    if (n == static_cast<std::size_t>(lead.length)) {
      out.append(bytes.substr(i, n));
    } else {
      out += kReplacement;
    }
    i += n;
  }
  return out;
}

}  // namespace quorindel::core
