/*
 * Asks GLFW for a window's native handles, through one of two versions of the same function picked
 * at compile time. Each version clears GLFW's stored error first, so the text read after a null
 * handle belongs to this query. A failure is kept as text beside the handle it concerns, and the
 * caller gets the struct either way.
 */
#include "ui/shell/detail/native_handles_glfw.hpp"

#include <GLFW/glfw3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#else
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>

namespace quorindel::ui::shell::detail {
namespace {

std::string last_glfw_error(const char* fallback) {
  const char* description = nullptr;
  glfwGetError(&description);
  // GLFW gives a null description when no error is stored. Its text is copied into the string at
  // once, since GLFW owns the buffer.
  return description != nullptr ? description : fallback;
}

}  // namespace

#ifdef _WIN32

// Windows: the window's HWND; there is no display.
NativeHandles native_handles_of(GLFWwindow* window) {
  NativeHandles handles;
  glfwGetError(nullptr);  // forget older errors
  HWND hwnd = glfwGetWin32Window(window);
  if (hwnd != nullptr) {
    handles.window = reinterpret_cast<std::uintptr_t>(hwnd);
  } else {
    handles.window_error = last_glfw_error("the window has no Win32 handle");
  }
  handles.display = nullptr;  // Windows has no display connection
  return handles;
}

#else

NativeHandles native_handles_of(GLFWwindow* window) {
  NativeHandles handles;
  glfwGetError(nullptr);  // forget older errors
  const ::Window x11_window = glfwGetX11Window(window);
  if (x11_window != 0) {
    handles.window = static_cast<std::uintptr_t>(x11_window);
  } else {
    handles.window_error = last_glfw_error("the window has no X11 handle");
  }
  ::Display* display = glfwGetX11Display();
  if (display != nullptr) {
    handles.display = display;
  } else {
    handles.display_error = last_glfw_error("no X11 display");
  }
  return handles;
}

#endif

}  // namespace quorindel::ui::shell::detail
