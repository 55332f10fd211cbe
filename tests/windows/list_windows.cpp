// A helper of the end-to-end check under Wine, which cannot see a Win32
// child window from X (Wine gives child windows no X window of their own):
// lists the child windows of the top-level window titled by its argument,
// one per line, as
//   <class> <parent's class> <shown: 0 or 1> <x> <y> <width> <height>
// with the rectangle in the top-level window's client coordinates. Exits 1
// when no such window exists.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string class_of(HWND window) {
  char name[256] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

struct Listing {
  HWND top;
};

BOOL CALLBACK print_child(HWND window, LPARAM data) {
  const auto* listing = reinterpret_cast<const Listing*>(data);
  RECT r{};
  ::GetWindowRect(window, &r);
  ::MapWindowPoints(HWND_DESKTOP, listing->top, reinterpret_cast<POINT*>(&r), 2);
  std::printf("%s %s %d %ld %ld %ld %ld\n", class_of(window).c_str(), class_of(::GetParent(window)).c_str(),
              ::IsWindowVisible(window) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_windows <title>\n");
    return 2;
  }
  const HWND top = ::FindWindowA(nullptr, argv[1]);
  if (top == nullptr) return 1;
  Listing listing{top};
  ::EnumChildWindows(top, &print_child, reinterpret_cast<LPARAM>(&listing));
  std::fflush(stdout);
  return 0;
}
