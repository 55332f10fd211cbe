// Smoke test of the real program: starts it, waits until its main window is
// shown under X, asks it to close the way a window manager does
// (WM_DELETE_WINDOW), and expects a clean exit with code 0.
//
// Usage: main_window_smoke <program> <window title> [<library to preload>]
// The optional library is preloaded into the program (LD_PRELOAD); the
// sanitizer runtime is then told not to insist on loading first.
// Exit codes: 0 passed, 1 failed, 77 skipped (no DISPLAY).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kExitTimeout = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(100);

// Windows can vanish while we look at them; ignore the resulting X errors.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> utf8_name(Display* display, Window window) {
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::string name(reinterpret_cast<const char*>(data), count);
  XFree(data);
  if (type != utf8 || format != 8) return std::nullopt;
  return name;
}

std::optional<std::string> legacy_name(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  std::string result = name;
  XFree(name);
  return result;
}

bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Depth-first search below `window` for a shown window titled exactly `title`.
std::optional<Window> find_window(Display* display, Window window, const std::string& title) {
  if (utf8_name(display, window) == title || legacy_name(display, window) == title) {
    if (is_viewable(display, window)) return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

bool send_delete_window(Display* display, Window window) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* supported = nullptr;
  int count = 0;
  bool accepts = false;
  if (XGetWMProtocols(display, window, &supported, &count) != 0) {
    for (int i = 0; i < count; ++i) accepts = accepts || supported[i] == delete_window;
    XFree(supported);
  }
  if (!accepts) {
    std::fprintf(stderr, "FAIL: the window does not take WM_DELETE_WINDOW\n");
    return false;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return true;
}

// Waits for the child until `deadline`; the wait status, or nothing on time-out.
std::optional<int> wait_child(pid_t pid, Clock::time_point deadline) {
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPoll);
  }
}

// Our environment, with `preload` put in front of LD_PRELOAD when given.
std::vector<std::string> child_environment(const char* preload) {
  std::vector<std::string> env;
  std::string ld_preload;
  std::string asan_options;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_PRELOAD=", 0) == 0) {
      ld_preload = text.substr(std::strlen("LD_PRELOAD="));
    } else if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan_options = text.substr(std::strlen("ASAN_OPTIONS="));
    } else {
      env.push_back(text);
    }
  }
  if (preload != nullptr) {
    ld_preload = ld_preload.empty() ? std::string(preload) : std::string(preload) + ":" + ld_preload;
    asan_options += asan_options.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
  }
  if (!ld_preload.empty()) env.push_back("LD_PRELOAD=" + ld_preload);
  if (!asan_options.empty()) env.push_back("ASAN_OPTIONS=" + asan_options);
  return env;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int fail_and_kill(pid_t pid, const char* message) {
  std::fprintf(stderr, "FAIL: %s\n", message);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: main_window_smoke <program> <window title> [<library to preload>]\n");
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
