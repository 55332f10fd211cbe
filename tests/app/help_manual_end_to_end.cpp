// End to end under X: synthetic clicks on the real program's toolbar open
// Help → User Manual, and the help window is read back from the screen.
//
// Usage: help_manual_end_to_end <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).
//
// Where things are (no saved window positions; the theme's buttons have
// 10 px side padding and stand 8 px apart; windows have 8 px padding): the
// toolbar strip lies at y 38..68, below the transport strip; its first items
// are the "File" (x 8..51) and "Help" (x 59..108) menu buttons; a menu opens
// below its button, and its entries are found on the screen; a new ImGui
// window without saved settings opens at (60, 60), 640 × 520.

#include <optional>

#include "x11_program.hpp"

using namespace quorindel::app_test;

namespace {

// The vertical centre of the `n`th (1-based) button of an open menu, found on
// the pixel column `x` (inside the buttons' left padding, so no text lies on
// it) as the n-th run of one colour at least 20 px long below `top`.
std::optional<int> menu_entry_centre(Display* display, Window window, int x, int top, int n) {
  const Image column = grab(display, window, x, top, 1, 400);
  int found = 0;
  std::size_t start = 0;
  for (std::size_t y = 1; y <= column.pixels.size(); ++y) {
    if (y < column.pixels.size() && column.pixels[y] == column.pixels[start]) continue;
    if (y - start >= 20 && ++found == n) return top + static_cast<int>((start + y) / 2);
    start = y;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: help_manual_end_to_end <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-help");  // a fresh data folder: no recovery prompt over the toolbar
  const std::optional<RunningProgram> running =
      start_program_window(display, argv[1], {}, argc == 3 ? argv[2] : nullptr, temp.path, {}, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  // Wait for the first painted frames: the toolbar strip shows its buttons.
  const auto paint_deadline = Clock::now() + std::chrono::seconds(20);
  while (non_background_share(grab(display, window, 0, 38, 600, 30)) < 0.05) {
    if (Clock::now() >= paint_deadline) return fail_and_kill(pid, "the toolbar was not painted within 20 s");
    std::this_thread::sleep_for(kPoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // The help window's area before: empty workspace.
  const Image before = grab(display, window, 80, 120, 600, 440);
  if (before.pixels.empty()) return fail_and_kill(pid, "cannot read the window's pixels");

  // "Help": the second button of the toolbar row.
  constexpr int kRowY = 38 + 15;
  const Image menu_area_before = grab(display, window, 60, 72, 200, 90);
  click(display, window, 84, kRowY);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const Image menu_area = wait_for_change(display, window, menu_area_before, 0.05);
  snapshot(display, window, "help_menu");
  if (changed_share(menu_area_before, menu_area) < 0.05) {
    return fail_and_kill(pid, "no menu opened below Help");
  }
  std::printf("Help menu opened\n");
  // "User Manual…": the menu's second entry.
  const std::optional<int> entry = menu_entry_centre(display, window, 70, kRowY, 2);
  if (!entry) return fail_and_kill(pid, "no second entry found in the Help menu");
  click(display, window, 110, *entry);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));

  // The help window now covers the area: a title bar and the manual's text.
  const Image after = wait_for_change(display, window, before, 0.03);
  snapshot(display, window, "help_window");
  const double changed = changed_share(before, after);
  const double text = non_background_share(after);
  std::printf("help area: %.1f %% changed, %.1f %% text\n", changed * 100.0, text * 100.0);
  if (changed < 0.03 || text < 0.03) return fail_and_kill(pid, "the help window did not open with the manual");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: Help → User Manual opened by clicks, read back, exit code 0\n");
  return 0;
}
