#pragma once
// The JSON forms of a record with a field table (model/record_fields.hpp):
// the writer, the strict reader and the lenient reader, each one loop over the
// table. Included by the model's sources and the project file's readers only.
//
// Strict: a std::optional member may be absent or null; a defaulted field may
// be absent (the default record's value); every other member is required.
// Lenient (project files): a key that is present replaces the member with
// what lenient_value makes of it, or what the caller's `special` reader does
// for the fields it takes; an absent key keeps the start value.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"
#include "model/record_fields.hpp"

namespace quorindel::model::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct FloatArray : std::false_type {};
template <std::size_t N>
struct FloatArray<std::array<float, N>> : std::true_type {};

template <class T>
constexpr bool kUnsigned = std::is_unsigned_v<T> && !std::is_same_v<T, bool>;

// One value read leniently: numbers, booleans and texts of the wrong kind give
// `fallback`; an unsigned integer keeps its low bits; a colour is taken per
// component; an array of floats per element (0.0 for each unusable one, all
// 0.0 when it is not an array that long); an optional integer or record is
// none unless usable; any other record must read strictly, else `fallback`.
template <class M>
M lenient_value(const core::Json& v, const M& fallback) {
  if constexpr (std::is_same_v<M, float>) {
    return core::lenient_f32(v).value_or(fallback);
  } else if constexpr (std::is_same_v<M, bool>) {
    return core::lenient_bool(v).value_or(fallback);
  } else if constexpr (std::is_same_v<M, std::string>) {
    return core::lenient_text(v).value_or(fallback);
  } else if constexpr (kUnsigned<M>) {
    return core::lenient_unsigned<M>(v).value_or(fallback);
  } else if constexpr (std::is_same_v<M, std::array<std::uint8_t, 3>>) {
    return core::lenient_rgb(v, fallback);
  } else if constexpr (FloatArray<M>::value) {
    M out{};
    if (!v.is_array() || v.size() < out.size()) return out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = core::lenient_f32(v[i]).value_or(0.0f);
    return out;
  } else if constexpr (IsOptional<M>::value) {
    using T = typename M::value_type;
    if constexpr (kUnsigned<T>) {
      return core::lenient_unsigned<T>(v);
    } else {
      return core::lenient_record<T>(v);
    }
  } else {
    return core::lenient_record<M>(v).value_or(fallback);
  }
}

template <class R>
core::Json write_record(const R& record) {
  core::RecordWriter w;
  for_each_record_field<R>([&](const auto& field) { w.field(field.name, field.of(record)); });
  return w.take();
}

// Throws core::JsonError naming the record and the field.
template <class R>
R read_record(const core::Json& value, std::string_view record_name) {
  static constexpr auto kNames = record_field_names<R>();
  const core::RecordReader r(value, record_name, kNames);
  R out;
  for_each_record_field<R>([&](const auto& field) {
    using M = std::remove_cvref_t<decltype(field.of(out))>;
    if constexpr (IsOptional<M>::value) {
      field.of(out) = r.template optional<typename M::value_type>(field.name);
    } else {
      if (field.defaulted) {
        static const R defaults{};
        field.of(out) = r.template or_default<M>(field.name, field.of(defaults));
      } else {
        field.of(out) = r.template required<M>(field.name);
      }
    }
  });
  return out;
}

// What read_record_lenient does with no special fields.
struct NoSpecialFields {
  template <class R>
  bool operator()(std::string_view /*name*/, const core::Json& /*value*/, R& /*record*/) const noexcept {
    return false;
  }
};

// Never fails; a value that is not an object reads as one with no keys.
// `fallbacks` gives each member's value for a present but unusable key.
// `special(name, value, record)` reads the fields it knows and returns true
// for them (lists read element by element, for instance).
template <class R, class Special = NoSpecialFields>
R read_record_lenient(const core::Json& value, R start, const R& fallbacks, Special&& special = {}) {
  for_each_record_field<R>([&](const auto& field) {
    if (const core::Json* v = core::lenient_member(value, field.name)) {
      if (!special(field.name, *v, start)) field.of(start) = lenient_value(*v, field.of(fallbacks));
    }
  });
  return start;
}

}  // namespace quorindel::model::detail
