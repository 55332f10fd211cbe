// Smoke test of the real program: starts it, waits until its main window is
// shown under X, asks it to close the way a window manager does
// (WM_DELETE_WINDOW), and expects a clean exit with code 0.
//
// Usage: main_window_smoke <program> <window title> [<library to preload>]
// The optional library is preloaded into the program (LD_PRELOAD); the
// sanitizer runtime is then told not to insist on loading first.
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <optional>
#include <string>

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

  // A fresh data folder: nothing of an earlier run (autosave, settings) in the way.
  const TempFolder temp("quorindel-smoke");
  const std::optional<RunningProgram> running = start_program_window(
      display, argv[1], {}, argc == 4 ? argv[3] : nullptr, temp.path, {}, exit_code, title);
  if (!running) return exit_code;
  std::printf("Found window 0x%lx \"%s\"\n", running->window, title.c_str());

  // Let it draw a few frames before closing it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: closed with exit code 0\n");
  return 0;
}
