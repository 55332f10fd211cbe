#pragma once
// The program's one native window: GLFW with an OpenGL 3 context, Dear ImGui
// on top of it with our embedded fonts, and the frame loop that runs until
// the user closes the window.
//
//   MainWindowCallbacks callbacks;
//   callbacks.on_start = [] { apply_theme(model::UiTheme::Dark); };
//   callbacks.draw_frame = [](WindowFrame& frame) { draw_empty_workspace(); return kIdleFrameWait; };
//   return run_main_window(MainWindowOptions{}, callbacks);
//
// Frames are paced by the frame function: after each one the loop waits for
// input (or files dropped onto the window) at most the time it returned, so
// an idle program does not redraw sixty times a second.

#include <chrono>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/fonts.hpp"

namespace quorindel::ui::shell {

inline constexpr const char* kMainWindowTitle = "Quorindel v1.0";

struct MainWindowOptions {
  std::string title = kMainWindowTitle;
  int width = 1280;  // screen coordinates
  int height = 800;
};

inline constexpr std::chrono::milliseconds kIdleFrameWait{250};

// The window's native handles for embedding plug-in editors, and why one is
// missing (the window system is not X11, say).
struct NativeHandles {
  std::optional<std::uintptr_t> window;  // X11 window id (Windows: HWND)
  std::optional<void*> display;          // X11 Display* (Windows: null)
  std::string window_error;
  std::string display_error;
};

// What one frame receives besides the ImGui context.
struct WindowFrame {
  const widgets::FontSet& fonts;
  // Paths of the files dropped onto the window since the last frame, in the
  // order the system reported them.
  std::vector<std::filesystem::path> dropped_paths;
  // How long the previous frame kept the UI thread busy, in seconds (from
  // the start of the frame to the end of rendering, before the swap waits).
  float previous_frame_busy_seconds = 0.0f;
  NativeHandles native_handles = {};
};

// Draws one frame's GUI. Called between ImGui::NewFrame and ImGui::Render with
// the fonts loaded into the context's atlas; returns the longest wait for
// input before the next frame.
using FrameFunction = std::function<std::chrono::milliseconds(WindowFrame& frame)>;

struct MainWindowCallbacks {
  // Once, after the ImGui context and its fonts exist, before the first frame.
  std::function<void()> on_start;
  FrameFunction draw_frame;
  // Once, when the window has been asked to close, while the context exists.
  std::function<void()> on_close;
};

// Opens the window (vsync on), runs the callbacks until the window is asked
// to close, then tears ImGui and GLFW down. Returns the process exit code: 0
// after a normal close, 1 when GLFW or the window cannot be started (a line
// on standard error says why). Every GLFW error is reported on standard error
// as one line "GLFW error <code>: <description>". Call once, from the main
// thread.
int run_main_window(const MainWindowOptions& options, const MainWindowCallbacks& callbacks);

// A borderless ImGui window covering the whole main window, holding nothing
// yet: the workspace the shell fills in.
void draw_empty_workspace();

}  // namespace quorindel::ui::shell
