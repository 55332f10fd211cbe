#pragma once
// PluginEditorTarget: what a plug-in editor (native or parameter view) is
// opened for — one insert slot, or the plug-in instrument of an instrument.
//
//   PluginEditorTarget slot = PluginEditorTarget::Slot{{PluginRackTarget::Bus{7}, 2}};
//   PluginEditorTarget gen  = PluginEditorTarget::InstrumentGenerator{3};
//   to_text(gen) == "InstrumentGenerator(3)"
//   control_slot_key(gen) == PluginSlotKey{PluginRackTarget::InstrumentSource{3}, 0}
//
// Two targets are equal when they are the same case with equal payloads; they
// are hashable (std::hash<PluginEditorTarget>) and ordered (so sets of them
// iterate in a stable order).

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "plugins/slot_key.hpp"

namespace quorindel::plugins {

namespace editor_targets {
// A hosted plug-in in an insert list (an instrument's, the master's, a send's
// or a bus's). InstrumentSource keys resolve to no record.
struct Slot {
  PluginSlotKey key;
  friend bool operator==(const Slot&, const Slot&) = default;
};
// The plug-in instrument record of the instrument with this id.
struct InstrumentGenerator {
  std::uint64_t instrument = 0;
  friend bool operator==(const InstrumentGenerator&, const InstrumentGenerator&) = default;
};
}  // namespace editor_targets

using PluginEditorTargetVariant = std::variant<editor_targets::Slot, editor_targets::InstrumentGenerator>;

struct PluginEditorTarget : PluginEditorTargetVariant {
  using Slot = editor_targets::Slot;
  using InstrumentGenerator = editor_targets::InstrumentGenerator;

  using PluginEditorTargetVariant::PluginEditorTargetVariant;
  using PluginEditorTargetVariant::operator=;

  const Slot* slot() const noexcept { return std::get_if<Slot>(this); }
  // The instrument id of an InstrumentGenerator target; none for a slot.
  std::optional<std::uint64_t> generator_instrument() const noexcept;

  friend bool operator==(const PluginEditorTarget& a, const PluginEditorTarget& b) {
    return static_cast<const PluginEditorTargetVariant&>(a) == static_cast<const PluginEditorTargetVariant&>(b);
  }
};

// A strict weak order: case first, then rack tag, payload and slot index (or
// the instrument id).
bool operator<(const PluginEditorTarget& a, const PluginEditorTarget& b) noexcept;

// The key under which the running engine instance of the target is
// controlled: the slot's own key, or {InstrumentSource{id}, 0}.
PluginSlotKey control_slot_key(const PluginEditorTarget& target) noexcept;

// Diagnostic text: "Slot(Bus(7), 2)", "InstrumentGenerator(3)".
std::string to_text(const PluginEditorTarget& target);

}  // namespace quorindel::plugins

template <>
struct std::hash<quorindel::plugins::PluginEditorTarget> {
  std::size_t operator()(const quorindel::plugins::PluginEditorTarget& target) const noexcept;
};
