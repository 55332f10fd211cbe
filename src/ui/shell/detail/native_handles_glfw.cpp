#include "ui/shell/detail/native_handles_glfw.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace quorindel::ui::shell::detail {
namespace {

std::string last_glfw_error(const char* fallback) {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : fallback;
}

}  // namespace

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

}  // namespace quorindel::ui::shell::detail
