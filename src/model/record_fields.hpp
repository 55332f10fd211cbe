#pragma once
// Record field tables: a record's fields listed once, as (file key, member)
// pairs in declaration order (the order of the record's array form). The JSON
// writer, the strict and the lenient reader (model/detail/record_json.hpp)
// and every walk over a record's numbers go through the table, so a field is
// added in one place.
//
//   template <> struct RecordFieldTable<Bus> {
//     static constexpr auto fields = std::make_tuple(record_field("id", &Bus::id), ...);
//   };
//   record_field_names<Bus>()   // {"id", "name", ...}: the keys in table order

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace quorindel::model {

template <class R, class M>
struct RecordField {
  std::string_view name;  // the key in files
  M R::*member;
};

template <class R, class M>
constexpr RecordField<R, M> record_field(std::string_view name, M R::*member) {
  return {name, member};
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
