/*
 * Turns meter text typed by the user into a TimeSignature, and reads and writes the meter as JSON.
 * parse_time_signature trims the text, cuts it at each "+" and hands every non-empty piece to
 * parse_single_signature, which splits at the slash and reads both numbers with parse_u32.
 * Trimming works on UTF-8 bytes: decode_at yields one code point at a time, and previous_start
 * finds where the last one begins. The trimmed result is a view into the caller's text and lives
 * no longer than that text.
 */
#include "model/time_signature.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/json_record.hpp"

namespace quorindel::model {

namespace {

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

unsigned byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<unsigned char>(s[i]); }

// Decodes the code point that starts at `i`; `length` receives its byte count.
// Only well-formed UTF-8 decodes: an overlong form (C0 A0 for a space), a
// surrogate (ED A0 80) or a value above U+10FFFF decodes as U+FFFD of length
// 1, like any other malformed byte, and U+FFFD is not white space, so
// trimming stops there.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) noexcept {
  const unsigned b0 = byte_at(s, i);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t n = 0;
  char32_t cp = 0;
  char32_t smallest = 0;  // the least value that needs n bytes
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
    smallest = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
    smallest = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
    smallest = 0x10000;
  } else {
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text is rejected before its absent bytes are read; length
  // stays 1.
  if (i + n > s.size()) return 0xFFFD;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned b = byte_at(s, i + k);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: E3 80 80 starts as 3, becomes 0xC0 and then 0x3000,
    // which counts as white space.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  length = n;
  return cp;
}

// Start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) noexcept {
  // Needs end > 0, since end - 1 would wrap. Three steps back are enough for the longest
  // well-formed code point; on malformed bytes the result is only a candidate, which
  // trim_unicode_space checks by decoding from it.
  std::size_t i = end - 1;
  for (std::size_t back = 0; back < 3 && i > 0 && (byte_at(s, i) & 0xC0) == 0x80; ++back) --i;
  return i;
}

// Unsigned 32-bit decimal: an optional "+", then one or more digits, no overflow.
bool parse_u32(std::string_view s, std::uint32_t& out) noexcept {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v within 32 bits before the next step, so the 64-bit product
    // cannot overflow however long the text is: 4294967295 passes, 4294967296 fails.
    if (v > 0xFFFFFFFFull) return false;
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

std::string TimeSignature::display() const { return fmt::format("{}/{}", beats_per_bar, note_value); }

std::string_view trim_unicode_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    std::size_t len = 0;
    const char32_t cp = decode_at(text, start, len);
    // The code point must end exactly at end. For a space followed by a stray 80 byte,
    // previous_start lands on the space, which decodes with length 1 and not 2, so the loop stops
    // and both bytes stay.
    if (start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

core::Result<TimeSignature> parse_single_signature(std::string_view text) {
  const std::string_view part = trim_unicode_space(text);
  // Only the first slash splits, so 7/8/4 leaves 8/4 as the denominator, which parse_u32 refuses.
  const std::size_t slash = part.find('/');
  if (slash == std::string_view::npos) {
    return core::Failure{fmt::format("Use numerator/denominator form (e.g. 7/8), got '{}'", part)};
  }
  TimeSignature sig;
  if (!parse_u32(trim_unicode_space(part.substr(0, slash)), sig.beats_per_bar)) {
    return core::Failure{fmt::format("Invalid numerator in '{}'", part)};
  }
  if (!parse_u32(trim_unicode_space(part.substr(slash + 1)), sig.note_value)) {
    return core::Failure{fmt::format("Invalid denominator in '{}'", part)};
  }
  if (sig.beats_per_bar == 0 || sig.note_value == 0) {
    return core::Failure{"Numerator and denominator must be greater than zero"};
  }
  if (sig.beats_per_bar > 64 || sig.note_value > 64) {
    return core::Failure{"Numerator and denominator must be ≤ 64"};
  }
  return sig;
}

core::Result<TimeSignature> parse_time_signature(std::string_view text) {
  const std::string_view whole = trim_unicode_space(text);
  if (whole.empty()) return core::Failure{"Enter a time signature (e.g. 7/8 or 4/4+3/4)"};

  std::vector<TimeSignature> parts;
  std::size_t pos = 0;
  // With no further "+", pos becomes size + 1 and ends the loop; a trailing "+" gives one last
  // empty part, which is dropped.
  while (pos <= whole.size()) {
    const std::size_t plus = std::min(whole.find('+', pos), whole.size());
    const std::string_view part = trim_unicode_space(whole.substr(pos, plus - pos));
    pos = plus + 1;
    if (part.empty()) continue;
    auto sig = parse_single_signature(part);
    // Parts are all parsed before they are combined, so 4/4+3/8+5 fails on its last part although
    // 4/4+3/8 alone gives 4/4.
    if (!sig) return sig;
    parts.push_back(*sig);
  }
  if (parts.empty()) return core::Failure{"Invalid time signature"};
  if (parts.size() == 1) return parts.front();

  TimeSignature sum{0, parts.front().note_value};
  for (const TimeSignature& p : parts) {
    if (p.note_value != sum.note_value) return parts.front();
    sum.beats_per_bar += p.beats_per_bar;  // 32-bit, wraps like the stored field would
  }
  return sum;
}

core::Json to_json_value(const TimeSignature& signature) {
  return core::RecordWriter()
      .field("beats_per_bar", signature.beats_per_bar)
      .field("note_value", signature.note_value)
      .take();
}

void from_json_value(const core::Json& value, TimeSignature& signature) {
  static constexpr std::array<std::string_view, 2> kFields{"beats_per_bar", "note_value"};
  core::RecordReader r(value, "TimeSignature", kFields);
  // The parser's 1..64 limit is not applied here, because summed meters above 64 and the default
  // 0/0 are values a document can hold.
  signature.beats_per_bar = r.required<std::uint32_t>("beats_per_bar");
  signature.note_value = r.required<std::uint32_t>("note_value");
}

}  // namespace quorindel::model
