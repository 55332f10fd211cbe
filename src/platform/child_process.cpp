/*
 * Starts a program with posix_spawn, collects its standard error through a pipe and reports how it
 * ended. After the spawn, run_child_process repeats one pass until the child is gone: drain the
 * pipe, ask waitpid for an exit, then look at the cancel flag and the deadline. The exit is
 * learned from waitpid and not from the end of the pipe, because the two can come apart in either
 * order. On each way out after a successful spawn, waitpid is used to reap the child.
 */
#include "platform/child_process.hpp"

#ifndef _WIN32

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so the child gets this process's environment.
extern char** environ;

namespace quorindel::platform {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_text(int error) { return std::generic_category().message(error); }

// Closes a descriptor once.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number matters, as the system may soon give it to another file that a second
    // close would hit.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Reads what the pipe holds now; false at the end of the stream (or an error).
bool read_available(int fd, ChildProcessOutcome& out, std::size_t cap) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      // Reading goes on past the cap so the child does not stall. With a cap of 10, 8 bytes kept
      // and 5 read, 2 are appended and the text is marked truncated.
      const std::size_t room = cap > out.stderr_text.size() ? cap - out.stderr_text.size() : 0;
      out.stderr_text.append(buffer, got < room ? got : room);
      if (got > room) out.stderr_truncated = true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // An empty pipe that is still open counts as true; other errors end the reading.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// The waits here do not ask for stopped children, so a status that is not a signal is an exit.
void take_status(int status, ChildProcessOutcome& out) {
  if (WIFSIGNALED(status)) {
    out.end = ChildEnd::Signalled;
    out.signal_number = WTERMSIG(status);
  } else {
    out.end = ChildEnd::Exited;
    out.exit_code = WEXITSTATUS(status);
  }
}

// Returns 0 when WNOHANG is given and the child still runs; an interrupted wait is repeated.
int wait_for(pid_t pid, int flags, int& status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, flags);
    if (r >= 0 || errno != EINTR) return static_cast<int>(r);
  }
}

}  // namespace

core::Result<ChildProcessOutcome> run_child_process(const ChildProcessOptions& options) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of programs this process starts elsewhere, where a stray
  // write end would hold the pipe open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return core::Failure{system_text(errno)};
  Fd read_end(pipe_fds[0]);
  Fd write_end(pipe_fds[1]);
  ::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The duplicate does not inherit close-on-exec, so descriptor 2 survives into the program.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);

  // The child starts with no blocked signals and default dispositions, whatever
  // the spawning thread had set up.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec unless they are reset like this.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the defaults set above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = options.program.string();
  std::vector<std::string> arg_text;
  arg_text.reserve(options.args.size() + 1);
  arg_text.push_back(program);
  for (const auto& a : options.args) arg_text.push_back(a);
  std::vector<char*> argv;
  argv.reserve(arg_text.size() + 1);
  // Pointers are taken only after arg_text is complete, since growing it could move the strings.
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno.
  const int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawn_error != 0) return core::Failure{system_text(spawn_error)};
  // If this process kept its copy, the pipe would never report its end.
  write_end.reset();  // the child holds the only write end now

  ChildProcessOutcome out;
  const auto deadline = Clock::now() + options.timeout;
  bool pipe_open = true;
  bool exited = false;
  int status = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (pipe_open) {
      // Wakes for output and for the end of the stream (the child's exit).
      pollfd p{read_end.get(), POLLIN, 0};
      // Waits at most 10 ms so that the cancel flag is seen soon. A passed deadline gives 0,
      // because poll takes a negative time as waiting forever.
      const auto wait_ms = std::max<std::chrono::milliseconds::rep>(0, std::min<std::chrono::milliseconds::rep>(left.count(), 10));
      const int ready = ::poll(&p, 1, static_cast<int>(wait_ms));
      if (ready > 0) pipe_open = read_available(read_end.get(), out, options.stderr_cap);
    } else if (!exited) {
      // Standard error closed early: look again shortly.
      ::poll(nullptr, 0, left.count() > 1 ? 1 : 0);
    }
    if (!exited && wait_for(pid, WNOHANG, status) == pid) exited = true;
    if (exited) {
      // Whatever is still in the pipe (a grandchild may hold it open: stop here).
      if (pipe_open) read_available(read_end.get(), out, options.stderr_cap);
      take_status(status, out);
      return out;
    }
    const bool cancelled = options.cancel != nullptr && options.cancel->load(std::memory_order_acquire);
    // Comes after the exit test, so a child that has already ended is reported with its own
    // status. If both apply, cancelling wins over the time-out.
    if (cancelled || Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short; it reaps the child, and its status is not
      // used.
      wait_for(pid, 0, status);
      if (pipe_open) read_available(read_end.get(), out, options.stderr_cap);
      out.end = cancelled ? ChildEnd::Cancelled : ChildEnd::TimedOut;
      return out;
    }
  }
}

void end_quietly_on_faults() noexcept {}

std::string child_signal_text(int signal_number) {
  const char* name = ::strsignal(signal_number);
  // Copied into a string, as a later strsignal call may overwrite the text.
  return name != nullptr ? name : "unknown";
}

}  // namespace quorindel::platform

#endif
