#pragma once
// The test plug-ins' editor: a plain Xlib child window of whatever window the
// host gives, on the plug-in's own display connection, that reports mouse
// clicks. CLAP and VST3 test plug-ins share it; the host drives it through
// the connection's file descriptor or a timer (pump()).

#include <X11/Xlib.h>

#include <functional>

namespace quorindel::testing {

class X11TestEditor {
 public:
  X11TestEditor() = default;
  X11TestEditor(const X11TestEditor&) = delete;
  X11TestEditor& operator=(const X11TestEditor&) = delete;
  ~X11TestEditor() { destroy(); }

  // Creates the window inside `parent`, unmapped; false without a display.
  bool create(unsigned long parent, unsigned width, unsigned height) {
    destroy();
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    a.event_mask = ButtonPressMask | StructureNotifyMask | ExposureMask;
    window_ = XCreateWindow(display_, static_cast<Window>(parent), 0, 0, width, height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    XSync(display_, False);
    return window_ != 0;
  }
  void destroy() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
  }
  void show(bool visible) {
    if (window_ == 0) return;
    if (visible) {
      XMapWindow(display_, window_);
    } else {
      XUnmapWindow(display_, window_);
    }
    XSync(display_, False);
  }
  void resize(unsigned width, unsigned height) {
    if (window_ == 0) return;
    XResizeWindow(display_, window_, width, height);
    XSync(display_, False);
  }
  int fd() const { return display_ != nullptr ? ConnectionNumber(display_) : -1; }
  unsigned long window() const { return window_; }

  // Handles every queued event; clicks go to `on_click`.
  int pump(const std::function<void(int, int)>& on_click) {
    if (display_ == nullptr) return 0;
    int handled = 0;
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      ++handled;
      if (e.type == ButtonPress && on_click) on_click(e.xbutton.x, e.xbutton.y);
    }
    return handled;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

}  // namespace quorindel::testing
