#pragma once
// The rotary knob of the effect editors: a 72 px column with a 52 × 52 px
// knob, its label and its value text. Dragging up raises the value (200 px
// of travel cover the whole range), a double-click restores the default.
//
//   float cutoff = 800.0f;
//   if (param_knob("Cutoff", cutoff, 20.0f, 20000.0f, 1000.0f, "Hz")) changed = true;
//
// The unit is never shown; it only picks the value text:
//   knob_value_text(1500, "Hz") == "1.5k"   knob_value_text(999.9f, "Hz") == "999.90"
//   knob_value_text(120, "ms")  == "120"     knob_value_text(0.35f, "")    == "0.35"
//
// The knob's identity is its label inside the caller's id scope, so two knobs
// of one editor need different labels (they have them).
//
// Sections: [Behaviour] [Drawing]

#include <imgui.h>

#include <string>
#include <string_view>

namespace quorindel::ui::widgets {

// [Behaviour] ----------------------------------------------------------------------

inline constexpr float kKnobColumnWidth = 72.0f;
inline constexpr float kKnobSize = 52.0f;
// Ring radius as a share of the knob's width: 0.42 × 52 = 21.84 px.
inline constexpr float kKnobRadiusShare = 0.42f;

// The value after one dragged frame with vertical pointer movement `dy`
// (points, downwards positive): value + (max − min) × (−0.005 × dy), clamped
// into [min, max]. A NaN value counts as min. 0..1 dragged up by 100 px from
// 0.25 gives 0.75.
float knob_drag_step(float value, float min, float max, float dy) noexcept;

// The pointer's angle in radians clockwise from straight up: 4.8 t − 2.4 with
// t = clamp((value − min) / (max − min), 0, 1) (NaN and an empty range give
// t = 0). The minimum is −2.4, the maximum 2.4, the middle 0.
float knob_pointer_angle(float value, float min, float max) noexcept;

// The end of the pointer line: 0.75 r from `center` in the pointer's
// direction (x = cx + 0.75 r sin a, y = cy − 0.75 r cos a).
ImVec2 knob_pointer_end(ImVec2 center, float radius, float value, float min, float max) noexcept;

// The value text: unit "Hz" at 1000 or more shows value / 1000 with one
// decimal and "k"; unit "ms" no decimals; any other unit two decimals.
std::string knob_value_text(float value, std::string_view unit);

// [Drawing] -------------------------------------------------------------------------

// One knob column. True in every frame the knob is dragged (even when the
// value is already at an end) and after a double-click reset.
bool param_knob(const char* label, float& value, float min, float max, float default_value, std::string_view unit);

}  // namespace quorindel::ui::widgets
