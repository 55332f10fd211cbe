/*
 * Draws a small toggle over an invisible hit area and reports the click, leaving the state itself
 * to the caller.
 */
#include "ui/panels/ms_button.hpp"

#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

bool ms_button(bool on, const char* letter, ImU32 on_colour) {
  const bool clicked = ImGui::InvisibleButton(letter, kMsButtonSize);
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, on ? on_colour : IM_COL32(48, 48, 48, 255), 4.0f);
  const widgets::TextStyle style{widgets::TextStyle::Face::Regular, 12.0f};
  const ImVec2 size = style.measure(letter);
  // Half the leftover space goes on each side: a letter 10 px wide in the 26 px button starts 8 px
  // in.
  const ImVec2 at{min.x + (kMsButtonSize.x - size.x) * 0.5f, min.y + (kMsButtonSize.y - size.y) * 0.5f};
  draw->AddText(style.font(), style.size_pixels, at, IM_COL32(255, 255, 255, 255), letter);
  return clicked;
}

}  // namespace quorindel::ui::panels
