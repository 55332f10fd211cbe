#include "ui/shell/main_window.hpp"

#include "ui/shell/detail/native_handles_glfw.hpp"

// Sections: [GLFW errors] [Context creation] [Dropped files] [Frame loop]

#include <GLFW/glfw3.h>  // also brings the OpenGL 1.1 calls used here
#include <fmt/core.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <string>

#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/frame_input_glfw.hpp"

namespace quorindel::ui::shell {
namespace {

// [GLFW errors] ---------------------------------------------------------------

std::string one_line(const char* text) {
  std::string line = text != nullptr ? text : "(no description)";
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

void report_glfw_error(int code, const char* description) {
  fmt::print(stderr, "GLFW error {:#x}: {}\n", code, one_line(description));
  std::fflush(stderr);
}

// The description of the last GLFW error, or "unknown reason".
std::string last_glfw_error() {
  const char* description = nullptr;
  if (glfwGetError(&description) == GLFW_NO_ERROR || description == nullptr) return "unknown reason";
  return one_line(description);
}

// [Context creation] ----------------------------------------------------------

// OpenGL versions tried in order, with the shader dialect ImGui's renderer
// then uses. 3.2 core is what macOS and current drivers offer; 3.0 is the
// fallback for older drivers.
struct GlVersion {
  int major;
  int minor;
  bool core_profile;
  const char* glsl;
};
constexpr GlVersion kGlVersions[] = {
    {3, 2, true, "#version 150"},
    {3, 0, false, "#version 130"},
};

struct OpenedWindow {
  GLFWwindow* window = nullptr;
  const char* glsl = nullptr;
};

OpenedWindow open_window(const MainWindowOptions& options) {
  for (const GlVersion& version : kGlVersions) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, version.major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, version.minor);
    if (version.core_profile) {
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    // The fallback is only tried when the first version fails; that failure
    // was already reported by the error callback.
    if (GLFWwindow* window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr)) {
      return {window, version.glsl};
    }
  }
  return {};
}

// [Dropped files] -------------------------------------------------------------

// Filled by GLFW's drop callback during event processing on the main thread,
// taken by the next frame.
std::vector<std::filesystem::path> g_dropped;

void on_drop(GLFWwindow*, int count, const char** paths) {
  for (int i = 0; i < count; ++i) {
    if (paths[i] != nullptr) g_dropped.emplace_back(paths[i]);
  }
}

// [Frame loop] ----------------------------------------------------------------

void run_frames(GLFWwindow* window, const MainWindowCallbacks& callbacks, const widgets::FontSet& fonts) {
  const ImVec4 clear_color{0.08f, 0.08f, 0.09f, 1.0f};
  // Wheel events reach ImGui through FrameInput, which keeps their modifiers
  // and withholds what controls claimed.
  widgets::FrameInput frame_input;
  frame_input.attach(ImGui::GetIO());
  widgets::install_wheel_callback(window, frame_input);
  std::chrono::milliseconds wait{0};
  float busy_seconds = 0.0f;
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    if (wait.count() > 0) {
      glfwWaitEventsTimeout(static_cast<double>(wait.count()) / 1000.0);
    } else {
      glfwPollEvents();
    }
    const auto frame_start = std::chrono::steady_clock::now();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    frame_input.begin_frame(ImGui::GetIO());
    ImGui::NewFrame();
    WindowFrame frame{fonts, {}, busy_seconds, detail::native_handles_of(window)};
    frame.dropped_paths.swap(g_dropped);
    wait = callbacks.draw_frame ? callbacks.draw_frame(frame) : kIdleFrameWait;
    if (frame_input.take_repaint_request()) wait = std::chrono::milliseconds{0};
    ImGui::Render();

    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The frame's busy time ends before the swap, which waits for vsync.
    busy_seconds = std::chrono::duration<float>(std::chrono::steady_clock::now() - frame_start).count();
    glfwSwapBuffers(window);
  }
  widgets::remove_wheel_callback(window);
  frame_input.detach();
}

}  // namespace

int run_main_window(const MainWindowOptions& options, const MainWindowCallbacks& callbacks) {
  glfwSetErrorCallback(report_glfw_error);
  if (glfwInit() == GLFW_FALSE) {
    fmt::print(stderr, "Could not start GLFW: {}\n", last_glfw_error());
    return 1;
  }
  const OpenedWindow opened = open_window(options);
  if (opened.window == nullptr) {
    fmt::print(stderr, "Could not create the main window \"{}\" with OpenGL 3: {}\n", options.title,
               last_glfw_error());
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(opened.window);
  glfwSwapInterval(1);  // vsync
  glfwSetDropCallback(opened.window, on_drop);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the layout is ours to save, not ImGui's
  const widgets::FontSet fonts = widgets::load_fonts(io);
  ImGui::StyleColorsDark();

  int exit_code = 0;
  const bool platform_ready = ImGui_ImplGlfw_InitForOpenGL(opened.window, true);
  const bool renderer_ready = platform_ready && ImGui_ImplOpenGL3_Init(opened.glsl);
  if (renderer_ready) {
    if (callbacks.on_start) callbacks.on_start();
    run_frames(opened.window, callbacks, fonts);
    if (callbacks.on_close) callbacks.on_close();
  } else {
    fmt::print(stderr, "Could not start the GUI renderer for OpenGL ({})\n", opened.glsl);
    exit_code = 1;
  }

  if (renderer_ready) ImGui_ImplOpenGL3_Shutdown();
  if (platform_ready) ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(opened.window);
  glfwTerminate();
  return exit_code;
}

void draw_empty_workspace() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("##workspace", nullptr, kFlags);
  ImGui::End();
}

}  // namespace quorindel::ui::shell
