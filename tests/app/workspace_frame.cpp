// The real program under X paints its three strips — transport at the top,
// panel toggles below it, status at the bottom — and a synthetic click on ▶
// turns the status bar's "Stopped" into "Playing". Pixels are read back from
// the window.
//
// Usage: workspace_frame <program> [<library to preload>]
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <filesystem>
#include <memory>

#include "x11_program.hpp"

using namespace quorindel::app_test;
namespace fs = std::filesystem;

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned> pixels;  // 0xRRGGBB
  unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads the screen where `window` shows (the root window holds what the GL
// context painted into it).
Image grab(Display* display, Window window, int x, int y, int width, int height) {
  Image image;
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XImage* raw = XGetImage(display, DefaultRootWindow(display), root_x, root_y, width, height, AllPlanes, ZPixmap);
  if (raw == nullptr) return image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      image.pixels[static_cast<std::size_t>(row) * width + col] =
          static_cast<unsigned>(XGetPixel(raw, col, row)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(raw);
  return image;
}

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
  std::string program = argv[1];
  std::vector<char*> child_argv{program.data(), nullptr};
  std::vector<std::string> env_texts;
  for (std::string& text : child_environment(argc == 3 ? argv[2] : nullptr)) {
    if (text.rfind("XDG_DATA_HOME=", 0) != 0) env_texts.push_back(std::move(text));
  }
  env_texts.push_back("XDG_DATA_HOME=" + (temp.path / "data").string());  // no autosave: no recovery prompt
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
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // first frames

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, *window, &attributes);
  const int width = attributes.width;
  const int height = attributes.height;

  // ▶ is filled in (72, 180, 96) at the start of the transport strip; wait
  // for the first painted frames.
  int green = 0;
  const auto paint_deadline = Clock::now() + std::chrono::seconds(15);
  Image play;
  do {
    play = grab(display, *window, 6, 4, 46, 30);
    green = 0;
    for (unsigned p : play.pixels) green += p == 0x48B460u ? 1 : 0;
    if (green < 300) std::this_thread::sleep_for(kPoll);
  } while (green < 300 && Clock::now() < paint_deadline);
  if (green < 300) return fail_and_kill(pid, "the transport strip shows no green Play button");
  // The bottom-right corner: the status strip has nothing there.
  const unsigned background = grab(display, *window, width - 2, height - 2, 1, 1).at(0, 0);

  const Image toolbar = grab(display, *window, 0, 40, width, 26);
  if (ink(toolbar, background) < 200) return fail_and_kill(pid, "the panel-toggle strip is empty");
  const Image status_before = grab(display, *window, 0, height - 26, width, 26);
  if (ink(status_before, background) < 200) return fail_and_kill(pid, "the status strip is empty");
  std::printf("Three strips painted\n");

  // The last item's last 36 columns: within the word "Stopped" or "Playing".
  // Two reads without input show how much anti-aliasing alone varies.
  auto state_word = [&] { return last_item(grab(display, *window, 0, height - 26, width, 26), background, 36); };
  auto differing = [](const std::vector<unsigned>& a, const std::vector<unsigned>& b) {
    int count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i] ? 1 : 0;
    return count;
  };
  const std::vector<unsigned> stopped = state_word();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int noise = differing(stopped, state_word());
  const int needed = std::max(80, 3 * noise);
  click(display, *window, 29, 19);  // ▶
  int changed = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    changed = differing(stopped, state_word());
  } while (changed < needed && Clock::now() < deadline);
  std::printf("State word: %d pixels changed (noise %d)\n", changed, noise);
  if (changed < needed) return fail_and_kill(pid, "a click on Play did not change the status bar");
  std::printf("The click on Play changed the status bar\n");

  if (!send_delete_window(display, *window)) return fail_and_kill(pid, "cannot ask the window to close");
  const std::optional<int> status = wait_child(pid, Clock::now() + kExitTimeout);
  if (!status) return fail_and_kill(pid, "the program did not exit within 20 s of WM_DELETE_WINDOW");
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    std::fprintf(stderr, "FAIL: the program ended with %s, expected exit code 0\n", describe(*status).c_str());
    return 1;
  }
  std::printf("PASS: strips painted, Play changed the status bar, exit code 0\n");
  return 0;
}
