/*
 * Finds buses by id with a linear scan and converts them to and from JSON through the field table.
 */
#include "model/bus.hpp"

#include "model/detail/record_json.hpp"

namespace quorindel::model {

const Bus* bus_by_id(std::span<const Bus> buses, std::uint64_t id) noexcept {
  for (const Bus& b : buses)
    if (b.id == id) return &b;
  return nullptr;
}

// Points into the vector, so adding or erasing buses can invalidate it.
Bus* bus_by_id(std::vector<Bus>& buses, std::uint64_t id) noexcept {
  for (Bus& b : buses)
    if (b.id == id) return &b;
  return nullptr;
}

std::optional<std::size_t> bus_index_by_id(std::span<const Bus> buses, std::uint64_t id) noexcept {
  for (std::size_t k = 0; k < buses.size(); ++k)
    if (buses[k].id == id) return k;
  return std::nullopt;
}

core::Json to_json_value(const Bus& bus) { return detail::write_record(bus); }

void from_json_value(const core::Json& value, Bus& bus) {
  bus = detail::read_record<Bus>(value, "Bus");  // a failed read leaves it as it was
}

// The first Bus{} supplies absent keys, the second replaces unusable values.
Bus read_bus_lenient(const core::Json& value) { return detail::read_record_lenient(value, Bus{}, Bus{}); }

}  // namespace quorindel::model
