// Win32 child windows for plug-in editors: made inside the parent, moved and
// sized, destroyed; a parent that is not (or no longer) a window is reported
// instead of ending the program. Skipped where no window can be made (Wine
// without a display).

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/native_window.hpp"

namespace quorindel::platform {
namespace {

// The child's place and size in its parent's client area.
std::vector<long> place_in_parent(HWND child, HWND parent) {
  RECT r{};
  ::GetWindowRect(child, &r);
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::MapWindowPoints(HWND_DESKTOP, parent, corners, 2);
  return {corners[0].x, corners[0].y, corners[1].x - corners[0].x, corners[1].y - corners[0].y};
}

TEST(NativeChildWindow, LivesInsideItsParentAndSurvivesTheParentGoingFirst) {
  EXPECT_FALSE(NativeChildWindow::create(NativeParentWindow{}, {}).ok());
  const HWND parent = ::CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  if (parent == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a display)";
  const auto bogus =
      NativeChildWindow::create(NativeParentWindow::win32(reinterpret_cast<void*>(std::uintptr_t{0x7ff0beef})),
                                {0, 0, 10, 10});
  ASSERT_FALSE(bogus.ok());
  EXPECT_FALSE(bogus.error().empty());

  {
    auto child = NativeChildWindow::create(NativeParentWindow::win32(parent), {4, 5, 100, 60});
    ASSERT_TRUE(child.ok()) << child.error();
    const HWND handle = reinterpret_cast<HWND>((*child)->handle());
    EXPECT_EQ(::GetParent(handle), parent);
    EXPECT_EQ(place_in_parent(handle, parent), (std::vector<long>{4, 5, 100, 60}));
    (*child)->set_rect({8, 9, 200, 120});
    (*child)->flush();
    EXPECT_EQ(place_in_parent(handle, parent), (std::vector<long>{8, 9, 200, 120}));
  }

  // The program window goes before the editor's child window (taking it along).
  auto orphan = NativeChildWindow::create(NativeParentWindow::win32(parent), {0, 0, 50, 50});
  ASSERT_TRUE(orphan.ok()) << orphan.error();
  ::DestroyWindow(parent);
  (*orphan)->set_rect({1, 1, 20, 20});
  orphan = core::Failure{"closed"};  // destroys the child window: no crash, no exit
}

}  // namespace
}  // namespace quorindel::platform
