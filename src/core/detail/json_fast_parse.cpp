// [SECTION] scanner
// [SECTION] parser
#include "core/detail/json_fast_parse.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/utf8.hpp"

namespace quorindel::core::detail {

namespace {

// [SECTION] scanner -------------------------------------------------------------

void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC gives 0xE2 0x82 0xAC.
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

}  // namespace

void JsonCursor::expect_word(std::string_view word) {
  // The length is compared first so the view never reaches past `end_`. What follows the word is
  // not checked here: in "truex" the caller declines at the x.
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
    throw JsonDecline{};
  }
  p_ += word.size();
}

std::string JsonCursor::string() {
  std::string out;
  // `run` is the start of the plain bytes not yet copied. They are appended in one piece when an
  // escape or the closing quote ends them.
  const char* run = p_;
  while (true) {
    if (p_ == end_) throw JsonDecline{};
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    // Control characters must be escaped in JSON. `c` is unsigned so that bytes of multi-byte
    // characters, 0x80 and up, do not compare as negative and fail here.
    if (c < 0x20) throw JsonDecline{};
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

// Checks the JSON grammar by hand while moving `p_`, then converts exactly the span passed over,
// because from_chars alone would accept forms JSON forbids, such as "01".
Json JsonCursor::number() {
  const char* start = p_;
  bool integral = true;
  if (p_ != end_ && *p_ == '-') ++p_;
  if (p_ == end_) throw JsonDecline{};
  // A leading zero stands alone: for "012" the number ends after the 0, and the caller declines at
  // the 1 because it is no comma, bracket or end.
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    digits();
  } else {
    throw JsonDecline{};
  }
  if (p_ != end_ && *p_ == '.') {
    integral = false;
    ++p_;
    if (digits() == 0) throw JsonDecline{};
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (digits() == 0) throw JsonDecline{};
  }
  // Converting integers as 64-bit values keeps them exact; a double could not hold each one above
  // 2^53. One digit sequence too large for its type is reported by from_chars and declined.
  if (integral) {
    if (*start == '-') {
      std::int64_t v = 0;
      if (std::from_chars(start, p_, v).ec != std::errc{}) throw JsonDecline{};
      return Json(v);
    }
    std::uint64_t v = 0;
    if (std::from_chars(start, p_, v).ec != std::errc{}) throw JsonDecline{};
    return Json(v);
  }
  double v = 0;
  if (std::from_chars(start, p_, v).ec != std::errc{} || !std::isfinite(v)) throw JsonDecline{};
  return Json(v);
}

std::size_t JsonCursor::digits() noexcept {
  const char* from = p_;
  while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  return static_cast<std::size_t>(p_ - from);
}

unsigned JsonCursor::hex4() {
  // One check for all four digits, so the loop can read without testing for the end.
  if (end_ - p_ < 4) throw JsonDecline{};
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
      throw JsonDecline{};
    }
  }
  return v;
}

// One escape after its backslash.
void JsonCursor::escape(std::string& out) {
  if (p_ == end_) throw JsonDecline{};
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
    default: throw JsonDecline{};
  }
  unsigned cp = hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) throw JsonDecline{};  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw JsonDecline{};
    p_ += 2;
    const unsigned low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) throw JsonDecline{};
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
}

void JsonCursor::byte_array(std::vector<std::uint8_t>& out) {
  // A decline part-way leaves `out` holding the elements read so far, so the caller must not use
  // it then.
  out.clear();
  each_element([&] {
    // Digits only: a sign, fraction or exponent is not a byte.
    const char* from = p_;
    // At most four digits are taken, so `v` stays at or below 9999 and cannot overflow, however
    // long the number is.
    unsigned v = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - from < 4) v = v * 10 + static_cast<unsigned>(*p_++ - '0');
    const auto length = p_ - from;
    // "0" passes but "007" does not, since JSON allows no leading zeros. 256 is declined rather
    // than cut to 0 by the cast below.
    if (length == 0 || (length > 1 && *from == '0') || v > 255) throw JsonDecline{};
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E' || (*p_ >= '0' && *p_ <= '9'))) throw JsonDecline{};
    out.push_back(static_cast<std::uint8_t>(v));
  });
}

Json JsonCursor::scalar() {
  // Whatever starts none of the other kinds goes to number(), which declines unless it finds a
  // minus sign or a digit.
  switch (peek()) {
    case '"': expect('"'); return Json(string());
    case 't': expect_word("true"); return Json(true);
    case 'f': expect_word("false"); return Json(false);
    case 'n': expect_word("null"); return Json(nullptr);
    default: return number();
  }
}

