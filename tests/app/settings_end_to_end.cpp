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

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "x11_pixels.hpp"
#include "x11_program.hpp"

using namespace quorindel::app_test;

namespace {

// The x of the right edge of the last item on row `y` of the transport strip.
std::optional<int> last_item_right_edge(Display* display, Window window, int y, int width) {
  const Pixels row = read_pixels(display, window, 0, y, width, 1);
  if (row.values.empty()) return std::nullopt;
  const unsigned long background = row.values.back();
  for (int x = width - 1; x > 0; --x) {
    if (row.values[static_cast<std::size_t>(x)] != background) return x;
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
  std::string program = argv[1];
  std::vector<char*> child_argv{program.data(), nullptr};
  std::vector<std::string> env_texts;
  for (std::string& text : child_environment(argc == 3 ? argv[2] : nullptr)) {
    if (text.rfind("XDG_DATA_HOME=", 0) != 0) env_texts.push_back(std::move(text));
  }
  env_texts.push_back("XDG_DATA_HOME=" + temp.path.string());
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
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, *window, &attributes) == 0) return fail_and_kill(pid, "no window size");
  const int width = attributes.width;
  // Wait for the first painted frames: the transport strip shows its items.
  constexpr int kRowY = 19;
  const auto paint_deadline = Clock::now() + std::chrono::seconds(20);
  std::optional<int> edge;
  while (!(edge = last_item_right_edge(display, *window, kRowY, width)) || *edge < width / 3) {
    if (Clock::now() >= paint_deadline) return fail_and_kill(pid, "the transport strip was not painted within 20 s");
    std::this_thread::sleep_for(kPoll);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  edge = last_item_right_edge(display, *window, kRowY, width);

  const Pixels before = read_pixels(display, *window, 80, 120, 460, 380);
  if (before.values.empty()) return fail_and_kill(pid, "cannot read the window's pixels");
  click(display, *window, *edge - 20, kRowY);
  const Pixels after = wait_for_change(display, *window, before, 0.05);
  snapshot(display, *window, "settings_window");
  const double changed = changed_share(before, after);
  const double text = non_background_share(after);
  std::printf("settings area: %.1f %% changed, %.1f %% text\n", changed * 100.0, text * 100.0);
  if (changed < 0.05 || text < 0.02) return fail_and_kill(pid, "the settings window did not open");

  if (!send_delete_window(display, *window)) return fail_and_kill(pid, "cannot ask the window to close");
  const std::optional<int> status = wait_child(pid, Clock::now() + kExitTimeout);
  if (!status) return fail_and_kill(pid, "the program did not exit within 20 s of WM_DELETE_WINDOW");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "FAIL: the program ended with %s, expected exit code 0\n", describe(*status).c_str());
    return 1;
  }
  std::printf("PASS: Settings opened by a click, read back, exit code 0\n");
  return 0;
}
