// Smoke test of the real program: starts it, waits until its main window is
// shown under X, asks it to close the way a window manager does
// (WM_DELETE_WINDOW), and expects a clean exit with code 0.
//
// Usage: main_window_smoke <program> <window title> [<library to preload>]
// The optional library is preloaded into the program (LD_PRELOAD); the
// sanitizer runtime is then told not to insist on loading first.
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <memory>

#include "x11_program.hpp"

using namespace quorindel::app_test;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: main_window_smoke <program> <window title> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();
  const std::string title = argv[2];

  std::vector<char*> child_argv{argv[1], nullptr};
  std::vector<std::string> env_texts = child_environment(argc == 4 ? argv[3] : nullptr);
  std::vector<char*> child_env;
  for (std::string& text : env_texts) child_env.push_back(text.data());
  child_env.push_back(nullptr);
  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, argv[1], nullptr, nullptr, child_argv.data(), child_env.data());
      error != 0) {
    std::fprintf(stderr, "FAIL: cannot start %s: %s\n", argv[1], std::strerror(error));
    return 1;
  }

  // Wait for the window, watching for an early exit.
  std::optional<Window> window;
  const auto start_deadline = Clock::now() + kStartTimeout;
  while (!window) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "FAIL: the program ended (%s) before showing \"%s\"\n", describe(status).c_str(),
                   title.c_str());
      return 1;
    }
    window = find_window(display, DefaultRootWindow(display), title);
    if (!window) {
      if (Clock::now() >= start_deadline) return fail_and_kill(pid, "no window with the expected title within 20 s");
      std::this_thread::sleep_for(kPoll);
    }
  }
  std::printf("Found window 0x%lx \"%s\"\n", *window, title.c_str());

  // Let it draw a few frames before closing it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!send_delete_window(display, *window)) return fail_and_kill(pid, "cannot ask the window to close");
  const std::optional<int> status = wait_child(pid, Clock::now() + kExitTimeout);
  if (!status) return fail_and_kill(pid, "the program did not exit within 20 s of WM_DELETE_WINDOW");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "FAIL: the program ended with %s, expected exit code 0\n", describe(*status).c_str());
    return 1;
  }
  std::printf("PASS: closed with exit code 0\n");
  return 0;
}
