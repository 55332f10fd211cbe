#pragma once
// Running a short-lived child program and collecting how it ended.
//
// The child is started with an argument vector (posix_spawn; never a shell,
// so no argument is ever interpreted), with no standard input (/dev/null),
// standard output thrown away (/dev/null) and standard error captured through
// a pipe. On Windows CreateProcessW starts it, the arguments quoted so that
// the child's command-line parser gives back each one exactly
// (windows_command_line), with the null device for input and output.
// The pipe is read while waiting, so a chatty child never blocks on a full
// pipe; the first `stderr_cap` bytes are kept and the rest is drained and
// dropped. A child still running at the time-out is killed and reaped.
//
//   ChildProcessOptions o;
//   o.program = "/usr/bin/quorindel";
//   o.args = {"--plugin-probe", "/p/Foo.clap"};      // argv[0] is the program
//   o.timeout = std::chrono::seconds(10);
//   auto r = run_child_process(o);
//   // r.ok(): r->end == ChildEnd::Exited && r->exit_code == 0, r->stderr_text ...
//   // !r.ok(): r.error() is the system's text for why it could not start
//
// Blocks the calling thread for the life of the child. Not for the audio
// thread. Another thread can end the wait early through `cancel`: the child
// is then killed and reaped within about 10 ms of the flag being set.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorindel::platform {

inline constexpr std::size_t kChildStderrCap = 64 * 1024;

struct ChildProcessOptions {
  std::filesystem::path program;      // run as it stands; no PATH search
  std::vector<std::string> args;      // arguments after argv[0]
  std::chrono::milliseconds timeout{10000};
  std::size_t stderr_cap = kChildStderrCap;
  // When given, read while waiting: true kills the child (ChildEnd::Cancelled).
  // Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

enum class ChildEnd : std::uint8_t {
  Exited,     // exit_code holds its status
  Signalled,  // ended by signal_number (Windows: by an unhandled exception,
              // signal_number holding its code, e.g. 0xC0000005)
  TimedOut,   // still running at the time-out; killed and reaped
  Cancelled,  // still running when the cancel flag was set; killed and reaped
};

struct ChildProcessOutcome {
  ChildEnd end = ChildEnd::Exited;
  int exit_code = 0;        // when Exited
  int signal_number = 0;    // when Signalled
  std::string stderr_text;  // raw bytes, at most stderr_cap of them
  bool stderr_truncated = false;
};

// The Windows command line for a program and its arguments, each quoted so
// that the C runtime's parser (and CommandLineToArgvW) splits it back into
// exactly the same arguments. An argument without spaces, tabs or quotes
// stands as it is; otherwise it is put in quotes, a quote inside becomes \"
// and backslashes are doubled only where they precede a quote:
//   a b   ->  "a b"        x"y  ->  "x\"y"        c:\d e\  ->  "c:\d e\\"
std::string windows_command_line(const std::string& program, const std::vector<std::string>& args);

// Starts the child and waits for it. Failure: the system's text for why the
// pipe or the child could not be created (e.g. "No such file or directory").
core::Result<ChildProcessOutcome> run_child_process(const ChildProcessOptions& options);

// For a child that must end rather than wait: on Windows a fault then shows
// no error-report window and starts no debugger, it ends the process with the
// exception's code (SetErrorMode, inherited by its own children). Nothing to
// do on Linux.
void end_quietly_on_faults() noexcept;

// The system's name for what ended a Signalled child: "Segmentation fault"
// (Linux), "exception 0xC0000005" (Windows); "unknown" when it has none.
std::string child_signal_text(int signal_number);

}  // namespace quorindel::platform
