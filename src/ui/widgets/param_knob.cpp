/*
 * Draws a knob column and applies pointer gestures to the caller's value. The functions of the
 * first half do the arithmetic for value, angle and text without touching ImGui's state.
 * param_knob passes them the response of interact_area and draws only afterwards, so the pointer
 * line and the text show the value as changed in this frame.
 */
#include "ui/widgets/param_knob.hpp"

// Sections: [Behaviour] [Drawing]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/widgets/item_response.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::widgets {

// [Behaviour] ----------------------------------------------------------------------

float knob_drag_step(float value, float min, float max, float dy) noexcept {
  const float start = std::isnan(value) ? min : value;
  // Over 20..20000, dragging up 10 px (dy = -10) adds 19980 × 0.05 = 999, so 800 becomes 1799.
  const float next = start + (max - min) * (-0.005f * dy);
  // fmax/fmin: a NaN step leaves the clamped start.
  return std::fmin(std::fmax(std::isnan(next) ? start : next, min), max);
}

float knob_pointer_angle(float value, float min, float max) noexcept {
  const float span = max - min;
  float t = span > 0.0f ? (value - min) / span : 0.0f;
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);  // NaN gives 0
  if (std::isnan(t)) t = 0.0f;
  return 4.8f * t - 2.4f;
}

ImVec2 knob_pointer_end(ImVec2 center, float radius, float value, float min, float max) noexcept {
  const float a = knob_pointer_angle(value, min, max);
  // Screen y grows downwards, hence the minus. With the centre at (26, 26) and radius 21.84, a
  // middle value ends at (26, 9.62), straight up.
  return ImVec2(center.x + 0.75f * radius * std::sin(a), center.y - 0.75f * radius * std::cos(a));
}

std::string knob_value_text(float value, std::string_view unit) {
  // The unrounded value is tested: 1000 gives "1.0k", while 999.999 falls through and prints as
  // "1000.00".
  if (unit == "Hz" && value >= 1000.0f) return fmt::format("{:.1f}k", value / 1000.0f);
  if (unit == "ms") return fmt::format("{:.0f}", value);
  return fmt::format("{:.2f}", value);
}

// [Drawing] -------------------------------------------------------------------------

namespace {

constexpr ImU32 kKnobFill = IM_COL32(32, 32, 32, 255);
constexpr ImU32 kKnobRing = IM_COL32(64, 140, 255, 255);
constexpr ImU32 kKnobPointer = IM_COL32(255, 255, 255, 255);

// A text line centred in the column (no identity of its own).
void centred_text(std::string_view text, float column_left, const TextStyle& style) {
  const ImVec2 size = style.measure(text);
  // Text 40 px wide starts 16 px in; text wider than the column gets a negative offset and
  // overhangs both sides equally.
  ImGui::SetCursorScreenPos(ImVec2(column_left + (kKnobColumnWidth - size.x) * 0.5f, ImGui::GetCursorScreenPos().y));
  ImGui::PushFont(style.font());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

}  // namespace

bool param_knob(const char* label, float& value, float min, float max, float default_value, std::string_view unit) {
  bool changed = false;
  // The group makes the whole column one item in the caller's layout.
  ImGui::BeginGroup();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The column keeps its width even when the texts are narrower.
  ImGui::Dummy(ImVec2(kKnobColumnWidth, 0.0f));
  // Goes back to the top, since the Dummy moved the cursor down, and 10 px in to centre the knob.
  ImGui::SetCursorScreenPos(ImVec2(top.x + (kKnobColumnWidth - kKnobSize) * 0.5f, top.y));
  const ItemResponse response = interact_area(label, ImVec2(kKnobSize, kKnobSize));
  if (response.dragged) {
    value = knob_drag_step(value, min, max, response.drag_delta.y);
    changed = true;
  }
  // Tested after the drag, so the default wins if both happen in one frame.
  if (response.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    value = default_value;
    changed = true;
  }
  // Refers to the last item, so it has to be read before the text lines add theirs.
  const ImVec2 area_min = ImGui::GetItemRectMin();
  const ImVec2 center(area_min.x + kKnobSize * 0.5f, area_min.y + kKnobSize * 0.5f);
  const float radius = kKnobRadiusShare * kKnobSize;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddCircleFilled(center, radius, kKnobFill, 32);
  draw->AddCircle(center, radius, kKnobRing, 32, 1.5f);
  draw->AddLine(center, knob_pointer_end(center, radius, value, min, max), kKnobPointer, 2.0f);

  centred_text(label, top.x, TextStyle::body());
  centred_text(knob_value_text(value, unit), top.x, TextStyle{TextStyle::Face::Bold, 15.0f});
  ImGui::EndGroup();
  return changed;
}

}  // namespace quorindel::ui::widgets
