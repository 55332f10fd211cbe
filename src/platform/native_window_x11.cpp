/*
 * Makes, moves and destroys a plug-in editor's child window through Xlib. Xlib queues requests and
 * their errors arrive later, so creation, resizing and destruction each run under a trap that
 * swaps the process-wide error handler and waits for the server before putting the old one back.
 * The display is either borrowed from the parent or opened here, and only an opened one is closed.
 */
#include "platform/native_window.hpp"

#include <X11/Xlib.h>

#include <algorithm>

#include "core/numeric.hpp"

namespace quorindel::platform {

namespace {

// Xlib's default error handler ends the process; a request on a window that
// went away with its parent (or a parent id that is not a window) must not.
// While a trap lives, errors are counted instead (UI thread only; the
// handler is process-wide).
int g_trapped_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++g_trapped_errors;
  return 0;
}

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(count_x_error)) {
    g_trapped_errors = 0;
  }
  ~XErrorTrap() {
    // The sync must come before the handler is restored; otherwise an error still on its way would
    // reach the previous handler.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Waits for the server's answers; true when any request failed.
  bool failed() {
    XSync(display_, False);
    return g_trapped_errors != 0;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// X11 sizes are 16-bit on the wire; larger values are clamped there.
unsigned int x_size(std::uint32_t v) noexcept { return std::clamp<std::uint32_t>(v, 1, 32767); }
// Positions are signed 16-bit: 40000 becomes 32767 and -40000 becomes -32768.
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
  // Declared after self, so on the returns below it syncs while the display is still open, before
  // self can close it.
  XErrorTrap trap(display);
  const ::Window window =
      XCreateWindow(display, static_cast<::Window>(parent.window), x_pos(rect.x), x_pos(rect.y), x_size(rect.width),
                    x_size(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWEventMask, &attributes);
  // XCreateWindow picks the id on the client side and returns it before the server has answered,
  // so it takes the sync in failed() to show a refusal. window_ is still 0 then, and the
  // destructor destroys no window.
  if (window == 0 || trap.failed()) return core::Failure{"X server refused the child window"};
  self->window_ = static_cast<std::uintptr_t>(window);
  self->rect_ = rect;
  XMapWindow(display, window);
  return self;
}

NativeChildWindow::~NativeChildWindow() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  if (window_ != 0) {
    // The window may already be gone with its parent. The inner block ends the trap, and its sync,
    // before the display is closed.
    XErrorTrap trap(display);
    XDestroyWindow(display, static_cast<::Window>(window_));
  }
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
  {
    XErrorTrap trap(display);
    XMoveResizeWindow(display, static_cast<::Window>(window_), x_pos(rect.x), x_pos(rect.y), x_size(rect.width),
                      x_size(rect.height));
  }
  // Keeps the size asked for, not the one sent: a width of 40000 goes out as 32767 but rect()
  // gives 40000.
  rect_ = rect;
}

void NativeChildWindow::flush() { XFlush(static_cast<Display*>(display_)); }

void NativeChildWindow::show_children() {
  auto* display = static_cast<Display*>(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, static_cast<Window>(window_), &root, &parent, &children, &count) == 0) return;
  // The list holds direct children only; mapping one that is already mapped changes nothing.
  for (unsigned int i = 0; i < count; ++i) XMapWindow(display, children[i]);
  if (children != nullptr) XFree(children);
  XFlush(display);
}

}  // namespace quorindel::platform
