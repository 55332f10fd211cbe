#pragma once
// The newcomer's hands for the X checks that build a song through the real
// window: clicks that hold the button across a frame, Ctrl+clicks into drag
// values, keys and typed text sent to the window under the pointer (no window
// manager: focus follows the pointer), the GTK save dialog answered with a
// typed path, a file awaited until its size settles, and where sounds start
// in a rendered or heard signal. Builds on x11_gestures.hpp.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "x11_gestures.hpp"
#include "x11_program.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quorindel::app_test {

inline constexpr auto kGuiHold = std::chrono::milliseconds(450);

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Frames where a sound starts: louder than 0.01 after at least 2400 quiet
// frames (the beep lasts 4800, the notes are a beat or more apart).
inline std::vector<std::int64_t> onsets(const std::vector<float>& samples) {
  std::vector<std::int64_t> out;
  std::int64_t quiet = 2400;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > 0.01f) {
      if (quiet >= 2400) out.push_back(static_cast<std::int64_t>(i));
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

// ---- Input: clicks hold the button across a frame; keys go to the window
// under the pointer (no window manager: focus follows the pointer).
struct Gui {
  Display* display;
  Window window;
  const char* unchanged_snapshot = "unchanged";  // the frame saved when a click changed nothing

  void click_at(int x, int y) const {
    click(display, window, x, y, kGuiHold);
    pause(400);
  }
  // A click whose effect shows in the rectangle (x, y, w, h): pressed again
  // (at most three times) when a frame missed it and nothing changed there.
  bool click_changing(int x, int y, int rx, int ry, int rw, int rh) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const Image before = grab(display, window, rx, ry, rw, rh);
      click(display, window, x, y, kGuiHold);
      if (changed_share(before, wait_for_change(display, window, before, 0.001)) >= 0.001) {
        pause(300);
        return true;
      }
    }
    std::fprintf(stderr, "FAIL: a click at (%d, %d) changed nothing\n", x, y);
    snapshot(display, window, unchanged_snapshot);
    return false;
  }
  void ctrl_click_at(int x, int y) const {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    move_pointer(display, window, x, y);
    pause(300);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XFlush(display);
    click(display, window, x, y, kGuiHold);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    pause(400);
  }
  void drag(int x0, int y0, int x1, int y1) const {
    quorindel::app_test::drag(display, window, x0, y0, x1, y1, std::chrono::milliseconds(300),
                              std::chrono::milliseconds(120));
    pause(400);
  }
  void key(KeySym sym, KeySym modifier = 0) const { key_on(display, sym, modifier); }
  // Ctrl+click on a drag value, its text replaced by `digit`, Return.
  void type_into(int x, int y, KeySym digit) const {
    ctrl_click_at(x, y);
    key(XK_a, XK_Control_L);
    key(digit);
    key(XK_Return);
  }

  static void key_on(Display* display, KeySym sym, KeySym modifier = 0) {
    const KeyCode mod = modifier != 0 ? XKeysymToKeycode(display, modifier) : 0;
    if (mod != 0) XTestFakeKeyEvent(display, mod, True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XFlush(display);
    pause(120);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (mod != 0) XTestFakeKeyEvent(display, mod, False, CurrentTime);
    XFlush(display);
    pause(120);
  }
  // Types ASCII text, with Shift where the keyboard map needs it.
  static void type(Display* display, const std::string& text) {
    for (const char c : text) {
      std::string name(1, c);
      if (c == '/') name = "slash";
      if (c == '.') name = "period";
      if (c == '-') name = "minus";
      if (c == '_') name = "underscore";
      const KeySym sym = XStringToKeysym(name.c_str());
      const KeyCode code = XKeysymToKeycode(display, sym);
      const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
      key_on(display, sym, shifted ? XK_Shift_L : 0);
    }
  }
};

// The GTK file chooser the program opens: a shown top-level window other than
// the main one, named after the program. Waits up to 20 s.
inline std::optional<Window> wait_for_dialog(Display* display, Window main_window) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        if (children[i] == main_window || !is_viewable(display, children[i])) continue;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, children[i], &attributes);
        if (attributes.width < 300 || attributes.height < 200) continue;  // GTK's helper windows
        if (legacy_name(display, children[i]) == "quorindel" || utf8_name(display, children[i]) == "quorindel") {
          found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (found) return found;
    pause(200);
  }
  return std::nullopt;
}

// Answers the open save dialog: the whole path typed into its name field
// (GTK takes a full path there), then Return.
inline bool answer_save_dialog(Display* display, Window main_window, const std::filesystem::path& path) {
  const std::optional<Window> dialog = wait_for_dialog(display, main_window);
  if (!dialog) return false;
  pause(1500);  // the dialog lists its folder
  move_pointer(display, *dialog, 400, 300);
  XSetInputFocus(display, *dialog, RevertToParent, CurrentTime);
  pause(300);
  Gui::key_on(display, XK_a, XK_Control_L);
  Gui::type(display, path.string());
  pause(300);
  Gui::key_on(display, XK_Return);
  return true;
}

inline bool wait_for_file(const std::filesystem::path& path, std::uintmax_t min_size, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::uintmax_t last = 0;
  while (Clock::now() < deadline) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size >= min_size && size == last) return true;
    last = ec ? 0 : size;
    pause(500);
  }
  return false;
}

}  // namespace quorindel::app_test
