#pragma once
// Typed JSON records: the one place that implements the record rules.
//
// Writing
//   - objects are nlohmann objects, whose keys come out in ascending byte order;
//   - 32-bit floats are widened to 64 bits (0.3f is written 0.30000001192092896);
//   - a float that is not finite is written as null (which does not read back);
//   - an absent optional is null; enumerations are externally tagged: a variant
//     without data is its name, a variant with data {"Name": payload}.
// Reading
//   - parse_json() refuses a byte-order mark and marks objects that repeat a
//     key, so the record holding them fails;
//   - RecordReader: keys in any order, unknown keys ignored, a missing required
//     key or a wrongly typed value fails the record; the record may also be an
//     array of its field values in declaration order;
//   - integers are accepted where a float is expected; floats are never
//     accepted for integers; integers out of the target's range fail.
// Failures throw JsonError with a message naming the field and what was found
// ("missing field `divisions`", "invalid type: string \"x\", expected u32").
//
//   struct Point { float beat = 0; float value = 0; };
//   Json to_json_value(const Point& p) {
//     return Json{{"beat", write_json(p.beat)}, {"value", write_json(p.value)}};
//   }
//   void from_json_value(const Json& v, Point& p) {
//     static constexpr std::array<std::string_view, 2> kFields{"beat", "value"};
//     RecordReader r(v, "Point", kFields);
//     p.beat = r.required<float>("beat");
//     p.value = r.required<float>("value");
//   }
//
// [SECTION] errors and parsing
// [SECTION] codecs for values
// [SECTION] records
// [SECTION] externally tagged enumerations
// [SECTION] Result wrappers

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_fwd.hpp"
#include "core/result.hpp"

namespace quorindel::core {

// [SECTION] errors and parsing ------------------------------------------------

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonParseOptions {
  // Deepest nesting of arrays and objects accepted; 0 means no limit.
  // {"a": [1]} nests 2 levels deep: it parses with 2 and fails with 1.
  int max_depth = 0;
  // true: an object that repeats a key is marked (see kDuplicateKeyMarker),
  // so reading it as a record fails. false: the later value wins, silently:
  // {"a": 1, "a": 2} parses as {"a": 2}.
  bool mark_repeated_keys = true;
};

// Parses one JSON text; only whitespace may follow the value. A leading UTF-8
// byte-order mark is refused. Objects that repeat a key are marked so that
// reading them as a record fails, unless options.mark_repeated_keys is off.
// Nesting deeper than options.max_depth throws "recursion limit exceeded at
// line L, column C" (the bracket that opens the level too many); a number too
// large for a double throws "number overflow at line L, column C" without
// quoting it; syntax errors name line and column and quote at most a few dozen
// bytes of the text; a NUL byte after the value is text after the value.
// The parser itself does not recurse, so any depth is safe to parse.
// Throws JsonError.
Json parse_json(std::string_view text, const JsonParseOptions& options = {});

// The key parse_json adds to an object that repeated a key; its value is the
// repeated key. Record readers refuse such objects.
inline constexpr std::string_view kDuplicateKeyMarker = "\x01quorindel-duplicate-key";

// The repeated key of an object marked by parse_json, or nullptr.
const std::string* duplicate_key_of(const Json& object);

// "string \"abc\"", "integer `5`", "floating point `1.5`", "map", ... for messages.
std::string describe_json(const Json& value);

[[noreturn]] void throw_invalid_type(const Json& found, std::string_view expected);

// [SECTION] codecs for values -------------------------------------------------

template <class T, class = void>
struct JsonCodec {
  // Records: argument-dependent to_json_value / from_json_value.
  static Json write(const T& value) { return to_json_value(value); }
  static T read(const Json& v) {
    T out{};
    from_json_value(v, out);
    return out;
  }
};

template <class T>
Json write_json(const T& value) { return JsonCodec<T>::write(value); }

template <class T>
T read_json(const Json& value) { return JsonCodec<T>::read(value); }

template <>
struct JsonCodec<bool> {
  static Json write(bool v) { return Json(v); }
  static bool read(const Json& v) {
    if (!v.is_boolean()) throw_invalid_type(v, "a boolean");
    return v.get<bool>();
  }
};

template <class I>
constexpr std::string_view integer_type_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
struct JsonCodec<I> {
  static Json write(I v) { return Json(v); }
  static I read(const Json& v) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (std::cmp_greater(u, std::numeric_limits<I>::max())) out_of_range(v);
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      const auto s = v.get<std::int64_t>();
      if (!std::in_range<I>(s)) out_of_range(v);
      return static_cast<I>(s);
    }
    throw_invalid_type(v, integer_type_name<I>());
  }

 private:
  [[noreturn]] static void out_of_range(const Json& v) {
    throw JsonError("invalid value: " + describe_json(v) + ", expected " +
                    std::string(integer_type_name<I>()));
  }
};

template <class F>
  requires std::floating_point<F>
struct JsonCodec<F> {
  static Json write(F v) {
    if (!std::isfinite(v)) return Json(nullptr);
    return Json(static_cast<double>(v));
  }
  static F read(const Json& v) {
    if (!v.is_number()) throw_invalid_type(v, sizeof(F) == 4 ? "f32" : "f64");
    return static_cast<F>(v.get<double>());
  }
};

template <>
struct JsonCodec<std::string> {
  static Json write(const std::string& v) { return Json(v); }
  static std::string read(const Json& v) {
    if (!v.is_string()) throw_invalid_type(v, "a string");
    return v.get<std::string>();
  }
};

