// [SECTION] scanner
// [SECTION] values
// [SECTION] parser
#include "core/detail/json_fast_parse.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace quorindel::core::detail {

namespace {

// Thrown inside the parser to decline; never leaves parse_json_fast.
struct Decline {};

// [SECTION] scanner -------------------------------------------------------------

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const noexcept { return p_ == end_; }
  char peek() const {
    if (p_ == end_) throw Decline{};
    return *p_;
  }
  void skip_space() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void expect(char c) {
    if (p_ == end_ || *p_ != c) throw Decline{};
    ++p_;
  }
  void expect_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      throw Decline{};
    }
    p_ += word.size();
  }

  // A string after its opening quote, up to and past the closing one.
  std::string string() {
    std::string out;
    const char* run = p_;
    while (true) {
      if (p_ == end_) throw Decline{};
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c < 0x20) throw Decline{};
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      ++p_;
      escape(out);
      run = p_;
    }
    out.append(run, p_);
    ++p_;
    return out;
  }

  Json number() {
    const char* start = p_;
    bool integral = true;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) throw Decline{};
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      throw Decline{};
    }
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (digits() == 0) throw Decline{};
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (digits() == 0) throw Decline{};
    }
    if (integral) {
      if (*start == '-') {
        std::int64_t v = 0;
        if (std::from_chars(start, p_, v).ec != std::errc{}) throw Decline{};
        return Json(v);
      }
      std::uint64_t v = 0;
      if (std::from_chars(start, p_, v).ec != std::errc{}) throw Decline{};
      return Json(v);
    }
    double v = 0;
    if (std::from_chars(start, p_, v).ec != std::errc{} || !std::isfinite(v)) throw Decline{};
    return Json(v);
  }

 private:
  std::size_t digits() noexcept {
    const char* from = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return static_cast<std::size_t>(p_ - from);
  }

  unsigned hex4() {
    if (end_ - p_ < 4) throw Decline{};
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        throw Decline{};
      }
    }
    return v;
  }

  // One escape after its backslash.
  void escape(std::string& out) {
    if (p_ == end_) throw Decline{};
    const char c = *p_++;
    switch (c) {
      case '"': out += '"'; return;
      case '\\': out += '\\'; return;
      case '/': out += '/'; return;
      case 'b': out += '\b'; return;
      case 'f': out += '\f'; return;
      case 'n': out += '\n'; return;
      case 'r': out += '\r'; return;
      case 't': out += '\t'; return;
      case 'u': break;
      default: throw Decline{};
    }
    unsigned cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) throw Decline{};  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw Decline{};
      p_ += 2;
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) throw Decline{};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
  }

  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  const char* p_;
  const char* end_;
};

// [SECTION] values ----------------------------------------------------------------

// A scalar at the scanner, or a fresh empty container for '[' and '{'.
Json scalar_or_container(Scanner& s) {
  switch (s.peek()) {
    case '{': s.expect('{'); return Json::object();
    case '[': s.expect('['); return Json::array();
    case '"': s.expect('"'); return Json(s.string());
    case 't': s.expect_word("true"); return Json(true);
    case 'f': s.expect_word("false"); return Json(false);
    case 'n': s.expect_word("null"); return Json(nullptr);
    default: return s.number();
  }
}

// [SECTION] parser ------------------------------------------------------------------

// One open container: the value being filled and whether it has members yet.
struct Frame {
  Json* container;
  bool empty;
};

Json parse(std::string_view text, int max_depth) {
  Scanner s(text);
  std::vector<Frame> open;
  Json root;

  // Places `value` into `slot`; a container becomes the innermost open one.
  auto place = [&](Json& slot, Json value) {
    const bool container = value.is_structured();
    slot = std::move(value);
    if (!container) return;
    if (max_depth > 0 && open.size() >= static_cast<std::size_t>(max_depth)) throw Decline{};
    open.push_back(Frame{&slot, true});
  };

  s.skip_space();
  place(root, scalar_or_container(s));
  while (!open.empty()) {
    Frame& frame = open.back();
    s.skip_space();
    const char closing = frame.container->is_array() ? ']' : '}';
    if (s.peek() == closing) {
      s.expect(closing);
      open.pop_back();
      continue;
    }
    if (!frame.empty) {
      s.expect(',');
      s.skip_space();
    }
    frame.empty = false;
    Json* container = frame.container;  // `frame` dies if place() grows `open`
    if (container->is_array()) {
      auto& items = container->get_ref<Json::array_t&>();
      items.emplace_back();
      place(items.back(), scalar_or_container(s));
    } else {
      s.expect('"');
      std::string key = s.string();
      s.skip_space();
      s.expect(':');
      s.skip_space();
      auto& members = container->get_ref<Json::object_t&>();
      // A repeated key: the later value replaces the earlier one.
      Json& slot = members.insert_or_assign(std::move(key), Json()).first->second;
      place(slot, scalar_or_container(s));
    }
  }
  s.skip_space();
  if (!s.at_end()) throw Decline{};
  return root;
}

}  // namespace

std::optional<Json> parse_json_fast(std::string_view text, int max_depth) {
  if (!is_valid_utf8(text)) return std::nullopt;
  try {
    return parse(text, max_depth);
  } catch (const Decline&) {
    return std::nullopt;
  }
}

}  // namespace quorindel::core::detail
