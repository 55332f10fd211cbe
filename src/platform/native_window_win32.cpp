#include <windows.h>

#include <algorithm>

#include "platform/native_window.hpp"
#include "platform/windows_text.hpp"

namespace quorindel::platform {

namespace {

constexpr wchar_t kClassName[] = L"QuorindelPluginEditor";

// The window class of editor windows, registered once per process.
bool register_class() {
  static const bool registered = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = ::DefWindowProcW;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    c.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    c.lpszClassName = kClassName;
    return ::RegisterClassExW(&c) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

int win_size(std::uint32_t v) noexcept { return static_cast<int>(std::clamp<std::uint32_t>(v, 1, 32767)); }

}  // namespace

core::Result<std::unique_ptr<NativeChildWindow>> NativeChildWindow::create(const NativeParentWindow& parent,
                                                                           NativeRect rect) {
  if (parent.kind != NativeParentWindow::Kind::Win32 || parent.window == 0) {
    return core::Failure{"native child windows need a Win32 parent window"};
  }
  if (!register_class()) return core::Failure{last_error_text()};
  HWND window = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                  rect.x, rect.y, win_size(rect.width), win_size(rect.height),
                                  reinterpret_cast<HWND>(parent.window), nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return core::Failure{last_error_text()};
  std::unique_ptr<NativeChildWindow> self(new NativeChildWindow());
  self->window_ = reinterpret_cast<std::uintptr_t>(window);
  self->rect_ = rect;
  return self;
}

NativeChildWindow::~NativeChildWindow() {
  if (window_ != 0) ::DestroyWindow(reinterpret_cast<HWND>(window_));
}

void NativeChildWindow::set_rect(NativeRect rect) {
  rect.width = std::max<std::uint32_t>(rect.width, 1);
  rect.height = std::max<std::uint32_t>(rect.height, 1);
  // The plug-in redraws its editor after a move or resize, so the old
  // pixels are not copied along (SWP_NOCOPYBITS). Copying them would read
  // back the OpenGL-drawn program window the editor sits in, which Wine's
  // X11 driver never finishes doing: the UI thread hung in SetWindowPos.
  ::SetWindowPos(reinterpret_cast<HWND>(window_), nullptr, rect.x, rect.y, win_size(rect.width),
                 win_size(rect.height), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  rect_ = rect;
}

void NativeChildWindow::flush() { ::UpdateWindow(reinterpret_cast<HWND>(window_)); }

// A Win32 child window is shown by whoever made it.
void NativeChildWindow::show_children() {}

}  // namespace quorindel::platform
