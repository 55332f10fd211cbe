// The real program under X paints its three strips — transport at the top,
// panel toggles below it, status at the bottom — and a synthetic click on ▶
// turns the status bar's "Stopped" into "Playing". Pixels are read back from
// the window.
//
// Usage: workspace_frame <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <algorithm>
#include <optional>
#include <vector>

#include "x11_program.hpp"

using namespace quorindel::app_test;

namespace {

// Pixels that differ from the cleared background (the frame's clear colour
// shows where nothing is drawn).
int ink(const Image& image, unsigned background) {
  int count = 0;
  for (unsigned p : image.pixels) count += p != background ? 1 : 0;
  return count;
}

// The last `span` columns up to the rightmost inked column: the status bar's
// last item (the transport state in the compact bar), aligned at its end so
// that a wider or narrower CPU figure before it does not matter.
std::vector<unsigned> last_item(const Image& strip, unsigned background, int span) {
  int right = -1;
  for (int x = strip.width - 1; x >= 0 && right < 0; --x) {
    for (int y = 0; y < strip.height; ++y) {
      if (strip.at(x, y) != background) {
        right = x;
        break;
      }
    }
  }
  std::vector<unsigned> out;
  for (int x = std::max(0, right - span); x <= right; ++x) {
    for (int y = 0; y < strip.height; ++y) out.push_back(strip.at(x, y));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: workspace_frame <program> [<library to preload>]\n");
    return 1;
  }
  int exit_code = 0;
  const DisplayConnection connection = open_test_display(exit_code);
  if (!connection) return exit_code;
  Display* display = connection.get();

  const TempFolder temp("quorindel-frame");
  // A fresh data folder: no autosave, no recovery prompt.
  const std::optional<RunningProgram> running =
      start_program_window(display, argv[1], {}, argc == 3 ? argv[2] : nullptr, temp.path / "data", {}, exit_code);
  if (!running) return exit_code;
  const pid_t pid = running->pid;
  const Window window = running->window;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // first frames

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  const int width = attributes.width;
  const int height = attributes.height;

  // ▶ is filled in (72, 180, 96) at the start of the transport strip; wait
  // for the first painted frames.
  int green = 0;
  const auto paint_deadline = Clock::now() + std::chrono::seconds(15);
  Image play;
  do {
    play = grab(display, window, 6, 4, 46, 30);
    green = 0;
    for (unsigned p : play.pixels) green += p == 0x48B460u ? 1 : 0;
    if (green < 300) std::this_thread::sleep_for(kPoll);
  } while (green < 300 && Clock::now() < paint_deadline);
  if (green < 300) return fail_and_kill(pid, "the transport strip shows no green Play button");
  // The bottom-right corner: the status strip has nothing there.
  const unsigned background = grab(display, window, width - 2, height - 2, 1, 1).at(0, 0);

  const Image toolbar = grab(display, window, 0, 40, width, 26);
  if (ink(toolbar, background) < 200) return fail_and_kill(pid, "the panel-toggle strip is empty");
  const Image status_before = grab(display, window, 0, height - 26, width, 26);
  if (ink(status_before, background) < 200) return fail_and_kill(pid, "the status strip is empty");
  std::printf("Three strips painted\n");

  // The last item's last 36 columns: within the word "Stopped" or "Playing".
  // Two reads without input show how much anti-aliasing alone varies.
  auto state_word = [&] { return last_item(grab(display, window, 0, height - 26, width, 26), background, 36); };
  auto differing = [](const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    int count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i] ? 1 : 0;
    return count;
  };
  const std::vector<unsigned> stopped = state_word();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int noise = differing(stopped, state_word());
  const int needed = std::max(80, 3 * noise);
  click(display, window, 29, 19);  // ▶
  int changed = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    changed = differing(stopped, state_word());
  } while (changed < needed && Clock::now() < deadline);
  std::printf("State word: %d pixels changed (noise %d)\n", changed, noise);
  if (changed < needed) return fail_and_kill(pid, "a click on Play did not change the status bar");
  std::printf("The click on Play changed the status bar\n");

  if (close_expecting_exit_code_0(display, *running) != 0) return 1;
  std::printf("PASS: strips painted, Play changed the status bar, exit code 0\n");
  return 0;
}
