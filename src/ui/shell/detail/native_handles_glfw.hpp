#pragma once
// The main window's X11 handles as GLFW reports them, for plug-in editors.
// Kept apart so the X11 headers' macros stay out of other sources.

#include "ui/shell/main_window.hpp"

struct GLFWwindow;

namespace quorindel::ui::shell::detail {

NativeHandles native_handles_of(GLFWwindow* window);

}  // namespace quorindel::ui::shell::detail
