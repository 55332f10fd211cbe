/*
 * Reads JSON values that may be missing or of the wrong type. Each reader tests the type before
 * get<>, which would throw on a mismatch, and answers with nullopt, a null pointer or the caller's
 * fallback.
 */
#include "core/json_lenient.hpp"

namespace quorindel::core {

std::optional<double> lenient_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<float> lenient_f32(const Json& value) {
  const std::optional<double> d = lenient_number(value);
  if (!d) return std::nullopt;
  return static_cast<float>(*d);
}

std::optional<std::uint64_t> lenient_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Values built in code (not parsed) hold non-negative integers as signed.
  if (value.is_number_integer()) {
    const auto s = value.get<std::int64_t>();
    // A negative integer falls through to nullopt, and so does a floating-point value, even 3.0.
    if (s >= 0) return static_cast<std::uint64_t>(s);
  }
  return std::nullopt;
}

std::optional<bool> lenient_bool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::string> lenient_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::array<std::uint8_t, 3> lenient_rgb(const Json& value, const std::array<std::uint8_t, 3>& fallback) {
  // Elements after the third are ignored. Within a long enough array, an element that is rejected
  // keeps the fallback's component while the others still apply.
  if (!value.is_array() || value.size() < 3) return fallback;
  std::array<std::uint8_t, 3> out = fallback;
  for (std::size_t i = 0; i < 3; ++i) {
    if (const auto c = lenient_unsigned<std::uint8_t>(value[i])) out[i] = *c;
  }
  return out;
}

const Json* lenient_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end()) return nullptr;
  // Points into `value`, so it lasts only as long as that object keeps the member.
  return &*it;
}

}  // namespace quorindel::core
