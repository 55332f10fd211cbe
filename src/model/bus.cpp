#include "model/bus.hpp"

#include "core/json_lenient.hpp"
#include "core/json_record.hpp"

namespace quorindel::model {

const Bus* bus_by_id(std::span<const Bus> buses, std::uint64_t id) noexcept {
  for (const Bus& b : buses)
    if (b.id == id) return &b;
  return nullptr;
}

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

core::Json to_json_value(const Bus& bus) {
  return core::RecordWriter()
      .field("id", bus.id)
      .field("name", bus.name)
      .field("color", bus.color)
      .field("volume", bus.volume)
      .field("pan", bus.pan)
      .field("effects", bus.effects)
      .field("plugin_inserts", bus.plugin_inserts)
      .take();
}

void from_json_value(const core::Json& value, Bus& bus) {
  const core::RecordReader r(value, "Bus", kBusFields);
  Bus out;
  out.id = r.required<std::uint64_t>("id");
  out.name = r.required<std::string>("name");
  out.color = r.required<Rgb>("color");
  out.volume = r.required<float>("volume");
  out.pan = r.required<float>("pan");
  out.effects = r.required<EffectChain>("effects");
  out.plugin_inserts = r.required<std::vector<HostedPlugin>>("plugin_inserts");
  bus = std::move(out);  // a failed read leaves the caller's value as it was
}

Bus read_bus_lenient(const core::Json& value) {
  Bus out;
  const auto member = [&](std::string_view key) { return core::lenient_member(value, key); };
  if (const auto* v = member("id")) out.id = core::lenient_u64(*v).value_or(0);
  if (const auto* v = member("name")) out.name = core::lenient_text(*v).value_or("Bus");
  if (const auto* v = member("color")) out.color = core::lenient_rgb(*v, kReadDefaultColor);
  if (const auto* v = member("volume")) out.volume = core::lenient_f32(*v).value_or(1.0f);
  if (const auto* v = member("pan")) out.pan = core::lenient_f32(*v).value_or(0.0f);
  if (const auto* v = member("effects")) out.effects = core::lenient_record<EffectChain>(*v).value_or(EffectChain{});
  if (const auto* v = member("plugin_inserts")) {
    out.plugin_inserts =
        core::lenient_record<std::vector<HostedPlugin>>(*v).value_or(std::vector<HostedPlugin>{});
  }
  return out;
}

}  // namespace quorindel::model
