#pragma once
// SEAM until the plug-in editor manager's PluginEditorTarget is on main: the
// panels name the editor a click asks for through this one header. It holds
// the same two cases (an insert slot, an instrument's plug-in generator);
// when the manager lands, EditorTarget becomes an alias of
// plugins::PluginEditorTarget and the two makers construct its cases, and
// nothing else in the panels changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugins/slot_key.hpp"

namespace quorindel::ui::panels {

namespace editor_target_seam {
struct Slot {
  plugins::PluginSlotKey key;
  friend bool operator==(const Slot&, const Slot&) = default;
};
struct InstrumentGenerator {
  std::uint64_t instrument = 0;
  friend bool operator==(const InstrumentGenerator&, const InstrumentGenerator&) = default;
};
}  // namespace editor_target_seam

using EditorTarget = std::variant<editor_target_seam::Slot, editor_target_seam::InstrumentGenerator>;

// The editor of one insert slot.
inline EditorTarget slot_editor_target(const plugins::PluginSlotKey& key) { return editor_target_seam::Slot{key}; }
// The editor of an instrument's plug-in generator.
inline EditorTarget generator_editor_target(std::uint64_t instrument_id) {
  return editor_target_seam::InstrumentGenerator{instrument_id};
}

// What the insert rows read of the editor manager, per editor target: its
// notice (shown in yellow) and its last editor error. Empty hooks read none.
struct EditorMessageHooks {
  std::function<std::optional<std::string>(const EditorTarget&)> notice;
  std::function<std::optional<std::string>(const EditorTarget&)> last_error;
};

}  // namespace quorindel::ui::panels
