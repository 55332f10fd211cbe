#include "core/json_text.hpp"

// [SECTION] numbers
// [SECTION] strings
// [SECTION] documents

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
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

}  // namespace

void append_shortest_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: "d.ddde±xx".
  std::array<char, 40> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                 std::chars_format::scientific);
  if (res.ec != std::errc{}) throw std::logic_error("to_chars failed for a finite double");
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  digits.reserve(17);
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // 10^(point-1) <= |value| < 10^point
  const int k = point - length;    // |value| = digits × 10^k

  if (k >= 0 && point <= kPlainPointMax) {
    // 12e1 -> 120.0
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (point > 0 && point <= kPlainPointMax) {
    // 1234e-2 -> 12.34
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > kPlainPointMin && point <= 0) {
    // 1234e-6 -> 0.001234
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // 1e30 -> 1e30, 1234e30 -> 1.234e33
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    std::array<char, 8> exp_buf{};
    const auto er = std::to_chars(exp_buf.data(), exp_buf.data() + exp_buf.size(), point - 1);
    out.append(exp_buf.data(), er.ptr);
  }
}

std::string format_shortest_f64(double value) {
  std::string out;
  append_shortest_f64(out, value);
  return out;
}

// [SECTION] strings -----------------------------------------------------------

void append_json_string(std::string& out, std::string_view text) {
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

namespace {

void append_indent(std::string& out, int level) {
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void append_value(std::string& out, const Json& value, int level) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: {
      std::array<char, 24> buf{};
      const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value.get<std::int64_t>());
      out.append(buf.data(), r.ptr);
      return;
    }
    case Json::value_t::number_unsigned: {
      std::array<char, 24> buf{};
      const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value.get<std::uint64_t>());
      out.append(buf.data(), r.ptr);
      return;
    }
    case Json::value_t::number_float: append_shortest_f64(out, value.get<double>()); return;
    case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      const auto& items = value.get_ref<const Json::array_t&>();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      bool first = true;
      for (const Json& item : items) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_value(out, item, level + 1);
      }
      out += '\n';
      append_indent(out, level);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      const auto& fields = value.get_ref<const Json::object_t&>();
      if (fields.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, item] : fields) {
        if (!first) out += ",\n";
        first = false;
        append_indent(out, level + 1);
        append_json_string(out, key);
        out += ": ";
        append_value(out, item, level + 1);
      }
      out += '\n';
      append_indent(out, level);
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

}  // namespace quorindel::core
