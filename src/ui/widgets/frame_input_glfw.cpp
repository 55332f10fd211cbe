/*
 * Connects GLFW's scroll callback to FrameInput. The callback receives only the window and the
 * offsets, so a static map finds the target and the modifier keys are polled as the event arrives.
 * Installing again for a window redirects it to the new target. The map stores plain pointers, so
 * a FrameInput must stay alive until its window's callback is removed.
 */
#include "ui/widgets/frame_input_glfw.hpp"

#include <GLFW/glfw3.h>

#include <map>

#include "ui/widgets/frame_input.hpp"

namespace quorindel::ui::widgets {
namespace {

// Windows whose wheel goes to a FrameInput (the UI thread only touches it).
std::map<GLFWwindow*, FrameInput*>& targets() {
  static std::map<GLFWwindow*, FrameInput*> map;
  return map;
}

bool held(GLFWwindow* window, int left, int right) {
  return glfwGetKey(window, left) == GLFW_PRESS || glfwGetKey(window, right) == GLFW_PRESS;
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
  const auto found = targets().find(window);
  // A scroll on a window with no entry is dropped.
  if (found == targets().end()) return;
  WheelModifiers modifiers;
  modifiers.ctrl = held(window, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  modifiers.shift = held(window, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  modifiers.alt = held(window, GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  modifiers.command = held(window, GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
  found->second->add_wheel(WheelEvent::lines(dx, dy, modifiers));
}

}  // namespace

void install_wheel_callback(GLFWwindow* window, FrameInput& input) {
  targets()[window] = &input;
  glfwSetScrollCallback(window, on_scroll);
}

void remove_wheel_callback(GLFWwindow* window) {
  glfwSetScrollCallback(window, nullptr);
  targets().erase(window);
}

}  // namespace quorindel::ui::widgets
