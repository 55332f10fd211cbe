#pragma once
// Lenient reading of single JSON values, for readers that take what they can
// use and keep a default for the rest (the project reader, instrument
// presets). Each helper gives the value when the JSON has a usable kind and
// nullopt (or the caller's fallback) otherwise; none of them throws for a
// wrong kind.
//
//   lenient_number(Json(90))                      -> 90.0   (any JSON number)
//   lenient_number(Json("120"))                   -> nullopt
//   lenient_unsigned<std::uint8_t>(Json(300))     -> 44     (low 8 bits kept)
//   lenient_unsigned<std::uint32_t>(parse "1.0")  -> nullopt (not an integer)
//   lenient_unsigned<std::uint32_t>(Json(-1))     -> nullopt
//   lenient_rgb([10, "x", 20], {100, 150, 200})   -> {10, 150, 20}
//   lenient_rgb([10, 20], {100, 150, 200})        -> {100, 150, 200}
//   lenient_record<Tuning>(v)                     -> the strict reading, nullopt on JsonError
//
// "Unsigned integer" means a JSON integer that is not negative; a number
// written with a fraction or an exponent (1.0, 1e2) is not one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "core/json_record.hpp"

namespace quorindel::core {

// Any JSON number, as a 64-bit float.
std::optional<double> lenient_number(const Json& value);

// Any JSON number, through a 64-bit float to a 32-bit float (1e39 gives
// infinity; nothing is clamped).
std::optional<float> lenient_f32(const Json& value);

// A non-negative JSON integer as 64 bits.
std::optional<std::uint64_t> lenient_u64(const Json& value);

// A non-negative JSON integer stored in U by keeping its low bits:
// 4294967300 as 32 bits is 4, 300 as 8 bits is 44.
template <class U>
  requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
std::optional<U> lenient_unsigned(const Json& value) {
  const std::optional<std::uint64_t> v = lenient_u64(value);
  if (!v) return std::nullopt;
  return static_cast<U>(*v);  // modular by definition: the low bits
}

// A JSON boolean.
std::optional<bool> lenient_bool(const Json& value);

// A JSON string.
std::optional<std::string> lenient_text(const Json& value);

// Three colour components: an array of at least three elements gives its
// first three, each a lenient_unsigned<uint8_t> or else that component of
// `fallback`; anything else gives `fallback`.
std::array<std::uint8_t, 3> lenient_rgb(const Json& value, const std::array<std::uint8_t, 3>& fallback);

// A record read with its strict rules (read_json<T>); nullopt when that fails.
template <class T>
std::optional<T> lenient_record(const Json& value) {
  try {
    return read_json<T>(value);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// The value under `key` of an object, or nullptr (also when `value` is not an
// object).
const Json* lenient_member(const Json& value, std::string_view key);

}  // namespace quorindel::core
