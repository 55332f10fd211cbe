#pragma once
// Bus: a mixer bus that instrument channels can feed (Instrument::output_bus
// holds its `id`), with its own gain, pan and insert chains; it sums into the
// master. A plain value: copying a bus (or a list of them) copies its chains
// and plug-in slots with their state bytes.
//
//   Bus bus;                 // id 0, "Bus", colour 100 150 200, volume 1, pan 0
//   bus_by_id(doc.buses, 2)  // first bus with id 2, or nullptr
//
// JSON (keys written in ascending order; strict reading takes the object, all
// seven keys required, or the array of its values in field order):
//   "color" [r, g, b], "effects" [...], "id", "name", "pan",
//   "plugin_inserts" [...], "volume"
// read_bus_lenient is the project file's forgiving form.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/effect_model.hpp"
#include "model/hosted_plugin.hpp"
#include "model/instrument.hpp"
#include "model/record_fields.hpp"

namespace quorindel::model {

struct Bus {
  std::uint64_t id = 0;                       // unique, taken from next_bus_id
  std::string name = "Bus";
  Rgb color = kReadDefaultColor;              // red, green, blue
  float volume = 1.0f;                        // bus gain (linear)
  float pan = 0.0f;                           // -1 (left) .. 1 (right)
  EffectChain effects;                        // built-in inserts, in processing order
  std::vector<HostedPlugin> plugin_inserts;   // plug-in insert slots, in order

  bool operator==(const Bus&) const = default;
};

// The record's field names in declaration order (the array form's order).
template <>
struct RecordFieldTable<Bus> {
  static constexpr auto fields = std::make_tuple(
      record_field("id", &Bus::id), record_field("name", &Bus::name), record_field("color", &Bus::color),
      record_field("volume", &Bus::volume), record_field("pan", &Bus::pan), record_field("effects", &Bus::effects),
      record_field("plugin_inserts", &Bus::plugin_inserts));
};

inline constexpr auto kBusFields = record_field_names<Bus>();

// The first bus with `id`, or nullptr.
const Bus* bus_by_id(std::span<const Bus> buses, std::uint64_t id) noexcept;
Bus* bus_by_id(std::vector<Bus>& buses, std::uint64_t id) noexcept;
// Position of the first bus with `id`.
std::optional<std::size_t> bus_index_by_id(std::span<const Bus> buses, std::uint64_t id) noexcept;

core::Json to_json_value(const Bus& bus);
void from_json_value(const core::Json& value, Bus& bus);

// One element of a project's "buses" array, never failing: id a non-negative
// integer else 0; name a string else "Bus"; color lenient RGB over
// kReadDefaultColor; volume and pan any number else 1.0 and 0.0; effects and
// plugin_inserts a list whose every element is valid, else empty. A value that
// is not an object reads as an object with no keys.
Bus read_bus_lenient(const core::Json& value);

}  // namespace quorindel::model
