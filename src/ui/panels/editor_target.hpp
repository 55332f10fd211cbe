#pragma once
// How the panels name the plug-in editor a click asks for (an insert slot, or
// an instrument's plug-in generator), and what the insert rows read of the
// editor manager.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "plugins/editor_target.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::ui::panels {

using EditorTarget = plugins::PluginEditorTarget;

// The editor of one insert slot.
inline EditorTarget slot_editor_target(const plugins::PluginSlotKey& key) {
  return plugins::PluginEditorTarget::Slot{key};
}
// The editor of an instrument's plug-in generator.
inline EditorTarget generator_editor_target(std::uint64_t instrument_id) {
  return plugins::PluginEditorTarget::InstrumentGenerator{instrument_id};
}

// What the insert rows read of the editor manager, per editor target: its
// notice (shown in yellow) and its last editor error. Empty hooks read none.
struct EditorMessageHooks {
  std::function<std::optional<std::string>(const EditorTarget&)> notice;
  std::function<std::optional<std::string>(const EditorTarget&)> last_error;
};

}  // namespace quorindel::ui::panels
