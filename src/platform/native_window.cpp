/*
 * Names the window system of a parent handle and turns outside values into the window structs used
 * by the child window code.
 */
#include "platform/native_window.hpp"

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

NativeParentWindow NativeParentWindow::native(std::uintptr_t window, void* display) noexcept {
  return {kNativeWindowKind, window, kNativeWindowKind == Kind::X11 ? display : nullptr};
}

NativeRect native_rect_from(float x, float y, float width, float height) noexcept {
  NativeRect r;
  r.x = core::sat_cast<std::int32_t>(x);
  r.y = core::sat_cast<std::int32_t>(y);
  // The minimum applies after the cast: 0.4 is cut to 0 and -3 saturates to 0, and both become 1.
  r.width = std::max<std::uint32_t>(core::sat_cast<std::uint32_t>(width), 1);
  r.height = std::max<std::uint32_t>(core::sat_cast<std::uint32_t>(height), 1);
  return r;
}

}  // namespace quorindel::platform
