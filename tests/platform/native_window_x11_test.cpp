// X11 child windows for plug-in editors: made inside the parent, moved and
// sized, destroyed; a parent that is not (or no longer) a window is reported
// instead of ending the program. Skipped without a display.

#include "platform/native_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) other headers use as names.
#include <X11/Xlib.h>

namespace quorindel::platform {
namespace {

TEST(NativeChildWindow, LivesInsideItsParentAndSurvivesTheParentGoingFirst) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') GTEST_SKIP() << "no DISPLAY";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) GTEST_SKIP() << "cannot open DISPLAY";
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XSync(display, False);

  EXPECT_FALSE(NativeChildWindow::create(NativeParentWindow{}, {}).ok());
  const auto bogus = NativeChildWindow::create(NativeParentWindow::x11(parent + 7777, display), {0, 0, 10, 10});
  ASSERT_FALSE(bogus.ok());
  EXPECT_EQ(bogus.error(), "X server refused the child window");

  // On the parent's display and on one it opens itself.
  for (void* on : {static_cast<void*>(display), static_cast<void*>(nullptr)}) {
    auto child = NativeChildWindow::create(NativeParentWindow::x11(parent, on), {4, 5, 100, 60});
    ASSERT_TRUE(child.ok()) << child.error();
    (*child)->set_rect({8, 9, 200, 120});
    XSync(display, False);
    Window root = 0;
    Window up = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    XQueryTree(display, static_cast<Window>((*child)->handle()), &root, &up, &kids, &n);
    if (kids != nullptr) XFree(kids);
    EXPECT_EQ(up, parent);
    XWindowAttributes a{};
    XGetWindowAttributes(display, static_cast<Window>((*child)->handle()), &a);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{8, 9, 200, 120}));
  }

  // The program window goes before the editor's child window.
  auto orphan = NativeChildWindow::create(NativeParentWindow::x11(parent, nullptr), {0, 0, 50, 50});
  ASSERT_TRUE(orphan.ok());
  XDestroyWindow(display, parent);
  XSync(display, False);
  (*orphan)->set_rect({1, 1, 20, 20});
  orphan = core::Failure{"closed"};   // destroys the child window: no crash, no exit
  XCloseDisplay(display);
}

}  // namespace
}  // namespace quorindel::platform
