// The first instrument's strip in the instrument rack of the program's
// 1280x800 window, as the rack checks drive it: where its controls are, and
// collapsing and selecting it. Builds on x11_gestures.hpp.
#pragma once

#include <chrono>

#include "x11_gestures.hpp"

namespace quorindel::app_test::rack_strip {

inline constexpr Spot kName{237, 529};
inline constexpr Spot kCollapse{349, 527};
// On the selected instrument's "Plugin Instrument" row, strip collapsed.
inline constexpr Spot kOpenEditor{533, 677};
// The editor window opens at ImGui's first place, 660 wide: its close button.
inline constexpr Spot kEditorClose{701, 73};

// Collapsed, the strip is one row with a compact volume slider.
inline bool collapsed(Display* display, Window window) {
  return has_colour(grab(display, window, 415, 522, 25, 20), kSliderGrab);
}

// Collapses the strip and selects its instrument, whose effect rack then
// shows under it; each click is tried up to three times. Whether both hold.
inline bool collapse_and_select(Display* display, Window window, std::chrono::milliseconds hold) {
  auto is_collapsed = [&] { return collapsed(display, window); };
  for (int attempt = 0; attempt < 3 && !is_collapsed(); ++attempt) {
    click(display, window, kCollapse.x, kCollapse.y, hold);
    wait_until(is_collapsed, std::chrono::seconds(5));
  }
  auto selected = [&] { return is_collapsed() && ink(display, window, 205, 563, 180, 22) >= 0.05; };
  for (int attempt = 0; attempt < 3 && !selected(); ++attempt) {
    click(display, window, kName.x, kName.y, hold);
    wait_until(selected, std::chrono::seconds(5));
  }
  return selected();
}

}  // namespace quorindel::app_test::rack_strip
