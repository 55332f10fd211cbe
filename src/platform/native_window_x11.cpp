#include "platform/native_window.hpp"

#include <X11/Xlib.h>

#include <algorithm>

#include "core/numeric.hpp"

namespace quorindel::platform {

const char* NativeParentWindow::api_name() const noexcept {
  switch (kind) {
    case Kind::X11: return "x11";
    case Kind::Win32: return "win32";
    case Kind::Other: break;
  }
  return "";
}

NativeRect native_rect_from(float x, float y, float width, float height) noexcept {
  NativeRect r;
  r.x = core::sat_cast<std::int32_t>(x);
  r.y = core::sat_cast<std::int32_t>(y);
  r.width = std::max<std::uint32_t>(core::sat_cast<std::uint32_t>(width), 1);
  r.height = std::max<std::uint32_t>(core::sat_cast<std::uint32_t>(height), 1);
  return r;
}

namespace {

// X11 sizes are 16-bit on the wire; larger values are clamped there.
unsigned int x_size(std::uint32_t v) noexcept { return std::clamp<std::uint32_t>(v, 1, 32767); }
int x_pos(std::int32_t v) noexcept { return std::clamp<std::int32_t>(v, -32768, 32767); }

}  // namespace

core::Result<std::unique_ptr<NativeChildWindow>> NativeChildWindow::create(const NativeParentWindow& parent,
                                                                           NativeRect rect) {
  if (parent.kind != NativeParentWindow::Kind::X11 || parent.window == 0) {
    return core::Failure{"native child windows need an X11 parent window"};
  }
  std::unique_ptr<NativeChildWindow> self(new NativeChildWindow());
  Display* display = static_cast<Display*>(parent.display);
  if (display == nullptr) {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return core::Failure{"cannot open the X display"};
    self->own_display_ = true;
  }
  self->display_ = display;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask;
  const ::Window window =
      XCreateWindow(display, static_cast<::Window>(parent.window), x_pos(rect.x), x_pos(rect.y), x_size(rect.width),
                    x_size(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  if (window == 0) return core::Failure{"X server refused the child window"};
  self->window_ = static_cast<std::uintptr_t>(window);
  self->rect_ = rect;
  XMapWindow(display, window);
  XSync(display, False);
  return self;
}

NativeChildWindow::~NativeChildWindow() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  if (window_ != 0) XDestroyWindow(display, static_cast<::Window>(window_));
  if (own_display_) {
    XCloseDisplay(display);
  } else {
    XFlush(display);
  }
}

void NativeChildWindow::set_rect(NativeRect rect) {
  rect.width = std::max<std::uint32_t>(rect.width, 1);
  rect.height = std::max<std::uint32_t>(rect.height, 1);
  auto* display = static_cast<Display*>(display_);
  XMoveResizeWindow(display, static_cast<::Window>(window_), x_pos(rect.x), x_pos(rect.y), x_size(rect.width),
                    x_size(rect.height));
  XFlush(display);
  rect_ = rect;
}

void NativeChildWindow::flush() { XFlush(static_cast<Display*>(display_)); }

}  // namespace quorindel::platform
