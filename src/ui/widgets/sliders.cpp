#include "ui/widgets/sliders.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/widgets/frame_input.hpp"

namespace quorindel::ui::widgets {
namespace {

void show_hover_text(std::string_view text) {
  if (!text.empty() && ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
  }
}

// The Ctrl/Command wheel of this frame over the last item: taken out of the
// frame's input (and claimed for the next frame), summed.
float take_ctrl_wheel(bool hovered) {
  const ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (FrameInput* input = FrameInput::current()) {
    input->claim(rect, FrameInput::ClaimFilter::CtrlOrCommand);
    if (!hovered) return 0.0f;
    return input->take_matching(rect, true);
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (!hovered || !(io.KeyCtrl || io.KeySuper)) return 0.0f;
  return io.MouseWheel;
}

// The three steps shared by both controls, run after the slider item.
void after_slider(ControlResponse& response, float& value, float min, float max, float default_value,
                  float fraction, bool repaint) {
  response.hovered = ImGui::IsItemHovered();
  response.active = ImGui::IsItemActive();
  if (response.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    value = default_value;
    response.changed = true;
    response.double_clicked = true;
  }
  const float d = take_ctrl_wheel(response.hovered);
  if (d != 0.0f && !std::isnan(d)) {
    value = wheel_stepped(value, min, max, d, fraction);
    response.changed = true;
    if (repaint) {
      if (FrameInput* input = FrameInput::current()) input->request_repaint();
    }
  }
}

}  // namespace

float bounded_edit(float edited, float before, float min, float max) noexcept {
  if (!(max > min)) return min;
  if (std::isnan(edited)) edited = before;
  if (std::isnan(edited)) return min;
  return std::clamp(edited, min, max);
}

bool bounded_slider(const char* label, float& value, float min, float max, const char* format) {
  float shown = bounded_edit(value, min, min, max);
  const float before = shown;
  if (!ImGui::SliderFloat(label, &shown, min, max, format, ImGuiSliderFlags_AlwaysClamp)) return false;
  value = bounded_edit(shown, before, min, max);
  return true;
}

bool bounded_drag(const char* label, float& value, float speed, float min, float max, const char* format) {
  float shown = bounded_edit(value, min, min, max);
  const float before = shown;
  if (!ImGui::DragFloat(label, &shown, speed, min, max, format, ImGuiSliderFlags_AlwaysClamp)) return false;
  value = bounded_edit(shown, before, min, max);
  return true;
}

float wheel_stepped(float value, float min, float max, float d, float fraction) {
  float next = value;
  if (d > 0.0f) next = value + (max - min) * fraction;
  if (d < 0.0f) next = value - (max - min) * fraction;
  return std::clamp(next, min, max);
}

ControlResponse vertical_fader(float& value, float min, float max, float default_value, std::string_view hover_text) {
  ControlResponse response;
  ImGui::BeginGroup();
  // The value is the identity's text: the id comes from the address of the
  // edited float, stable for as long as the caller keeps the value in place.
  ImGui::PushID(&value);
  // The knob sits at the clamped position; the stored value changes only
  // when the user moves it, so a larger stored value is shown unchanged.
  float shown = std::clamp(value, min, max);
  response.changed = ImGui::VSliderFloat("##fader", kFaderSize, &shown, min, max, "", ImGuiSliderFlags_AlwaysClamp);
  if (response.changed) value = shown;
  after_slider(response, value, min, max, default_value, 0.002f, true);
  show_hover_text(hover_text);
  ImGui::PopID();
  ImGui::SameLine(0.0f, 2.0f);
  ImGui::Text("%.2f", static_cast<double>(value));
  ImGui::EndGroup();
  return response;
}

ControlResponse fine_slider(float& value, float min, float max, float default_value, std::string_view hover_text,
                            std::uint64_t id) {
  ControlResponse response;
  ImGui::PushID(static_cast<int>(id & 0x7fffffffu));
  ImGui::PushID(static_cast<int>(id >> 31));
  float shown = std::clamp(value, min, max);
  response.changed = ImGui::SliderFloat("##fine", &shown, min, max, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  if (response.changed) value = shown;
  after_slider(response, value, min, max, default_value, 0.01f, false);
  show_hover_text(hover_text);
  ImGui::PopID();
  ImGui::PopID();
  return response;
}

}  // namespace quorindel::ui::widgets
