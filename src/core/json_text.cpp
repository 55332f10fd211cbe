#include "core/json_text.hpp"

// [SECTION] numbers
// [SECTION] strings
// [SECTION] documents

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"
#include "core/utf8_lossy.hpp"

namespace quorindel::core {

// [SECTION] numbers -----------------------------------------------------------

namespace {

// Plain notation while the position of the decimal point relative to the first
// digit (`point`, 1 for 1.5, 0 for 0.5, -4 for 0.00001) lies in (-5, 16].
constexpr int kPlainPointMin = -5;  // exclusive
constexpr int kPlainPointMax = 16;  // inclusive

// Writes the text of a finite nonzero `value` at `p` (room for 32
// characters) and returns its end.
char* put_shortest_f64(char* p, double value) {
  char* const start = p;
  if (std::signbit(value)) *p++ = '-';
  // Shortest round-trip digits in scientific form: "d.ddde±xx".
  std::array<char, 40> sci;
  const auto res = std::to_chars(sci.data(), sci.data() + sci.size(), std::fabs(value),
                                 std::chars_format::scientific);
  if (res.ec != std::errc{}) throw std::logic_error("to_chars failed for a finite double");
  // The significant digits without the point: at most 17.
  std::array<char, 24> digit_buf;
  int length = 0;
  const char* c = sci.data();
  for (; *c != 'e'; ++c)
    if (*c != '.') digit_buf[static_cast<std::size_t>(length++)] = *c;
  const char* digits = digit_buf.data();
  ++c;  // the exponent: a sign and at least two digits
  const bool negative_exponent = *c++ == '-';
  int exponent = 0;
  for (; c != res.ptr; ++c) exponent = exponent * 10 + (*c - '0');
  if (negative_exponent) exponent = -exponent;

  const int point = exponent + 1;  // 10^(point-1) <= |value| < 10^point
  const int k = point - length;    // |value| = digits × 10^k
  const auto put = [&p](const char* from, int count) {
    std::memcpy(p, from, static_cast<std::size_t>(count));
    p += count;
  };
  const auto zeros = [&p](int count) {
    std::memset(p, '0', static_cast<std::size_t>(count));
    p += count;
  };

  if (k >= 0 && point <= kPlainPointMax) {
    // 12e1 -> 120.0
    put(digits, length);
    zeros(k);
    put(".0", 2);
  } else if (point > 0 && point <= kPlainPointMax) {
    // 1234e-2 -> 12.34
    put(digits, point);
    *p++ = '.';
    put(digits + point, length - point);
  } else if (point > kPlainPointMin && point <= 0) {
    // 1234e-6 -> 0.001234
    put("0.", 2);
    zeros(-point);
    put(digits, length);
  } else {
    // 1e30 -> 1e30, 1234e30 -> 1.234e33
    *p++ = digits[0];
    if (length > 1) {
      *p++ = '.';
      put(digits + 1, length - 1);
    }
    *p++ = 'e';
    p = std::to_chars(p, start + 32, point - 1).ptr;
  }
  return p;
}

// Recently written numbers and their text, per thread: a project repeats a
// handful of values (volumes, pans, lengths) many thousand times, and
// copying a text costs a tenth of finding the shortest digits again.
struct RecentNumber {
  std::uint64_t bits = 0;  // 0 (the number +0.0) never enters the table
  std::uint8_t length = 0;
  std::array<char, 31> text{};
};
constexpr std::size_t kRecentNumbers = 256;

}  // namespace

void append_shortest_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  thread_local std::array<RecentNumber, kRecentNumbers> recent{};
  const auto bits = std::bit_cast<std::uint64_t>(value);
  RecentNumber& slot = recent[static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 56)];
  if (slot.bits != bits) {
    std::array<char, 32> text;
    const char* end = put_shortest_f64(text.data(), value);
    slot.length = static_cast<std::uint8_t>(end - text.data());
    std::memcpy(slot.text.data(), text.data(), slot.length);
    slot.bits = bits;
  }
  out.append(slot.text.data(), slot.length);
}

