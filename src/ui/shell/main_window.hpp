#pragma once
// The program's one native window: GLFW with an OpenGL 3 context, Dear ImGui
// on top of it with our embedded fonts, and the frame loop that runs until
// the user closes the window.
//
//   int main() {
//     return run_main_window(MainWindowOptions{}, [](const widgets::FontSet&) { draw_empty_workspace(); });
//   }

#include <functional>
#include <string>

#include "ui/widgets/fonts.hpp"

namespace quorindel::ui::shell {

inline constexpr const char* kMainWindowTitle = "Quorindel v1.0";

struct MainWindowOptions {
  std::string title = kMainWindowTitle;
  int width = 1280;  // screen coordinates
  int height = 800;
};

// Draws one frame's GUI. Called between ImGui::NewFrame and ImGui::Render with
// the fonts loaded into the context's atlas.
using FrameFunction = std::function<void(const widgets::FontSet& fonts)>;

// Opens the window (vsync on), runs `draw_frame` once per frame until the
// window is asked to close, then tears ImGui and GLFW down. Returns the process
// exit code: 0 after a normal close, 1 when GLFW or the window cannot be
// started (a line on standard error says why). Every GLFW error is reported on
// standard error as one line "GLFW error <code>: <description>". Call once,
// from the main thread.
int run_main_window(const MainWindowOptions& options, const FrameFunction& draw_frame);

// A borderless ImGui window covering the whole main window, holding nothing
// yet: the workspace the shell fills in.
void draw_empty_workspace();

}  // namespace quorindel::ui::shell
