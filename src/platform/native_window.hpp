#pragma once
// Native windows of the operating system's window system, as far as plug-in
// editors need them: the program window's handle as a parent, and child
// windows inside it that a plug-in draws its editor into.
//
//   NativeParentWindow parent = NativeParentWindow::x11(glfwGetX11Window(w), glfwGetX11Display());
//   auto child = NativeChildWindow::create(parent, {10, 20, 400, 300});   // Result
//   if (child.ok()) { (*child)->handle(); (*child)->set_rect({10, 20, 640, 480}); }
//   // destroyed with the object
//
// Linux: X11 (a plain InputOutput child window, mapped at once, default
// visual of the parent's screen). Windows: a plain visible WS_CHILD window.
// A parent of another window system gives an error text from create. All
// calls run on the UI thread.

#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace quorindel::platform {

// A rectangle in window pixels, relative to the parent's client area.
struct NativeRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  bool operator==(const NativeRect&) const = default;
};

// The handle of a top-level window that editors are embedded in.
struct NativeParentWindow {
  enum class Kind : std::uint8_t { X11, Win32, Other };
  Kind kind = Kind::Other;
  std::uintptr_t window = 0;   // X11 window id, or HWND
  void* display = nullptr;     // X11: the Display* the window was made on (may be null: one is opened)

  static NativeParentWindow x11(unsigned long window_id, void* display) noexcept {
    return {Kind::X11, static_cast<std::uintptr_t>(window_id), display};
  }
  static NativeParentWindow win32(void* hwnd) noexcept {
    return {Kind::Win32, reinterpret_cast<std::uintptr_t>(hwnd), nullptr};
  }
  // A window of this platform's window system (X11 on Linux, Win32 on
  // Windows, where `display` is unused).
  static NativeParentWindow native(std::uintptr_t window, void* display) noexcept;
  // The name plug-in interfaces use for this window system: "x11", "win32", "".
  const char* api_name() const noexcept;
};

// The window system child windows are made in on this platform.
#ifdef _WIN32
inline constexpr NativeParentWindow::Kind kNativeWindowKind = NativeParentWindow::Kind::Win32;
#else
inline constexpr NativeParentWindow::Kind kNativeWindowKind = NativeParentWindow::Kind::X11;
#endif

class NativeChildWindow {
 public:
  // Creates and shows a child window of `parent` at `rect`. Failure texts:
  //   "native child windows need an X11 parent window"
  //   "cannot open the X display"
  //   "X server refused the child window"
  // and on Windows "native child windows need a Win32 parent window" or the
  // system's text for why the window was not made.
  static core::Result<std::unique_ptr<NativeChildWindow>> create(const NativeParentWindow& parent, NativeRect rect);

  ~NativeChildWindow();   // destroys the window (and a display it opened)
  NativeChildWindow(const NativeChildWindow&) = delete;
  NativeChildWindow& operator=(const NativeChildWindow&) = delete;

  // The window's own handle (X11 window id, or HWND).
  std::uintptr_t handle() const noexcept { return window_; }
  void* display() const noexcept { return display_; }
  // Moves and sizes the window (width and height at least 1).
  void set_rect(NativeRect rect);
  NativeRect rect() const noexcept { return rect_; }
  // Sends queued requests to the server.
  void flush();
  // Shows the windows a plug-in put inside this one. On X11 the embedder maps
  // them (a VSTGUI editor leaves its window unmapped for the host to map, and
  // stays invisible otherwise); a Win32 child shows itself, so nothing there.
  void show_children();

 private:
  NativeChildWindow() = default;
  void* display_ = nullptr;
  bool own_display_ = false;
  std::uintptr_t window_ = 0;
  NativeRect rect_;
};

// Float panel geometry to window pixels: each value cut to an integer (NaN
// gives 0, out of range saturates), width and height at least 1.
NativeRect native_rect_from(float x, float y, float width, float height) noexcept;

}  // namespace quorindel::platform
