#pragma once
// What the X checks do to the running program beyond a click: wait for
// something to show, look for ink or a colour in a rectangle, drag, press a
// key chord, and find the windows a plug-in's editor adds inside the main
// window. Builds on x11_program.hpp.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "x11_program.hpp"

#include <X11/extensions/XTest.h>

namespace quorindel::app_test {

// A point and a rectangle in window coordinates.
struct Spot {
  int x = 0;
  int y = 0;
};
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline constexpr unsigned kSliderGrab = 0x3D85E0;  // the theme's slider grab

// Polls `done` every 100 ms until it holds or `limit` passes.
template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// Share of ink (pixels unlike the rectangle's commonest colour) in a rectangle.
inline double ink(Display* display, Window window, int x, int y, int width, int height) {
  return non_background_share(grab(display, window, x, y, width, height));
}

inline bool has_colour(const Image& image, unsigned colour) {
  return std::find(image.pixels.begin(), image.pixels.end(), colour) != image.pixels.end();
}

// The children of `window`, in stacking order.
inline std::vector<Window> child_windows(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) out.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return out;
}

// Shown child windows of the program's window: the embedded editors.
inline unsigned viewable_children(Display* display, Window window) {
  unsigned shown = 0;
  for (Window child : child_windows(display, window)) shown += is_viewable(display, child) ? 1 : 0;
  return shown;
}

// A press-move-release drag from (x0, y0) to (x1, y1) in ten moves, each held
// `step` for a frame to see it; the button is held `hold` at both ends.
inline void drag(Display* display, Window window, int x0, int y0, int x1, int y1,
                 std::chrono::milliseconds hold = std::chrono::milliseconds(400),
                 std::chrono::milliseconds step = std::chrono::milliseconds(150)) {
  auto move = [&](int x, int y) {
    move_pointer(display, window, x, y);
    std::this_thread::sleep_for(step);
  };
  move(x0, y0);
  std::this_thread::sleep_for(hold);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(hold);
  constexpr int kSteps = 10;
  for (int i = 1; i <= kSteps; ++i) move(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
  std::this_thread::sleep_for(hold);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// `modifier` held while `key` is pressed, on `window` (focused first), each
// held `hold` so a slow frame sees them.
inline void press_chord(Display* display, Window window, KeySym modifier, KeySym key,
                        std::chrono::milliseconds hold = std::chrono::milliseconds(400)) {
  const KeyCode mod = XKeysymToKeycode(display, modifier);
  const KeyCode code = XKeysymToKeycode(display, key);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XTestFakeKeyEvent(display, mod, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(hold);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(hold);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, mod, False, CurrentTime);
  XFlush(display);
}

}  // namespace quorindel::app_test
