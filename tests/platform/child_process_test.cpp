// Child processes: argument vectors passed verbatim, standard error captured
// and capped while waiting, signals, the time-out, and spawn failures. The
// children are /bin/sh scripts given as arguments (the helper itself never
// runs a shell).

#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/system_reasons.hpp"

namespace quorindel::platform {
namespace {

// The children below are shell scripts; the Windows suite checks the same
// through a Windows child of its own.
const char* const kNoShell = "no /bin/sh on Windows: the Windows suite runs its own child process";

ChildProcessOutcome sh(const std::string& script, std::vector<std::string> extra = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ChildProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script, "sh"};
  for (auto& e : extra) o.args.push_back(std::move(e));
  o.timeout = timeout;
  auto r = run_child_process(o);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? *r : ChildProcessOutcome{};
}

TEST(ChildProcess, ExitCodesStandardErrorAndArgumentsAsGiven) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShell;
#endif
  const auto failed = sh("echo out; echo err >&2; exit 7");
  EXPECT_EQ(failed.end, ChildEnd::Exited);
  EXPECT_EQ(failed.exit_code, 7);
  EXPECT_EQ(failed.stderr_text, "err\n") << "standard output is thrown away";

  const auto args = sh("printf '%s|' \"$@\" >&2", {"a b", "$HOME", "\"q\"", "*", ""});
  EXPECT_EQ(args.stderr_text, "a b|$HOME|\"q\"|*||");
  EXPECT_EQ(args.exit_code, 0);

  const auto no_input = sh("cat; echo done >&2");
  EXPECT_EQ(no_input.stderr_text, "done\n") << "standard input is empty";
}

TEST(ChildProcess, SignalsTimeOutsAndChattyChildren) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShell;
#endif
  const auto killed = sh("kill -TERM $$");
  EXPECT_EQ(killed.end, ChildEnd::Signalled);
  EXPECT_EQ(killed.signal_number, SIGTERM);

  const auto start = std::chrono::steady_clock::now();
  const auto hung = sh("echo waiting >&2; sleep 30", {}, std::chrono::milliseconds(200));
  EXPECT_EQ(hung.end, ChildEnd::TimedOut);
  EXPECT_EQ(hung.stderr_text, "waiting\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // 300 000 bytes, far more than a pipe holds: read while waiting, kept up to the cap.
  const auto chatty = sh("head -c 300000 /dev/zero | tr '\\0' x >&2; exit 3");
  EXPECT_EQ(chatty.exit_code, 3);
  EXPECT_EQ(chatty.stderr_text.size(), kChildStderrCap);
  EXPECT_TRUE(chatty.stderr_truncated);
  EXPECT_EQ(chatty.stderr_text.find_first_not_of('x'), std::string::npos);

  // Standard error closed early; the child keeps running briefly.
  const auto closed = sh("exec 2>&-; sleep 0.1; exit 4");
  EXPECT_EQ(closed.end, ChildEnd::Exited);
  EXPECT_EQ(closed.exit_code, 4);
}

TEST(ChildProcess, ACancelFromAnotherThreadKillsTheChildAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShell;
#endif
  std::atomic<bool> cancel{false};
  ChildProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", "echo started >&2; sleep 30"};
  o.timeout = std::chrono::seconds(60);
  o.cancel = &cancel;
  const auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel.store(true);
  });
  const auto r = run_child_process(o);
  canceller.join();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ChildEnd::Cancelled);
  EXPECT_EQ(r->stderr_text, "started\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A flag already set ends the child before it can finish.
  const auto at_once = run_child_process(o);
  ASSERT_TRUE(at_once.ok());
  EXPECT_EQ(at_once->end, ChildEnd::Cancelled);
}

TEST(ChildProcess, AProgramThatCannotStartIsAFailure) {
  ChildProcessOptions o;
  o.program = "/nonexistent/program";
  auto r = run_child_process(o);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), testing::kReasonMissingFolder);
}

}  // namespace
}  // namespace quorindel::platform