std::string format_shortest_f64(double value) {
  std::string out;
  append_shortest_f64(out, value);
  return out;
}

// [SECTION] strings -----------------------------------------------------------

void append_json_string(std::string& out, std::string_view text) {
  // Most keys and names are printable ASCII with nothing to escape: one copy.
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    std::array<char, 64> quoted;
    if (text.size() + 2 <= quoted.size()) {
      quoted[0] = '"';
      std::memcpy(quoted.data() + 1, text.data(), text.size());
      quoted[text.size() + 1] = '"';
      out.append(quoted.data(), text.size() + 2);
    } else {
      out += '"';
      out += text;
      out += '"';
    }
    return;
  }
  if (!is_valid_utf8(text)) {
    append_json_string(out, utf8_lossy(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// [SECTION] documents ---------------------------------------------------------
//
// The layout writes straight into `out`: each line break with the next
// line's indent is one append of a slice of a ready-made ",\n    ..." buffer,
// and arrays of integers (plug-in state bytes, one per line) are laid out
// into room made once for the whole array.

namespace {

// ",\n" followed by the indent of the deepest level the buffer serves; deeper
// levels (rhythm trees nest far) build their break on the spot.
constexpr int kBufferedLevels = 64;
constexpr std::size_t kBreakBufferSize = 2 + 2 * kBufferedLevels;

constexpr std::array<char, kBreakBufferSize> make_break_buffer() {
  std::array<char, kBreakBufferSize> b{};
  b[0] = ',';
  b[1] = '\n';
  for (std::size_t i = 2; i < b.size(); ++i) b[i] = ' ';
  return b;
}
constexpr std::array<char, kBreakBufferSize> kBreakBuffer = make_break_buffer();

// The text between two elements of a container `level` deep: ",\n" and the
// elements' indent. Without the comma (`first`), the text after "[" or "{".
class LineBreaks {
 public:
  explicit LineBreaks(int level) {
    const std::size_t indent = static_cast<std::size_t>(level + 1) * 2;
    if (level + 1 <= kBufferedLevels) {
      between_ = std::string_view(kBreakBuffer.data(), 2 + indent);
    } else {
      spill_.assign(",\n");
      spill_.append(indent, ' ');
      between_ = spill_;
    }
  }
  std::string_view between() const noexcept { return between_; }
  std::string_view first() const noexcept { return between_.substr(1); }
  // "\n" and the indent of the container's own closing bracket.
  std::string_view closing() const noexcept { return between_.substr(1, between_.size() - 3); }

 private:
  std::string spill_;
  std::string_view between_;
};

bool is_integer(const Json& v) noexcept {
  return v.type() == Json::value_t::number_unsigned || v.type() == Json::value_t::number_integer;
}

// The text of 0..999, four bytes each ("7" then padding; the length apart):
// small numbers (plug-in state bytes above all) are copied, not converted.
struct SmallNumbers {
  std::array<std::array<char, 4>, 1000> text{};
  std::array<std::uint8_t, 1000> length{};
};
constexpr SmallNumbers make_small_numbers() {
  SmallNumbers t;
  for (int n = 0; n < 1000; ++n) {
    const auto i = static_cast<std::size_t>(n);
    int len = 0;
    if (n >= 100) t.text[i][static_cast<std::size_t>(len++)] = static_cast<char>('0' + n / 100);
    if (n >= 10) t.text[i][static_cast<std::size_t>(len++)] = static_cast<char>('0' + n / 10 % 10);
    t.text[i][static_cast<std::size_t>(len++)] = static_cast<char>('0' + n % 10);
    t.length[i] = static_cast<std::uint8_t>(len);
  }
  return t;
}
constexpr SmallNumbers kSmallNumbers = make_small_numbers();

// Writes the integer at `p` (room for 20 characters), returns the end.
char* put_integer(char* p, const Json& v) noexcept {
  if (v.type() == Json::value_t::number_unsigned) {
    const std::uint64_t u = v.get_ref<const Json::number_unsigned_t&>();
    if (u < kSmallNumbers.length.size()) {
      std::memcpy(p, kSmallNumbers.text[u].data(), 4);
      return p + kSmallNumbers.length[u];
    }
    return std::to_chars(p, p + 20, u).ptr;
  }
  return std::to_chars(p, p + 20, v.get_ref<const Json::number_integer_t&>()).ptr;
}

void append_integer(std::string& out, const Json& v) {
  std::array<char, 24> buf;
  out.append(buf.data(), static_cast<std::size_t>(put_integer(buf.data(), v) - buf.data()));
}

// An array whose every element is an integer, composed in a stack buffer
// and appended a few kilobytes at a time. A line break of up to 16 bytes is
// copied as one fixed 16-byte block.
void append_integer_array(std::string& out, const Json::array_t& items, const LineBreaks& breaks) {
  constexpr std::size_t kBlock = 16;
  constexpr std::size_t kNumberRoom = 20;
  const std::string_view between = breaks.between();
  std::array<char, 8192> chunk;
  char* const end = chunk.data() + chunk.size();
  char* p = chunk.data();
  *p++ = '[';
  std::string_view sep = breaks.first();
  std::array<char, kBlock> block{};
  const bool short_break = between.size() <= kBlock;
  if (short_break) std::memcpy(block.data(), between.data(), between.size());
  bool first = true;
  for (const Json& item : items) {
    if (static_cast<std::size_t>(end - p) < std::max(sep.size(), kBlock) + kNumberRoom) {
      out.append(chunk.data(), static_cast<std::size_t>(p - chunk.data()));
      p = chunk.data();
    }
    if (short_break && !first) {
      std::memcpy(p, block.data(), kBlock);
      p += between.size();
    } else if (sep.size() + kNumberRoom > chunk.size()) {  // an indent wider than the chunk
      out += sep;  // the chunk was just flushed
    } else {
      std::memcpy(p, sep.data(), sep.size());
      p += sep.size();
    }
    p = put_integer(p, item);
    sep = between;
    first = false;
  }
  out.append(chunk.data(), static_cast<std::size_t>(p - chunk.data()));
  out += breaks.closing();
  out += ']';
}

void append_value(std::string& out, const Json& value, int level) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: append_integer(out, value); return;
    case Json::value_t::number_float: append_shortest_f64(out, value.get<double>()); return;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      const auto& items = value.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out += "[]";
        return;
      }
      const LineBreaks breaks(level);
      if (std::all_of(items.begin(), items.end(), is_integer)) {
        append_integer_array(out, items, breaks);
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& item : items) {
        out += first ? breaks.first() : breaks.between();
        first = false;
        append_value(out, item, level + 1);
      }
      out += breaks.closing();
      out += ']';
      return;
    }
    case Json::value_t::object: {
      const auto& fields = value.get_ref<const Json::object_t&>();
      if (fields.empty()) {
        out += "{}";
        return;
      }
      const LineBreaks breaks(level);
      out += '{';
      bool first = true;
      for (const auto& [key, item] : fields) {
        out += first ? breaks.first() : breaks.between();
        first = false;
        append_json_string(out, key);
        out += ": ";
        append_value(out, item, level + 1);
      }
      out += breaks.closing();
      out += '}';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw std::invalid_argument("dump_pretty_exact: binary or discarded values have no JSON text");
}

}  // namespace

std::string dump_pretty_exact(const Json& value) {
  std::string out;
  append_value(out, value, 0);
  return out;
}

void append_pretty_exact(std::string& out, const Json& value) { append_value(out, value, 0); }

void append_pretty_exact_at(std::string& out, const Json& value, int level) {
  if (level < 0) throw std::invalid_argument("append_pretty_exact_at: negative level");
  append_value(out, value, level);
}

}  // namespace quorindel::core
