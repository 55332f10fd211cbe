#pragma once
// Record field tables: a record's fields listed once, as (file key, member)
// pairs in declaration order (the order of the record's array form). The JSON
// writer, the strict and the lenient reader (model/detail/record_json.hpp)
// and every walk over a record's numbers (project/project_numbers.cpp) go
// through the table, so a field is added in one place.
//
//   template <> struct RecordFieldTable<Bus> {
//     static constexpr auto fields = std::make_tuple(record_field("id", &Bus::id), ...);
//   };
//   record_field_names<Bus>()   // {"id", "name", ...}: the keys in table order
//
// A field is reached with field.of(record). Kinds of field:
//   record_field("volume", &Clip::volume)              required by the strict
//       reader (a std::optional member may be absent or null);
//   record_field_or_default("volume", &Clip::volume)   absent reads as the
//       default record's value;
//   nested_record_field("note_value", &Bar::time_signature, &TimeSignature::note_value)
//       a member of a member, stored flat in the record's object.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace quorindel::model {

template <class R, class M>
struct RecordField {
  std::string_view name;  // the key in files
  M R::*member;
  bool defaulted = false;  // strict reader: absent reads as the default record's value

  constexpr M& of(R& record) const noexcept { return record.*member; }
  constexpr const M& of(const R& record) const noexcept { return record.*member; }
};

template <class R, class O, class M>
struct NestedRecordField {
  std::string_view name;  // the key in files
  O R::*outer;
  M O::*inner;
  bool defaulted = false;

  constexpr M& of(R& record) const noexcept { return (record.*outer).*inner; }
  constexpr const M& of(const R& record) const noexcept { return (record.*outer).*inner; }
};

template <class R, class M>
constexpr RecordField<R, M> record_field(std::string_view name, M R::*member) {
  return {name, member, false};
}

template <class R, class M>
constexpr RecordField<R, M> record_field_or_default(std::string_view name, M R::*member) {
  return {name, member, true};
}

template <class R, class O, class M>
constexpr NestedRecordField<R, O, M> nested_record_field(std::string_view name, O R::*outer, M O::*inner) {
  return {name, outer, inner, false};
}

// Specialised next to each record that has a table.
template <class R>
struct RecordFieldTable;

// Calls f(field) for every RecordField of R, in table order.
template <class R, class F>
constexpr void for_each_record_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, RecordFieldTable<R>::fields);
}

template <class R>
constexpr std::size_t record_field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordFieldTable<R>::fields)>>;
}

// The file keys in table order.
template <class R>
constexpr std::array<std::string_view, record_field_count<R>()> record_field_names() {
  std::array<std::string_view, record_field_count<R>()> names{};
  std::size_t i = 0;
  for_each_record_field<R>([&](const auto& field) { names[i++] = field.name; });
  return names;
}

}  // namespace quorindel::model