namespace {

// [SECTION] parser ------------------------------------------------------------------
//
// Values of open containers wait on one stack and a closing bracket moves
// them into a container of their exact size: no container grows element by
// element (a plug-in state of 64 KiB is an array of 65,536 numbers).

// One open container: where its values start on the value stack, and for an
// object where its keys start on the key stack.
struct Frame {
  // Positions are kept as indexes because the stacks may reallocate while the container is open,
  // which would invalidate iterators.
  std::size_t first_value;
  std::size_t first_key;
  bool is_object;
  // True until the first element begins; it tells the loop whether a comma must come before the
  // next one.
  bool empty;
};

// The innermost open container owns the top of `values`, so closing it takes everything from its
// `first_value` up. For [1,[2,3]] the stack reaches 1, 2, 3; the inner close leaves 1, [2,3], and
// the outer one leaves the root.
struct Stacks {
  std::vector<Json> values;
  std::vector<std::string> keys;
  std::vector<Frame> open;
};

Json close_array(Stacks& st, const Frame& frame) {
  Json out(Json::value_t::array);
  auto& items = out.get_ref<Json::array_t&>();
  const auto first = st.values.begin() + static_cast<std::ptrdiff_t>(frame.first_value);
  items.reserve(static_cast<std::size_t>(st.values.end() - first));
  for (auto it = first; it != st.values.end(); ++it) items.push_back(std::move(*it));
  // Drops the moved-from values, so the parent's earlier elements are on top again.
  st.values.erase(first, st.values.end());
  return out;
}

Json close_object(Stacks& st, const Frame& frame) {
  Json out(Json::value_t::object);
  auto& members = out.get_ref<Json::object_t&>();
  // Nested containers have already shrunk to one value each, so key i of this frame belongs to
  // value i.
  const std::size_t count = st.keys.size() - frame.first_key;
  for (std::size_t i = 0; i < count; ++i) {
    std::string& key = st.keys[frame.first_key + i];
    Json& value = st.values[frame.first_value + i];
    // Keys usually come in order (files this program writes sort them): the
    // hint makes each insertion constant time. A repeated key's later value
    // replaces the earlier one.
    if (members.empty() || std::prev(members.end())->first < key) {
      members.emplace_hint(members.end(), std::move(key), std::move(value));
    } else {
      members.insert_or_assign(std::move(key), std::move(value));
    }
  }
  st.values.resize(frame.first_value);
  st.keys.resize(frame.first_key);
  return out;
}

// One value at the cursor; `st` starts empty and ends so.
Json parse_value(JsonCursor& s, int max_depth, Stacks& st) {
  // Opens a container at '[' or '{', else reads a scalar onto the value stack.
  auto begin_value = [&]() {
    const char c = s.peek();
    if (c == '[' || c == '{') {
      // Tested before the push: with a limit of 2, [[1]] opens at sizes 0 and 1, and a third
      // bracket meets size 2 and declines.
      if (max_depth > 0 && st.open.size() >= static_cast<std::size_t>(max_depth)) throw JsonDecline{};
      s.expect(c);
      st.open.push_back(Frame{st.values.size(), st.keys.size(), c == '{', true});
      return;
    }
    st.values.push_back(s.scalar());
  };

  // A scalar at the top level leaves `open` empty, so the loop does not run. Nesting grows `open`
  // rather than the call stack.
  begin_value();
  while (!st.open.empty()) {
    Frame& frame = st.open.back();
    s.skip_space();
    const char closing = frame.is_object ? '}' : ']';
    if (s.peek() == closing) {
      s.expect(closing);
      // Copied because pop_back ends the life of the element `frame` refers to.
      const Frame done = frame;
      st.open.pop_back();
      st.values.push_back(done.is_object ? close_object(st, done) : close_array(st, done));
      continue;
    }
    // The closing bracket was tested before this comma, so [1,] declines: after the comma a value
    // must follow, and scalar() finds ']' instead.
    if (!frame.empty) {
      s.expect(',');
      s.skip_space();
    }
    frame.empty = false;
    if (frame.is_object) {
      s.expect('"');
      st.keys.push_back(s.string());
      s.skip_space();
      s.expect(':');
      s.skip_space();
    }
    begin_value();  // may grow `open`: `frame` is not used after this
  }
  // Every container has collapsed into one value by now, so only the root is left.
  Json root = std::move(st.values.back());
  st.values.pop_back();
  return root;
}

}  // namespace

Json JsonCursor::value(int max_depth) {
  const char c = peek();
  // A scalar needs no stacks.
  if (c != '[' && c != '{') return scalar();
  Stacks stacks;
  return parse_value(*this, max_depth, stacks);
}

std::optional<Json> parse_json_fast(std::string_view text, int max_depth) {
  // The cursor copies string bytes from 0x80 up without checking them, so this has to come first.
  if (!is_valid_utf8(text)) return std::nullopt;
  try {
    JsonCursor cursor(text);
    cursor.skip_space();
    Json root = cursor.value(max_depth);
    cursor.skip_space();
    // Anything but white space after the value, as in "1 2", is a syntax error.
    if (!cursor.at_end()) return std::nullopt;
    return root;
  } catch (const JsonDecline&) {
    return std::nullopt;
  }
}

}  // namespace quorindel::core::detail
