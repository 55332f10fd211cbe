#pragma once
// A fast path for parse_json: an iterative parser straight into a Json value
// for well-formed text, several times quicker than the general parser on
// large files (project files run to tens of megabytes of numbers).
//
// It either gives exactly the value the general parser would give — integers
// without fraction or exponent as unsigned (non-negative) or signed
// (negative, "-0" included) 64-bit values, other numbers as the correctly
// rounded double, a repeated key's later value — or declines with nullopt:
// on any syntax error, nesting deeper than `max_depth` (when positive),
// invalid UTF-8, a number outside the 64-bit or double range, and anything
// else it does not handle. The caller then runs the general parser, which
// produces the error text (line and column) or the value. It never throws
// for bad input.
//
// JsonCursor is the same parser one step at a time, for readers that take a
// large text straight into their records and build values only for the parts
// they do not read themselves. Each step throws JsonDecline where
// parse_json_fast would decline; the reader then gives up and leaves the text
// to parse_json.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"

namespace quorindel::core::detail {

std::optional<Json> parse_json_fast(std::string_view text, int max_depth);

// Thrown by JsonCursor for anything parse_json_fast would decline.
struct JsonDecline {};

class JsonCursor {
 public:
  // `text` must be valid UTF-8 (the caller checked it) and outlive the cursor.
  explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const noexcept { return p_ == end_; }
  char peek() const {
    if (p_ == end_) throw JsonDecline{};
    return *p_;
  }
  void skip_space() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  void expect(char c) {
    if (p_ == end_ || *p_ != c) throw JsonDecline{};
    ++p_;
  }
  // Skips white space, then takes `c` if it is next.
  bool take(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A string after its opening quote, up to and past the closing one.
  std::string string();

  // One whole value at the cursor, at most `max_depth` containers deep
  // (0: no limit).
  Json value(int max_depth);

  // An array at the cursor whose every element is an integer from 0 to 255,
  // into `out` (replacing what it held).
  void byte_array(std::vector<std::uint8_t>& out);

  // Calls on_key(key) for each key of the object at the cursor, with the
  // cursor at the key's value, which on_key must take whole.
  template <class F>
  void each_member(F&& on_key) {
    skip_space();
    expect('{');
    if (take('}')) return;
    do {
      skip_space();
      expect('"');
      const std::string key = string();
      skip_space();
      expect(':');
      skip_space();
      on_key(std::string_view(key));
    } while (take(','));
    expect('}');
  }

  // Calls on_element() for each element of the array at the cursor, with the
  // cursor at the element, which on_element must take whole.
  template <class F>
  void each_element(F&& on_element) {
    skip_space();
    expect('[');
    if (take(']')) return;
    do {
      skip_space();
      on_element();
    } while (take(','));
    expect(']');
  }

  // A string, number, true, false or null at the cursor.
  Json scalar();

 private:
  Json number();
  std::size_t digits() noexcept;
  unsigned hex4();
  void escape(std::string& out);
  void expect_word(std::string_view word);

  const char* p_;
  const char* end_;
};

}  // namespace quorindel::core::detail
