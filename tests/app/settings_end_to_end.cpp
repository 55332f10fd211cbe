// End to end under X: a synthetic click on the transport strip's "Settings"
// button opens the settings window in the real program, read back from the
// screen; the program then closes with exit code 0.
//
// Usage: settings_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).
//
// Where things are: "Settings" is the last item of the transport strip
// (y 0..38), so it is found as the rightmost pixels of that strip that differ
// from the strip's background; a new ImGui window without saved settings
// opens at (60, 60), and the settings window is 520 × 480.

#include <optional>

#include "x11_program.hpp"

using namespace quorindel::app_test;

namespace {

// The x of the right edge of the last item on row `y` of the transport strip.
std::optional<int> last_item_right_edge(Display* display, Window window, int y, int width) {
  const Image row = grab(display, window, 0, y, width, 1);
  if (row.pixels.empty()) return std::nullopt;
  const unsigned background = row.pixels.back();
  for (int x = width - 1; x > 0; --x) {
    if (row.pixels[static_cast<std::size_t>(x)] != background) return x;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: settings_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-settings");  // fresh data folder: no recovery prompt
  const std::optional<RunningProgram> running =
      start_program_window(display, argv[1], {}, argc == 3 ? argv[2] : nullptr, temp.path, {}, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return fail_and_kill(pid, "no window size");
  const int width = attributes.width;
  // Wait for the first painted frames: the transport strip shows its items.
  constexpr int kRowY = 19;
  const auto paint_deadline = Clock::now() + std::chrono::seconds(20);
  std::optional<int> edge;
  while (!(edge = last_item_right_edge(display, window, kRowY, width)) || *edge < width / 3) {
    if (Clock::now() >= paint_deadline) return fail_and_kill(pid, "the transport strip was not painted within 20 s");
    std::this_thread::sleep_for(kPoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  edge = last_item_right_edge(display, window, kRowY, width);

  const Image before = grab(display, window, 80, 120, 460, 380);
  if (before.pixels.empty()) return fail_and_kill(pid, "cannot read the window's pixels");
  click(display, window, *edge - 20, kRowY);
  const Image after = wait_for_change(display, window, before, 0.05);
  snapshot(display, window, "settings_window");
  const double changed = changed_share(before, after);
  const double text = non_background_share(after);
  std::printf("settings area: %.1f %% changed, %.1f %% text\n", changed * 100.0, text * 100.0);
  if (changed < 0.05 || text < 0.02) return fail_and_kill(pid, "the settings window did not open");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: Settings opened by a click, read back, exit code 0\n");
  return 0;
}
