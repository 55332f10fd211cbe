#pragma once
// The Windows build of the test plug-ins' editor: a Win32 child window of the
// window the host gives, with the interface of X11TestEditor. Windows
// plug-ins watch no file descriptors (fd() is -1).
//
// The window has a class of its own, as a real plug-in's editor has: the
// host's message loop (GLFW's, which takes every message of the UI thread)
// dispatches its messages to the class's procedure, which notes clicks; the
// host's next timer tick runs pump(), which hands them to `on_click`. (A
// STATIC control would never see a click: it answers hit tests with
// HTTRANSPARENT, so clicks go to the window under it.) It paints itself a
// solid colour, kFill, so that a check can find it on the screen.

#include <windows.h>

#include <cstdint>
#include <functional>

namespace quorindel::testing {

class Win32TestEditor {
 public:
  // The editor's paint: RGB(40, 200, 120), a green found nowhere in the host's theme.
  static constexpr COLORREF kFill = RGB(40, 200, 120);

  Win32TestEditor() = default;
  Win32TestEditor(const Win32TestEditor&) = delete;
  Win32TestEditor& operator=(const Win32TestEditor&) = delete;
  ~Win32TestEditor() { destroy(); }

  // Creates the window inside `parent`, hidden.
  bool create(std::uintptr_t parent, unsigned width, unsigned height) {
    destroy();
    if (!register_class()) return false;
    window_ = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, static_cast<int>(width),
                                static_cast<int>(height), reinterpret_cast<HWND>(parent), nullptr, module(), this);
    return window_ != nullptr;
  }
  void destroy() {
    if (window_ == nullptr) return;
    ::DestroyWindow(window_);
    window_ = nullptr;
    clicks_ = 0;
    // Not left behind when the plug-in's file is unloaded (fails while
    // another editor of the file still has a window).
    ::UnregisterClassW(kClassName, module());
  }
  void show(bool visible) {
    if (window_ != nullptr) ::ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
  }
  void resize(unsigned width, unsigned height) {
    if (window_ == nullptr) return;
    // The window repaints itself: no bits copied along.
    ::SetWindowPos(window_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  }
  int fd() const { return -1; }
  std::uintptr_t window() const { return reinterpret_cast<std::uintptr_t>(window_); }

  // Hands the clicks noted since the last call to `on_click` (at the
  // window's middle: the position is not kept), after dispatching what is
  // still queued for the window; returns how many things it handled.
  int pump(const std::function<void(int, int)>& on_click) {
    if (window_ == nullptr) return 0;
    int handled = 0;
    MSG msg;
    while (::PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
      ++handled;
      ::DispatchMessageW(&msg);
    }
    RECT r{};
    ::GetClientRect(window_, &r);
    for (; clicks_ > 0; --clicks_) {
      ++handled;
      if (on_click) on_click(r.right / 2, r.bottom / 2);
    }
    return handled;
  }

 private:
  static constexpr wchar_t kClassName[] = L"QuorindelTestPluginEditor";

  static HINSTANCE module() {
    // The plug-in's own module (a DLL), which owns the class.
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&Win32TestEditor::procedure), &self);
    return self;
  }
  static bool register_class() {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &Win32TestEditor::procedure;
    c.hInstance = module();
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.lpszClassName = kClassName;
    return ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32TestEditor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_LBUTTONDOWN:
        if (self != nullptr) ++self->clicks_;
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(window, &ps);
        HBRUSH fill = ::CreateSolidBrush(kFill);
        ::FillRect(dc, &ps.rcPaint, fill);
        ::DeleteObject(fill);
        ::EndPaint(window, &ps);
        return 0;
      }
      default:
        return ::DefWindowProcW(window, message, w, l);
    }
  }

  HWND window_ = nullptr;
  int clicks_ = 0;
};

}  // namespace quorindel::testing
