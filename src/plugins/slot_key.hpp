#pragma once
// PluginSlotKey: the system-wide address of one plug-in slot — which rack owns
// it (PluginRackTarget) and where it sits in that rack's list of hosted
// plug-in records. Control registries, the transport, the load-error registry
// and the log lines all use it.
//
//   PluginSlotKey key{PluginRackTarget::Bus{7}, 2};
//   to_text(key)        == "PluginSlotKey { target: Bus(7), slot: 2 }"
//   fmt::format("{}", PluginRackTarget::Master{}) == "Master"
//
// Keys compare equal when tag, payload and slot are equal, and are hashable
// (std::hash<PluginSlotKey>), so they serve as unordered-map keys.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include <fmt/format.h>

namespace quorindel::plugins {

namespace rack_targets {
// The insert chain of one instrument channel.
struct Instrument {
  std::uint64_t id = 0;  // instrument id
  friend bool operator==(const Instrument&, const Instrument&) = default;
};
// The generator (plug-in instrument) slot of one instrument; its slot is always 0.
struct InstrumentSource {
  std::uint64_t id = 0;  // instrument id
  friend bool operator==(const InstrumentSource&, const InstrumentSource&) = default;
};
// The master insert chain.
struct Master {
  friend bool operator==(const Master&, const Master&) = default;
};
// The insert chain of send return A (0) or B (1).
struct Send {
  std::uint64_t index = 0;  // send index
  friend bool operator==(const Send&, const Send&) = default;
};
// The insert chain of one bus.
struct Bus {
  std::uint64_t id = 0;  // bus id
  friend bool operator==(const Bus&, const Bus&) = default;
};
}  // namespace rack_targets

using PluginRackTargetVariant =
    std::variant<rack_targets::Instrument, rack_targets::InstrumentSource, rack_targets::Master,
                 rack_targets::Send, rack_targets::Bus>;

// The owner of a rack of plug-in slots. The alternative index is the tag:
// Instrument 0, InstrumentSource 1, Master 2, Send 3, Bus 4.
struct PluginRackTarget : PluginRackTargetVariant {
  using Instrument = rack_targets::Instrument;
  using InstrumentSource = rack_targets::InstrumentSource;
  using Master = rack_targets::Master;
  using Send = rack_targets::Send;
  using Bus = rack_targets::Bus;

  using PluginRackTargetVariant::PluginRackTargetVariant;
  using PluginRackTargetVariant::operator=;

  // The tag (0..4) of the case.
  std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(index()); }
  // The payload of the case (instrument id, send index or bus id); 0 for Master.
  std::uint64_t payload() const noexcept;

  friend bool operator==(const PluginRackTarget& a, const PluginRackTarget& b) {
    return static_cast<const PluginRackTargetVariant&>(a) == static_cast<const PluginRackTargetVariant&>(b);
  }
};

struct PluginSlotKey {
  PluginRackTarget target{PluginRackTarget::Master{}};
  // Position in the owner's list of hosted plug-in records, disabled records
  // counted; always 0 for InstrumentSource.
  std::uint64_t slot = 0;

  friend bool operator==(const PluginSlotKey&, const PluginSlotKey&) = default;
};

// Diagnostic text forms: "Instrument(3)", "InstrumentSource(3)", "Master",
// "Send(1)", "Bus(7)"; "PluginSlotKey { target: Bus(7), slot: 2 }".
std::string to_text(const PluginRackTarget& target);
std::string to_text(const PluginSlotKey& key);

}  // namespace quorindel::plugins

template <>
struct std::hash<quorindel::plugins::PluginSlotKey> {
  std::size_t operator()(const quorindel::plugins::PluginSlotKey& key) const noexcept;
};

// fmt support: "{}" prints the diagnostic text form.
template <>
struct fmt::formatter<quorindel::plugins::PluginRackTarget> : fmt::formatter<std::string> {
  template <class Ctx>
  auto format(const quorindel::plugins::PluginRackTarget& target, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(quorindel::plugins::to_text(target), ctx);
  }
};
template <>
struct fmt::formatter<quorindel::plugins::PluginSlotKey> : fmt::formatter<std::string> {
  template <class Ctx>
  auto format(const quorindel::plugins::PluginSlotKey& key, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(quorindel::plugins::to_text(key), ctx);
  }
};
