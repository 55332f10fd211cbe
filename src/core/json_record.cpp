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
        if (max_depth > 0 && depth >= max_depth) throw JsonError("recursion limit exceeded");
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
  try {
    if (!mark && max_depth == 0) {
      // Nothing to watch: the plain parser (a repeated key's later value wins).
      return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                         /*ignore_comments=*/false);
    }
    return Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    // parse_error, and out_of_range for a number too large for a double (1e400).
    throw JsonError(e.what());
  }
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
