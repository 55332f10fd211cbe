#pragma once
// The automation lane widget: one AutomationLane as a strip over `length`
// beats (x) and values 0 (bottom) .. 1 (top). A click on empty strip adds a
// point under the pointer; a point pressed and dragged follows the pointer,
// clamped to 0..len and 0..1; "+" adds (length / 2, 0.8); "Clear" removes all.
//
//   strip 200 x 56 px, length 8: a click at x + 50, y + 14 adds (2, 0.75).
//
// The strip is one item; points are hit-tested by hand (10 x 10 px around
// each, later points over earlier ones), and the dragged point is kept with
// the strip's id, so one AutomationLaneUi shared by several lanes never moves
// a point of another lane. Points are appended, never reordered; the line is
// drawn through a copy sorted by beat. Callers drawing several lanes push an
// id per lane (ImGui::PushID), as for any repeated widget.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "model/automation.hpp"

namespace quorindel::ui::editors {

inline constexpr float kAutomationStripHeight = 56.0f;

// Strip geometry: the point positions of the mapping above.
struct AutomationStrip {
  ImVec2 min{0.0f, 0.0f};
  ImVec2 max{0.0f, 0.0f};
  float length = 1.0f;  // len = max(length, 1)

  ImVec2 point_position(const model::AutomationPoint& point) const noexcept;
  // The point under `position`: the last in stored order whose 10 x 10 square holds it.
  std::optional<std::size_t> point_at(std::span<const model::AutomationPoint> points, ImVec2 position) const noexcept;
  // The point a click at `position` adds.
  model::AutomationPoint point_for(ImVec2 position) const noexcept;
};

struct AutomationLaneUi {
  std::optional<std::size_t> dragging;  // the point pressed or dragged on `dragging_strip`
  ImGuiID dragging_strip = 0;
  model::AutomationPoint grab_point{};   // the point as it was at the press
  ImVec2 grab_position{0.0f, 0.0f};      // where the press was

  // Draws title row (when the title is not empty) and strip; true when the lane changed.
  bool draw_sized(std::string_view title, model::AutomationLane& lane, float length_beats, float height);
  bool draw(std::string_view title, model::AutomationLane& lane, float length_beats) {
    return draw_sized(title, lane, length_beats, kAutomationStripHeight);
  }
};

}  // namespace quorindel::ui::editors
