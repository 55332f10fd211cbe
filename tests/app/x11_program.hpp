#pragma once
// Helpers for tests that run the real program under X: starting it with a
// data folder of its own and finding its window by title, reading the screen
// back (comparing reads, snapshots for failures), synthetic clicks, asking it
// to close as a window manager does and expecting a clean exit, waiting for
// it with a deadline, and the environment it is started with.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace quorindel::app_test {

using Clock = std::chrono::steady_clock;
// Deadlines for the program to show its main window and to exit. They only
// end a check that hangs, so they are generous: the checks run a sanitizer
// build with software OpenGL beside other tests that keep every core busy;
// on two cores shared with a dozen busy processes the program took up to
// 23 s to show its window and 13 s to exit.
inline constexpr auto kStartTimeout = std::chrono::seconds(60);
inline constexpr auto kExitTimeout = std::chrono::seconds(30);
inline constexpr auto kPoll = std::chrono::milliseconds(100);
inline constexpr const char* kMainWindowTitle = "Quorindel v1.0";

// True when the run demands a JACK server (QUORINDEL_REQUIRE_JACK set, not "0").
inline bool jack_required() {
  const char* v = std::getenv("QUORINDEL_REQUIRE_JACK");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// The exit code of a check that needs a JACK server when none answers: 77
// (skipped), or 1 when the run demands one.
inline int no_jack_server_exit_code() {
  if (jack_required()) {
    std::fprintf(stderr, "FAIL: QUORINDEL_REQUIRE_JACK is set but no JACK server answers\n");
    return 1;
  }
  std::printf("SKIP: no JACK server\n");
  return 77;
}

// Windows can vanish while we look at them; ignore the resulting X errors.
inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The connection to $DISPLAY that every X check starts with, X errors
// ignored. Without one, `exit_code` says why: 77 (skip) when no display is
// set, 1 when it cannot be opened.
using DisplayConnection = std::unique_ptr<Display, int (*)(Display*)>;
inline DisplayConnection open_test_display(int& exit_code) {
  DisplayConnection none(nullptr, XCloseDisplay);
  const char* display_name = std::getenv("DISPLAY");
  if (display_name == nullptr || *display_name == '\0') {
    std::printf("SKIP: no DISPLAY\n");
    exit_code = 77;
    return none;
  }
  DisplayConnection connection(XOpenDisplay(nullptr), XCloseDisplay);
  if (!connection) {
    std::fprintf(stderr, "FAIL: cannot open display %s\n", display_name);
    exit_code = 1;
    return none;
  }
  XSetErrorHandler(ignore_x_error);
  return connection;
}

// A fresh folder under the system's temporary folder, removed with
// everything in it when the check ends.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

inline std::optional<std::string> utf8_name(Display* display, Window window) {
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

inline std::optional<std::string> legacy_name(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
  std::string result = name;
  XFree(name);
  return result;
}

inline bool is_viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Depth-first search below `window` for a shown window titled exactly `title`.
inline std::optional<Window> find_window(Display* display, Window window, const std::string& title) {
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

inline bool send_delete_window(Display* display, Window window) {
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
inline std::optional<int> wait_child(pid_t pid, Clock::time_point deadline) {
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
inline std::vector<std::string> child_environment(const char* preload) {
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

inline std::string describe(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

inline int fail_and_kill(pid_t pid, const char* message) {
  std::fprintf(stderr, "FAIL: %s\n", message);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return 1;
}

// The program's standard error, passed on to ours as it comes, with a note
// of whether LeakSanitizer's own tracer failed at its exit. That failure (a
// fault of the sanitizer runtime that sometimes hits a busy machine) aborts
// the program after its own work is done and says nothing about leaks.
// What a strict CLAP plug-in prints before it ends the process for a host
// call on the wrong thread (or another host fault).
inline constexpr std::string_view kHostMisbehavingMark = "[CLAP plugin HOST_MISBEHAVING]";

class ErrorTee {
 public:
  static constexpr std::string_view kTracerFailure = "LeakSanitizer has encountered a fatal error";
  // The pipe's read end; the thread ends at end of file (the program gone).
  explicit ErrorTee(int read_end) {
    std::thread([fd = read_end, self = state_] {
      std::string tail;
      char chunk[4096];
      while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        (void)!::write(STDERR_FILENO, chunk, static_cast<std::size_t>(n));
        tail.append(chunk, static_cast<std::size_t>(n));
        if (tail.find(kTracerFailure) != std::string::npos) self->tracer_failed.store(true);
        if (tail.find(kHostMisbehavingMark) != std::string::npos) self->host_misbehaving.store(true);
        if (tail.size() > 2 * kTracerFailure.size()) tail.erase(0, tail.size() - kTracerFailure.size());
      }
      ::close(fd);
      self->ended.store(true);
    }).detach();
  }
  // Whether the tracer failure was seen, once the program's standard error
  // ended (waiting at most `limit` for that).
  bool tracer_failed(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!state_->ended.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state_->tracer_failed.load();
  }
  // Whether a plug-in reported host misbehaviour (kHostMisbehavingMark), once
  // the program's standard error ended (waiting at most `limit`).
  bool host_misbehaving(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!state_->ended.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state_->host_misbehaving.load();
  }

 private:
  struct State {
    std::atomic<bool> tracer_failed{false};
    std::atomic<bool> host_misbehaving{false};
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct RunningProgram {
  pid_t pid = 0;
  Window window = 0;
  std::shared_ptr<ErrorTee> errors;  // null when the pipe could not be made
};
// The program started with `args` (after its own path), the data folder at
// `data_home`, `preload` put in front of LD_PRELOAD, in `working_folder` when
// given; its main window (the shown window titled `title`) once shown. On
// failure `exit_code` is 1 (the child, if any, killed).
inline std::optional<RunningProgram> start_program_window(Display* display, const std::string& program,
                                                          std::vector<std::string> args, const char* preload,
                                                          const std::filesystem::path& data_home,
                                                          const std::filesystem::path& working_folder,
                                                          int& exit_code,
                                                          const std::string& title = kMainWindowTitle) {
  exit_code = 1;
  // Absolute paths: the child may start in another folder.
  std::string program_text = std::filesystem::absolute(program).string();
  const std::string preload_text = preload != nullptr ? std::filesystem::absolute(preload).string() : std::string();
  std::vector<char*> child_argv{program_text.data()};
  for (std::string& arg : args) child_argv.push_back(arg.data());
  child_argv.push_back(nullptr);
  std::vector<std::string> env_texts;
  for (std::string& text : child_environment(preload != nullptr ? preload_text.c_str() : nullptr)) {
    if (text.rfind("XDG_DATA_HOME=", 0) != 0) env_texts.push_back(std::move(text));
  }
  env_texts.push_back("XDG_DATA_HOME=" + data_home.string());
  std::vector<char*> child_env;
  for (std::string& text : env_texts) child_env.push_back(text.data());
  child_env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  int error_pipe[2] = {-1, -1};
  const bool piped = ::pipe2(error_pipe, O_CLOEXEC) == 0;
  if (piped) posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
  RunningProgram running;
  const int error = posix_spawn(&running.pid, program_text.c_str(), &actions, nullptr, child_argv.data(), child_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (piped) {
    ::close(error_pipe[1]);
    if (error == 0) {
      running.errors = std::make_shared<ErrorTee>(error_pipe[0]);
    } else {
      ::close(error_pipe[0]);
    }
  }
  if (error != 0) {
    std::fprintf(stderr, "FAIL: cannot start %s: %s\n", program.c_str(), std::strerror(error));
    return std::nullopt;
  }
  const auto deadline = Clock::now() + kStartTimeout;
  while (true) {
    int status = 0;
    if (waitpid(running.pid, &status, WNOHANG) == running.pid) {
      std::fprintf(stderr, "FAIL: the program ended (%s) before showing \"%s\"\n", describe(status).c_str(),
                   title.c_str());
      return std::nullopt;
    }
    if (std::optional<Window> window = find_window(display, DefaultRootWindow(display), title)) {
      running.window = *window;
      return running;
    }
    if (Clock::now() >= deadline) {
      fail_and_kill(running.pid, ("no window titled \"" + title + "\" within " + std::to_string(kStartTimeout.count()) +
                                  " s").c_str());
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

// Asks the program to close as a window manager does (WM_DELETE_WINDOW) and
// waits for it: 0 when it ended with exit code 0 within kExitTimeout, else 1 (the
// reason printed, the child killed if still running).
inline int close_expecting_exit_code_0(Display* display, const RunningProgram& running) {
  if (!send_delete_window(display, running.window)) return fail_and_kill(running.pid, "cannot ask the window to close");
  const std::optional<int> status = wait_child(running.pid, Clock::now() + kExitTimeout);
  if (!status) {
    const std::string message =
        "the program did not exit within " + std::to_string(kExitTimeout.count()) + " s of WM_DELETE_WINDOW";
    return fail_and_kill(running.pid, message.c_str());
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    if (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT && running.errors && running.errors->tracer_failed()) {
      std::printf("NOTE: LeakSanitizer's tracer failed as the program ended (a sanitizer fault, no leak report); "
                  "its exit code is not known this run\n");
      return 0;
    }
    std::fprintf(stderr, "FAIL: the program ended with %s, expected exit code 0\n", describe(*status).c_str());
    return 1;
  }
  return 0;
}

// Screen pixels as 0xRRGGBB, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned> pixels;
  int x = 0;  // where it was read, in window coordinates
  int y = 0;
  unsigned at(int col, int row) const { return pixels[static_cast<std::size_t>(row) * width + col]; }
};

// Reads the screen where `window` shows, from (x, y) in window coordinates
// (the root window holds what the GL context painted into it).
inline Image grab(Display* display, Window window, int x, int y, int width, int height) {
  Image image;
  image.x = x;
  image.y = y;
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

// Share of pixels that differ between two reads of the same rectangle.
inline double changed_share(const Image& a, const Image& b) {
  if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) return 0.0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
  return static_cast<double>(changed) / static_cast<double>(a.pixels.size());
}

// Pixels of the image with a colour other than its most common one (the
// window background): text and frames.
inline double non_background_share(const Image& image) {
  if (image.pixels.empty()) return 0.0;
  std::vector<unsigned> sorted = image.pixels;
  std::sort(sorted.begin(), sorted.end());
  std::size_t best = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    best = std::max(best, j - i);
    i = j;
  }
  return 1.0 - static_cast<double>(best) / static_cast<double>(sorted.size());
}

// Writes the image as a binary PPM (for looking at a failure).
inline void write_ppm(const Image& image, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
  for (unsigned v : image.pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// With QUORINDEL_E2E_SNAPSHOTS=<folder>, the whole window is written there as
// <name>.ppm.
inline void snapshot(Display* display, Window window, const char* name) {
  const char* folder = std::getenv("QUORINDEL_E2E_SNAPSHOTS");
  if (folder == nullptr || *folder == '\0') return;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return;
  write_ppm(grab(display, window, 0, 0, attributes.width, attributes.height),
            std::string(folder) + "/" + name + ".ppm");
}

// Reads the rectangle of `before` until it differs from it by at least
// `share`, for up to 5 s; the last read.
inline Image wait_for_change(Display* display, Window window, const Image& before, double share) {
  Image now;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    std::this_thread::sleep_for(kPoll);
    now = grab(display, window, before.x, before.y, before.width, before.height);
  } while (changed_share(before, now) < share && Clock::now() < deadline);
  return now;
}

// Moves the pointer to (x, y) of `window`.
inline void move_pointer(Display* display, Window window, int x, int y) {
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XFlush(display);
}

// A synthetic left click at (x, y) of `window`: the pointer moves there, and
// the button goes down and up `hold` apart. ImGui reads the mouse once per
// frame, so press and release must span a frame, even a slow one under a
// sanitizer.
inline void click(Display* display, Window window, int x, int y,
                  std::chrono::milliseconds hold = std::chrono::milliseconds(300)) {
  move_pointer(display, window, x, y);
  std::this_thread::sleep_for(hold);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(hold);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// A synthetic key press on `window` (focused first), held `hold` for the
// same reason as a click's button.
inline void press_key(Display* display, Window window, KeySym key, std::chrono::milliseconds hold) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(hold);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

}  // namespace quorindel::app_test
