// End to end under X: the real program opens the project named on its
// command line, takes Space, saves through its Save button, and on close
// writes the exit autosave and ends with code 0.
//
// Usage: shell_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "x11_program.hpp"

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Moves the pointer to (x, y) inside `window` and clicks the left button.
void click(Display* display, Window window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

void press_space(Display* display, Window window) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  XTestFakeKeyEvent(display, space, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XTestFakeKeyEvent(display, space, False, CurrentTime);
  XFlush(display);
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorindel-e2e-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: shell_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') {
    std::printf("SKIP: no DISPLAY\n");
    return 77;
  }
  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr), XCloseDisplay);
  Display* display = connection.get();
  if (display == nullptr) {
    std::fprintf(stderr, "FAIL: cannot open display %s\n", display_name);
    return 1;
  }
  XSetErrorHandler(ignore_x_error);

  const TempFolder temp;
  const fs::path project = temp.path / "song.quorindel";
  { std::ofstream(project) << "{\"bpm\": 97}"; }  // short, so a save is seen as a change
  const fs::path data = temp.path / "data";

  std::string program = argv[1];
  std::string project_arg = project.string();
  std::vector<char*> child_argv{program.data(), project_arg.data(), nullptr};
  std::vector<std::string> env_texts;
  for (std::string& text : child_environment(argc == 3 ? argv[2] : nullptr)) {
    if (text.rfind("XDG_DATA_HOME=", 0) != 0) env_texts.push_back(std::move(text));
  }
  env_texts.push_back("XDG_DATA_HOME=" + data.string());
  std::vector<char*> child_env;
  for (std::string& text : env_texts) child_env.push_back(text.data());
  child_env.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv.data(), child_env.data());
      error != 0) {
    std::fprintf(stderr, "FAIL: cannot start %s: %s\n", argv[1], std::strerror(error));
    return 1;
  }

  std::optional<Window> window;
  const auto start_deadline = Clock::now() + kStartTimeout;
  while (!window) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "FAIL: the program ended (%s) before showing its window\n", describe(status).c_str());
      return 1;
    }
    window = find_window(display, DefaultRootWindow(display), "Quorindel v1.0");
    if (!window) {
      if (Clock::now() >= start_deadline) return fail_and_kill(pid, "no main window within 20 s");
      std::this_thread::sleep_for(kPoll);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // first frames: the project opens

  press_space(display, *window);  // play
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  press_space(display, *window);  // stop

  // The Save button is the first item of the transport strip (8 px margin,
  // at least 28 px high).
  click(display, *window, 24, 20);
  const auto save_deadline = Clock::now() + std::chrono::seconds(10);
  std::string saved;
  while (Clock::now() < save_deadline) {
    saved = read_file(project);
    if (saved.find("\"version\": 2") != std::string::npos) break;
    std::this_thread::sleep_for(kPoll);
  }
  if (saved.find("\"bpm\": 97.0") == std::string::npos || saved.find("\"version\": 2") == std::string::npos) {
    return fail_and_kill(pid, "the project was not saved through the Save button within 10 s");
  }
  std::printf("Saved through the Save button\n");

  if (!send_delete_window(display, *window)) return fail_and_kill(pid, "cannot ask the window to close");
  const std::optional<int> status = wait_child(pid, Clock::now() + kExitTimeout);
  if (!status) return fail_and_kill(pid, "the program did not exit within 20 s of WM_DELETE_WINDOW");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "FAIL: the program ended with %s, expected exit code 0\n", describe(*status).c_str());
    return 1;
  }
  if (read_file(data / "quorindel" / "autosave.json").find("\"bpm\": 97.0") == std::string::npos) {
    std::fprintf(stderr, "FAIL: no exit autosave of the opened project\n");
    return 1;
  }
  std::printf("PASS: opened, saved, autosaved on close, exit code 0\n");
  return 0;
}
