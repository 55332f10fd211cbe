#pragma once
// The Windows build of the test plug-ins' editor: a plain Win32 child window
// of the window the host gives, with the interface of X11TestEditor. Windows
// plug-ins watch no file descriptors (fd() is -1); clicks arrive through the
// window's messages, which pump() dispatches.

#include <windows.h>

#include <cstdint>
#include <functional>

namespace quorindel::testing {

class Win32TestEditor {
 public:
  Win32TestEditor() = default;
  Win32TestEditor(const Win32TestEditor&) = delete;
  Win32TestEditor& operator=(const Win32TestEditor&) = delete;
  ~Win32TestEditor() { destroy(); }

  // Creates the window inside `parent`, hidden.
  bool create(std::uintptr_t parent, unsigned width, unsigned height) {
    destroy();
    window_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, static_cast<int>(width),
                                static_cast<int>(height), reinterpret_cast<HWND>(parent), nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
    return window_ != nullptr;
  }
  void destroy() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    window_ = nullptr;
  }
  void show(bool visible) {
    if (window_ != nullptr) ::ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
  }
  void resize(unsigned width, unsigned height) {
    if (window_ == nullptr) return;
    ::SetWindowPos(window_, nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  int fd() const { return -1; }
  std::uintptr_t window() const { return reinterpret_cast<std::uintptr_t>(window_); }

  // Handles the window's queued messages; clicks go to `on_click`.
  int pump(const std::function<void(int, int)>& on_click) {
    if (window_ == nullptr) return 0;
    int handled = 0;
    MSG msg;
    while (::PeekMessageW(&msg, window_, 0, 0, PM_REMOVE)) {
      ++handled;
      if (msg.message == WM_LBUTTONDOWN && on_click) {
        on_click(static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)));
      }
      ::DispatchMessageW(&msg);
    }
    return handled;
  }

 private:
  HWND window_ = nullptr;
};

}  // namespace quorindel::testing
