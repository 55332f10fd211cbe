/*
 * Starts a program with CreateProcessW, collects its standard error through an anonymous pipe and
 * reports how it ended. run_child_process prepares inheritable handles for the three standard
 * streams, closes its own copies after the start, then loops: drain the pipe, wait up to 10 ms for
 * the process, look at the cancel flag and the deadline. An exit code in the exception range is
 * reported as Signalled, and child_signal_text turns that number back into text.
 */
#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "platform/windows_text.hpp"

namespace quorindel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a handle once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const noexcept { return h_; }
  // For calls that write a handle through a pointer. The object must be empty then, as an earlier
  // handle would be overwritten without being closed.
  HANDLE* out() noexcept { return &h_; }
  void reset() noexcept {
    // Both values mean there is nothing to close: CreateFileW fails with INVALID_HANDLE_VALUE,
    // while an unused object holds null.
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Reads what the pipe holds now; false at the end of the stream (or an error).
bool read_available(HANDLE pipe, ChildProcessOutcome& out, std::size_t cap) {
  char buffer[16384];
  for (;;) {
    DWORD available = 0;
    // Asks first because ReadFile would block on an empty pipe. The call fails once the pipe is
    // empty and all write ends are closed, which is the end of the stream.
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    const DWORD want = std::min<DWORD>(available, sizeof buffer);
    if (!::ReadFile(pipe, buffer, want, &got, nullptr)) return false;
    // Bytes beyond the cap are read and dropped, so the child can keep writing. With a cap of 10
    // and 8 bytes kept, a read of 5 adds 2 and sets the truncated mark.
    const std::size_t room = cap > out.stderr_text.size() ? cap - out.stderr_text.size() : 0;
    out.stderr_text.append(buffer, std::min<std::size_t>(got, room));
    if (got > room) out.stderr_truncated = true;
  }
}

// Exit codes of unhandled exceptions (access violation and the like).
bool is_exception_code(DWORD code) { return (code & 0xF0000000U) == 0xC0000000U; }

}  // namespace

core::Result<ChildProcessOutcome> run_child_process(const ChildProcessOptions& options) {
  // TRUE makes handles created with it inheritable, which the child needs to use them as its
  // standard streams.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!::CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) return core::Failure{last_error_text()};
  // Only the child's end is inherited.
  ::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));
  Handle null_out(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                0, nullptr));
  if (null_in.get() == INVALID_HANDLE_VALUE || null_out.get() == INVALID_HANDLE_VALUE) {
    return core::Failure{last_error_text()};
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.get();
  startup.hStdOutput = null_out.get();
  startup.hStdError = write_end.get();

  const std::string program = path_text(options.program);
  // A modifiable string, because CreateProcessW may write into the command line it is given.
  std::wstring command = widen(windows_command_line(program, options.args));
  const std::wstring application = options.program.wstring();
  PROCESS_INFORMATION info{};
  // Naming the application separately means the program is not searched for or parsed out of the
  // command line. The null environment gives the child this process's own.
  if (!::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return core::Failure{last_error_text()};
  }
  Handle process(info.hProcess);
  // Not used further, but it has to be closed like the process handle.
  Handle thread(info.hThread);
  // With a copy left open here, the pipe would never report its end.
  write_end.reset();  // the child holds the only write end now
  null_in.reset();
  null_out.reset();

  ChildProcessOutcome out;
  const auto deadline = Clock::now() + options.timeout;
  bool pipe_open = true;
  for (;;) {
    if (pipe_open) pipe_open = read_available(read_end.get(), out, options.stderr_cap);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The lower bound matters: a negative remainder cast to DWORD would become a wait of many
    // days.
    const DWORD wait_ms = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 10));
    // Tested before cancelling and the deadline, so a child that has ended by itself keeps its own
    // result.
    if (::WaitForSingleObject(process.get(), wait_ms) == WAIT_OBJECT_0) {
      // Whatever is still in the pipe (a grandchild may hold it open: stop here).
      if (pipe_open) read_available(read_end.get(), out, options.stderr_cap);
      DWORD code = 0;
      ::GetExitCodeProcess(process.get(), &code);
      if (is_exception_code(code)) {
        out.end = ChildEnd::Signalled;
        // 0xC0000005 is stored as the negative number -1073741819; child_signal_text casts it
        // back.
        out.signal_number = static_cast<int>(code);
      } else {
        out.end = ChildEnd::Exited;
        out.exit_code = static_cast<int>(code);
      }
      return out;
    }
    const bool cancelled = options.cancel != nullptr && options.cancel->load(std::memory_order_acquire);
    if (cancelled || Clock::now() >= deadline) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), INFINITE);
      // Read after the wait, when the process is gone and can add nothing more. The exit code
      // given to TerminateProcess is not reported.
      if (pipe_open) read_available(read_end.get(), out, options.stderr_cap);
      out.end = cancelled ? ChildEnd::Cancelled : ChildEnd::TimedOut;
      return out;
    }
  }
}

// Adds to the current mode, so flags that were already set remain.
void end_quietly_on_faults() noexcept {
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::string child_signal_text(int signal_number) {
  // The unsigned cast makes a negative number print as its eight hex digits.
  return fmt::format("exception 0x{:08X}", static_cast<std::uint32_t>(signal_number));
}

}  // namespace quorindel::platform

#endif
