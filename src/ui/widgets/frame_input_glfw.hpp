#pragma once
// Feeds a GLFW window's wheel events, with the modifier keys held at the
// time, into a FrameInput. Install after ImGui's GLFW back end: our scroll
// callback replaces the back end's, so ImGui learns of the wheel only through
// FrameInput::begin_frame (which withholds what controls claimed).
//
//   ImGui_ImplGlfw_InitForOpenGL(window, true);
//   install_wheel_callback(window, frame_input);   // once
//   ... each frame: ImGui_ImplGlfw_NewFrame(); frame_input.begin_frame(io); ImGui::NewFrame();
//   remove_wheel_callback(window);                  // before the window is destroyed

struct GLFWwindow;

namespace quorindel::ui::widgets {

class FrameInput;

void install_wheel_callback(GLFWwindow* window, FrameInput& input);
void remove_wheel_callback(GLFWwindow* window);

}  // namespace quorindel::ui::widgets
