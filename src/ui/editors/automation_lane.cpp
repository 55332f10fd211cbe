/*
 * Draws a lane and edits its points in one immediate-mode pass, with one mapping between
 * beats/values and pixels for drawing, hit-testing and adding. Each call handles the title buttons
 * first, then the press, drag and click on the strip, and paints last, so an edit shows in the
 * same frame. The grab made at a press lives in the widget object between frames and is dropped at
 * the end of the pass once the button is up.
 */
#include "ui/editors/automation_lane.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/widgets/item_response.hpp"

namespace quorindel::ui::editors {

namespace {

// Keeps the beat range at 1 or more, so the divisions by it are defined; fmax also turns a NaN
// length into 1.
float strip_len(float length) noexcept { return std::fmax(length, 1.0f); }

}  // namespace

ImVec2 AutomationStrip::point_position(const model::AutomationPoint& point) const noexcept {
  const float width = max.x - min.x;
  const float height = max.y - min.y;
  // Clamping is for display only: with length 8, a point at beat 10 is drawn on the right edge
  // while its stored beat stays 10.
  return ImVec2(min.x + std::clamp(point.beat / strip_len(length), 0.0f, 1.0f) * width,
                max.y - std::clamp(point.value, 0.0f, 1.0f) * height);
}

std::optional<std::size_t> AutomationStrip::point_at(std::span<const model::AutomationPoint> points,
                                                     ImVec2 position) const noexcept {
  // Counts down because later points are painted on top, so the topmost one wins where squares
  // overlap.
  for (std::size_t i = points.size(); i-- > 0;) {
    const ImVec2 p = point_position(points[i]);
    if (std::fabs(position.x - p.x) <= 5.0f && std::fabs(position.y - p.y) <= 5.0f) return i;
  }
  return std::nullopt;
}

model::AutomationPoint AutomationStrip::point_for(ImVec2 position) const noexcept {
  // At least one pixel each way, so a strip without extent does not divide by zero.
  const float width = std::fmax(max.x - min.x, 1.0f);
  const float height = std::fmax(max.y - min.y, 1.0f);
  const float len = strip_len(length);
  return model::AutomationPoint{std::clamp((position.x - min.x) / width * len, 0.0f, len),
                                std::clamp(1.0f - (position.y - min.y) / height, 0.0f, 1.0f)};
}

bool AutomationLaneUi::draw_sized(std::string_view title, model::AutomationLane& lane, float length_beats,
                                  float height) {
  bool changed = false;
  if (!title.empty()) {
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::SameLine();
    if (ImGui::SmallButton("+")) {
      lane.points.push_back(model::AutomationPoint{length_beats * 0.5f, 0.8f});
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add point at middle");
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear")) {
      lane.points.clear();
      changed = true;
    }
  }

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID("automation_strip");
  const ImVec2 size(std::fmax(ImGui::GetContentRegionAvail().x, 200.0f), std::fmax(height, 28.0f));
  const ImVec2 min = window->DC.CursorPos;
  const ImVec2 max(min.x + size.x, min.y + size.y);
  ImGui::ItemSize(size);
  ImGui::ItemAdd(ImRect(min, max), id);
  const widgets::ItemResponse response = widgets::item_response(id, min, max);
  const AutomationStrip strip{min, max, length_beats};
  const float len = strip_len(length_beats);

  // Press on a point: it becomes this strip's dragged point.
  if (response.pressed) {
    dragging = strip.point_at(lane.points, response.press_position);
    dragging_strip = id;
    if (dragging) {
      grab_point = lane.points[*dragging];
      grab_position = response.press_position;
    }
  }
  // The grab is an index, so it is checked against the current size: Clear may have emptied the
  // lane since the press.
  const bool mine = dragging_strip == id && dragging && *dragging < lane.points.size();
  if (mine && response.dragged && response.interaction_position) {
    const ImVec2 pos = *response.interaction_position;
    model::AutomationPoint& point = lane.points[*dragging];
    // Computed from the grabbed point and the total pointer travel, not step by step, so clamping
    // at an edge loses nothing when the pointer returns. On a 200 px strip of 8 beats, 25 px to
    // the right adds 1 beat.
    point.beat = std::clamp(grab_point.beat + (pos.x - grab_position.x) / std::fmax(size.x, 1.0f) * len, 0.0f, len);
    point.value = std::clamp(grab_point.value - (pos.y - grab_position.y) / std::fmax(size.y, 1.0f), 0.0f, 1.0f);
    changed = true;
  }
  // A click that began on a point must not add another one; the grab is still set here because it
  // is cleared only at the end.
  if (response.clicked && !(dragging_strip == id && dragging) && response.interaction_position) {
    lane.points.push_back(strip.point_for(*response.interaction_position));
    changed = true;
  }

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(min, max, IM_COL32(28, 34, 48, 255), 4.0f);
  painter.AddRect(min, max, IM_COL32(90, 140, 220, 255), 4.0f, 0, 1.5f);
  for (int i = 0; i <= 4; ++i) {
    const float x = min.x + size.x * static_cast<float>(i) / 4.0f;
    painter.AddLine(ImVec2(x, min.y), ImVec2(x, max.y), IM_COL32(40, 40, 40, 255), 0.5f);
  }
  if (lane.points.size() >= 2) {
    std::vector<model::AutomationPoint> sorted = lane.points;
    // The stable sort keeps points at equal beats in stored order, so a vertical step does not
    // flip between frames.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::AutomationPoint& a, const model::AutomationPoint& b) { return a.beat < b.beat; });
    std::vector<ImVec2> line;
    line.reserve(sorted.size());
    for (const model::AutomationPoint& point : sorted) line.push_back(strip.point_position(point));
    painter.AddPolyline(line.data(), static_cast<int>(line.size()), IM_COL32(120, 200, 255, 255), 0, 1.5f);
  }
  for (const model::AutomationPoint& point : lane.points) {
    const ImVec2 p = strip.point_position(point);
    painter.AddCircleFilled(p, 5.0f, IM_COL32(255, 200, 80, 255));
    painter.AddCircle(p, 5.0f, IM_COL32_WHITE, 0, 1.0f);
  }

  const ImGuiIO& io = ImGui::GetIO();
  // Only the strip that owns the grab releases it, so drawing another lane with this object leaves
  // a running drag alone.
  if (dragging_strip == id && !io.MouseDown[ImGuiMouseButton_Left] && !response.pressed) {
    dragging.reset();
    dragging_strip = 0;
  }
  return changed;
}

}  // namespace quorindel::ui::editors
