#pragma once
// The shared value controls: the mixer's vertical channel fader and the
// horizontal fine slider. Both edit a float in place, restore a default on a
// double-click, and step with Ctrl/Command + wheel while hovered — taking
// that wheel input, so no surrounding scroll area moves with it.
//
//   if (vertical_fader(strip.volume, 0.0f, 1.5f, 1.0f, "Volume").changed) send_channel(strip);
//   fine_slider(pan, -1.0f, 1.0f, 0.0f, "Pan", instrument.id).changed
//
// Wheel step: one step per frame in which the wheel moved, whatever its size:
// (max − min) × 0.002 for the fader (0.5 of 0..1 -> 0.502), × 0.01 for the
// fine slider; the result is clamped to [min, max].
//
// Drawing never changes the value: one outside [min, max] is drawn at the
// nearer end and stays as stored until the user moves the control.
//
// Typed values: Ctrl+click on a slider or drag lets the user type any number.
// Every control here, and bounded_slider / bounded_drag for the plain ImGui
// ones, stores what was typed clamped into [min, max]: "50" typed into a 0..1
// parameter gives 1.0, "1.9" into the 0..1.5 clip fader gives 1.5.

#include <imgui.h>

#include <cstdint>
#include <string_view>

namespace quorindel::ui::widgets {

struct ControlResponse {
  bool changed = false;  // the value was edited this frame (drag, double-click, wheel)
  bool hovered = false;
  bool active = false;   // being dragged
  bool double_clicked = false;
};

// Size of the fader's slider (the value is printed beside it).
inline const ImVec2 kFaderSize{18.0f, 120.0f};

// Clamped wheel step: value + sign(d) × (max − min) × fraction. d == 0 or NaN
// leaves the value (clamped) alone.
float wheel_stepped(float value, float min, float max, float d, float fraction);

ControlResponse vertical_fader(float& value, float min, float max, float default_value, std::string_view hover_text);

// Drawn inside PushID(id).
ControlResponse fine_slider(float& value, float min, float max, float default_value, std::string_view hover_text,
                            std::uint64_t id);

// The value an edit leaves: `edited` clamped into [min, max]; NaN keeps
// `before` (clamped, min when that is NaN too); an empty range (max <= min)
// gives min. bounded_edit(50, 0.5, 0, 1) == 1; bounded_edit(-1, 0.5, 0, 1) == 0.
float bounded_edit(float edited, float before, float min, float max) noexcept;

// ImGui::SliderFloat / ImGui::DragFloat over [min, max] whose every edit,
// dragged or typed after Ctrl+click, is stored through bounded_edit (a drag
// over an empty range, which ImGui leaves unbounded, too). True in a frame
// in which the value was edited.
bool bounded_slider(const char* label, float& value, float min, float max, const char* format = "%.3f");
bool bounded_drag(const char* label, float& value, float speed, float min, float max, const char* format = "%.3f");

}  // namespace quorindel::ui::widgets