template <class T>
struct JsonCodec<std::vector<T>> {
  static Json write(const std::vector<T>& v) {
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(v.size());
    for (const auto& e : v) out.push_back(write_json(e));
    return out;
  }
  static std::vector<T> read(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(read_json<T>(e));
    return out;
  }
};

template <class T, std::size_t N>
struct JsonCodec<std::array<T, N>> {
  static Json write(const std::array<T, N>& v) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(write_json(e));
    return out;
  }
  static std::array<T, N> read(const Json& v) {
    if (!v.is_array()) throw_invalid_type(v, "an array of " + std::to_string(N));
    if (v.size() != N) {
      throw JsonError("invalid length " + std::to_string(v.size()) + ", expected an array of length " +
                      std::to_string(N));
    }
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = read_json<T>(v[i]);
    return out;
  }
};

// Absent optionals are written as null; null reads back as absent.
template <class T>
struct JsonCodec<std::optional<T>> {
  static Json write(const std::optional<T>& v) { return v ? write_json(*v) : Json(nullptr); }
  static std::optional<T> read(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_json<T>(v);
  }
};

// [SECTION] records -----------------------------------------------------------

// Reads one record given as an object (keys in any order, unknown keys ignored)
// or as an array of its field values in declaration order. `fields` must
// outlive the reader (use a static constexpr array).
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name,
               std::span<const std::string_view> fields);

  bool is_array_form() const noexcept { return array_form_; }

  // The field's raw value, or nullptr when absent.
  const Json* find(std::string_view field) const;

  template <class T>
  T required(std::string_view field) const {
    const Json* v = find(field);
    if (v == nullptr) missing(field);
    return read_field<T>(*v, field);
  }

  // Absent keeps `fallback`; a present value must read as T.
  template <class T>
  T or_default(std::string_view field, T fallback) const {
    const Json* v = find(field);
    if (v == nullptr) return fallback;
    return read_field<T>(*v, field);
  }

  // Absent or null gives nullopt.
  template <class T>
  std::optional<T> optional(std::string_view field) const {
    const Json* v = find(field);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return read_field<T>(*v, field);
  }

  [[noreturn]] void missing(std::string_view field) const;

 private:
  template <class T>
  T read_field(const Json& v, std::string_view field) const {
    try {
      return read_json<T>(v);
    } catch (const JsonError& e) {
      rethrow_in_field(e, field);
    }
  }
  [[noreturn]] void rethrow_in_field(const JsonError& e, std::string_view field) const;

  const Json& value_;
  std::string_view record_name_;
  std::span<const std::string_view> fields_;
  bool array_form_ = false;
};

// Builds a record object: w.field("beat", beat).field("value", value).take().
class RecordWriter {
 public:
  RecordWriter() : object_(Json::object()) {}
  template <class T>
  RecordWriter& field(std::string_view key, const T& value) {
    object_[std::string(key)] = write_json(value);
    return *this;
  }
  RecordWriter& raw(std::string_view key, Json value) {
    object_[std::string(key)] = std::move(value);
    return *this;
  }
  Json take() { return std::move(object_); }

 private:
  Json object_;
};

// [SECTION] externally tagged enumerations ------------------------------------

// One read enumeration value: the variant's name and, for {"Name": payload},
// the payload (nullptr for the bare-string form).
struct TaggedValue {
  std::string name;
  const Json* payload = nullptr;
};

// Accepts "Name" or an object with exactly one key. Throws otherwise.
TaggedValue read_tagged(const Json& value, std::string_view enum_name);

inline Json write_tagged(std::string_view name) { return Json(std::string(name)); }
inline Json write_tagged(std::string_view name, Json payload) {
  Json out = Json::object();
  out[std::string(name)] = std::move(payload);
  return out;
}

[[noreturn]] void throw_unknown_variant(std::string_view found,
                                        std::span<const std::string_view> expected);

// A variant that carries no data: written as its name; read from the name or
// from {"Name": null}.
template <class E, std::size_t N>
E read_unit_enum(const Json& value, std::string_view enum_name,
                 const std::array<std::pair<std::string_view, E>, N>& variants) {
  const TaggedValue t = read_tagged(value, enum_name);
  for (const auto& [name, e] : variants) {
    if (t.name == name) {
      if (t.payload != nullptr && !t.payload->is_null()) throw_invalid_type(*t.payload, "unit variant");
      return e;
    }
  }
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].first;
  throw_unknown_variant(t.name, names);
}

template <class E, std::size_t N>
Json write_unit_enum(E value, const std::array<std::pair<std::string_view, E>, N>& variants) {
  for (const auto& [name, e] : variants)
    if (e == value) return write_tagged(name);
  throw std::logic_error("write_unit_enum: value missing from the variant table");
}

// [SECTION] Result wrappers ---------------------------------------------------

template <class T>
Result<T> try_read_json(const Json& value) {
  try {
    return read_json<T>(value);
  } catch (const JsonError& e) {
    return Failure{e.what()};
  }
}

// Parses `text` (only whitespace may follow) and reads one T from it.
template <class T>
Result<T> parse_json_as(std::string_view text, const JsonParseOptions& options = {}) {
  try {
    return read_json<T>(parse_json(text, options));
  } catch (const JsonError& e) {
    return Failure{e.what()};
  }
}


}  // namespace quorindel::core
