#pragma once
// The window chrome of the three strips: the 38 px transport strip at the top,
// the 30 px toolbar strip below it, and the 26 px status strip at the bottom.
// Each is a fixed, undecorated window framed by panel_frame; the toolbar and
// status strips raise themselves above every other window after drawing.

#include <imgui.h>

#include <functional>

namespace quorindel::ui::shell {

// No fill, no border, inner margin 6 px left/right and 2 px top/bottom.
struct PanelFrame {
  ImVec2 margin{6.0f, 2.0f};
  bool fill = false;
  float border = 0.0f;
};
PanelFrame panel_frame();

// Shows a strip window of `identity` pinned at `pos`, exactly `size`, framed
// by panel_frame, runs `content` inside a scope of the same identity and, when
// `raise` is set, moves it to the front of the display order.
void show_strip(const char* identity, ImVec2 pos, ImVec2 size, bool raise, const std::function<void()>& content);

}  // namespace quorindel::ui::shell
