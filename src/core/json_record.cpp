#include "core/json_record.hpp"

#include <set>

#include <fmt/format.h>

#include "core/detail/json_fast_parse.hpp"

namespace quorindel::core {

namespace {

using Event = Json::parse_event_t;

std::string shorten(const std::string& s) {
  constexpr std::size_t kMax = 80;
  if (s.size() <= kMax) return s;
  return s.substr(0, kMax) + "...";
}

// [SECTION] error positions ---------------------------------------------------
//
// The general parser names line and column in its syntax errors but not in its
// number overflow, nor in the nesting limit our callback enforces. Both are
// found again by a small scan of the text, which is valid JSON up to the
// faulty place (anything earlier would have been the error instead).

// "line L, column C" (both from 1, the column in bytes) of byte `offset`.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("line {}, column {}", line, offset - line_start + 1);
}

// Calls on_token(offset, token) for every bracket and every number outside
// strings, in text order, until it returns true; gives that offset or npos.
template <class F>
std::size_t scan_tokens(std::string_view text, F on_token) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i + 1;
      while (end < text.size() && (text[end] == '-' || text[end] == '+' || text[end] == '.' ||
                                   text[end] == 'e' || text[end] == 'E' || (text[end] >= '0' && text[end] <= '9'))) {
        ++end;
      }
      if (on_token(i, text.substr(i, end - i))) return i;
      i = end - 1;
    } else if (c == '[' || c == '{' || c == ']' || c == '}') {
      if (on_token(i, text.substr(i, 1))) return i;
    }
  }
  return std::string_view::npos;
}

// The first bracket that opens a level deeper than `max_depth`.
std::size_t first_too_deep(std::string_view text, int max_depth) {
  int depth = 0;
  return scan_tokens(text, [&](std::size_t, std::string_view token) {
    if (token == "[" || token == "{") return ++depth > max_depth;
    if (token == "]" || token == "}") --depth;
    return false;
  });
}

// The first number too large for a double. Only a number with an exponent or
// of more than 300 characters can be one; the parser itself judges each.
std::size_t first_overflowing_number(std::string_view text) {
  return scan_tokens(text, [](std::size_t, std::string_view token) {
    if (token.size() == 1 && (token[0] < '0' || token[0] > '9')) return false;
    if (token.size() <= 300 && token.find_first_of("eE") == std::string_view::npos) return false;
    try {
      const Json number = Json::parse(token.begin(), token.end());
      (void)number;
    } catch (const Json::out_of_range&) {
      return true;
    } catch (const Json::exception&) {
    }
    return false;
  });
}

// The parser's message with the text it quotes after "last read: '" cut to a
// few dozen bytes (at a character boundary), so a 5,000-digit number or a
// long string is not echoed whole.
std::string bounded_parser_message(std::string message) {
  constexpr std::string_view kQuoteStart = "last read: '";
  constexpr std::size_t kKept = 40;
  const std::size_t start = message.find(kQuoteStart);
  if (start == std::string::npos) return message;
  const std::size_t from = start + kQuoteStart.size();
  const std::size_t end = message.rfind("'");
  if (end == std::string::npos || end <= from || end - from <= kKept + 3) return message;
  std::size_t cut = from + kKept;
  while (cut > from && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  message.replace(cut, end - cut, "...");
  return message;
}

// Thrown by the parse callback at the nesting limit; turned into a JsonError
// with the position.
struct NestingLimit {};

}  // namespace

Json parse_json(std::string_view text, const JsonParseOptions& options) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    throw JsonError("expected value at line 1 column 1");
  }
  if (!options.mark_repeated_keys) {
    // Well-formed text takes the fast path; anything it declines goes through
    // the general parser below, which gives the same value or the error text.
    if (auto value = detail::parse_json_fast(text, options.max_depth)) return std::move(*value);
  }
  // One set of seen keys per open object (arrays push nothing).
  std::vector<std::set<std::string, std::less<>>> seen;
  std::vector<std::optional<std::string>> repeated;
  const int max_depth = options.max_depth;
  const bool mark = options.mark_repeated_keys;
  auto callback = [&](int depth, Event event, Json& parsed) -> bool {
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        if (max_depth > 0 && depth >= max_depth) throw NestingLimit{};
        if (mark && event == Event::object_start) {
          seen.emplace_back();
          repeated.emplace_back();
        }
        break;
      case Event::key: {
        if (!mark) break;
        const auto& key = parsed.get_ref<const std::string&>();
        if (!seen.back().insert(key).second && !repeated.back()) repeated.back() = key;
        break;
      }
      case Event::object_end:
        if (!mark) break;
        if (repeated.back()) parsed[std::string(kDuplicateKeyMarker)] = *repeated.back();
        seen.pop_back();
        repeated.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  Json value;
  try {
    if (!mark && max_depth == 0) {
      // Nothing to watch: the plain parser (a repeated key's later value wins).
      value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                          /*ignore_comments=*/false);
    } else {
      value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                          /*ignore_comments=*/false);
    }
  } catch (const NestingLimit&) {
    throw JsonError("recursion limit exceeded at " + position_text(text, first_too_deep(text, max_depth)));
  } catch (const Json::out_of_range& e) {
    // A number too large for a double (1e400): named by its place, not quoted.
    const std::size_t at = first_overflowing_number(text);
    if (at == std::string_view::npos) throw JsonError(bounded_parser_message(e.what()));
    throw JsonError("number overflow at " + position_text(text, at));
  } catch (const Json::exception& e) {
    throw JsonError(bounded_parser_message(e.what()));
  }
  // The general parser takes a NUL byte for the end of the input; after a
  // complete value it is text after the value like any other.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    throw JsonError("[json.exception.parse_error.101] parse error at " + position_text(text, nul) +
                    ": syntax error while parsing value - unexpected NUL byte; expected end of input");
  }
  return value;
}

const std::string* duplicate_key_of(const Json& object) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(kDuplicateKeyMarker);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + shorten(Json(value.get<std::string>()).dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void throw_invalid_type(const Json& found, std::string_view expected) {
  throw JsonError("invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

RecordReader::RecordReader(const Json& value, std::string_view record_name,
                           std::span<const std::string_view> fields)
    : value_(value), record_name_(record_name), fields_(fields) {
  if (value.is_array()) {
    array_form_ = true;
    if (value.size() > fields.size()) {
      throw JsonError("invalid length " + std::to_string(value.size()) + ", expected struct " +
                      std::string(record_name) + " with " + std::to_string(fields.size()) +
                      " elements");
    }
    return;
  }
  if (!value.is_object()) throw_invalid_type(value, "struct " + std::string(record_name));
  if (const std::string* dup = duplicate_key_of(value)) {
    throw JsonError("duplicate field `" + *dup + "`");
  }
}

const Json* RecordReader::find(std::string_view field) const {
  if (array_form_) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i] == field) return i < value_.size() ? &value_[i] : nullptr;
    }
    return nullptr;
  }
  const auto it = value_.find(field);
  return it == value_.end() ? nullptr : &*it;
}

void RecordReader::missing(std::string_view field) const {
  if (array_form_) {
    throw JsonError("invalid length " + std::to_string(value_.size()) + ", expected struct " +
                    std::string(record_name_) + " with " + std::to_string(fields_.size()) +
                    " elements");
  }
  throw JsonError("missing field `" + std::string(field) + "`");
}

void RecordReader::rethrow_in_field(const JsonError& e, std::string_view field) const {
  // Keep the innermost message; name the outermost path once.
  std::string msg = e.what();
  if (msg.rfind(" (in ", 0) == std::string::npos && msg.find(" (in `") == std::string::npos) {
    msg += " (in `" + std::string(record_name_) + "." + std::string(field) + "`)";
  }
  throw JsonError(msg);
}

TaggedValue read_tagged(const Json& value, std::string_view enum_name) {
  if (value.is_string()) return {value.get<std::string>(), nullptr};
  if (value.is_object()) {
    if (const std::string* dup = duplicate_key_of(value)) {
      throw JsonError("duplicate field `" + *dup + "`");
    }
    if (value.size() == 1) {
      const auto it = value.begin();
      return {it.key(), &it.value()};
    }
    throw JsonError("invalid value: " + describe_json(value) + ", expected map with a single key (enum " +
                    std::string(enum_name) + ")");
  }
  throw_invalid_type(value, "enum " + std::string(enum_name));
}

void throw_unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
  std::string list;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i > 0) list += i + 1 == expected.size() ? " or " : ", ";
    list += fmt::format("`{}`", expected[i]);
  }
  throw JsonError(fmt::format("unknown variant `{}`, expected {}{}", shorten(std::string(found)),
                              expected.size() == 1 ? "" : "one of ", list));
}


}  // namespace quorindel::core
