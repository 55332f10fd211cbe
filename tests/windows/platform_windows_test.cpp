// The Windows platform layer, on Windows (under Wine in CI): child processes
// with quoted arguments and captured standard error, UTF-8 paths through wide
// calls, the data folders and the executable's own path.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/app_data.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shared_library.hpp"
#include "support/temp_dir.hpp"
#include "windows_paths.hpp"

namespace quorindel::platform {
namespace {

using testing::TempDir;

// Builds the text echo_args writes for these arguments: {"a", "b"} gives "a\nb\n", and an empty
// argument gives a blank line.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + "\n";
  return out;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"plain"}, R"("C:\q.exe" plain)"},
      {{"a b"}, R"("C:\q.exe" "a b")"},
      {{""}, R"("C:\q.exe" "")"},
      {{R"(x"y)"}, R"("C:\q.exe" "x\"y")"},
      {{R"(c:\d e\)"}, R"("C:\q.exe" "c:\d e\\")"},
      {{R"(c:\dir\)"}, R"("C:\q.exe" c:\dir\)"},
      {{R"(a\\"b)"}, R"("C:\q.exe" "a\\\\\"b")"},
      {{"tab\there"}, "\"C:\\q.exe\" \"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(R"(C:\q.exe)", c.args), c.line) << joined(c.args);
}

TEST(WindowsChildProcess, ArgumentsArriveExactlyAsGiven) {
  // Each argument comes back through the child's own command-line parser.
  const std::vector<std::string> args = {"--plugin-probe", "C:\\Program Files\\Common Files\\CLAP\\Söund.clap",
                                         "", "say \"hi\"", "back\\slash\\", "a\\\\\"b", "✓ λ 音", "end"};
  ChildProcessOptions o;
  o.program = testing::wine_path(QUORINDEL_ECHO_ARGS);
  o.args = args;
  auto r = run_child_process(o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ChildEnd::Exited);
  EXPECT_EQ(r->exit_code, 0);
  // An exact match, so the empty third argument must arrive as a blank line. It also relies on the
  // child's binary mode, which keeps a CR from being added to each line.
  EXPECT_EQ(r->stderr_text, joined(args));
}

TEST(WindowsChildProcess, ExitCodesTimeOutAndFaults) {
  ChildProcessOptions o;
  o.program = testing::wine_path(QUORINDEL_ECHO_ARGS);
  o.args = {"exit", "3"};
  auto exited = run_child_process(o);
  ASSERT_TRUE(exited.ok()) << exited.error();
  EXPECT_EQ(exited->end, ChildEnd::Exited);
  EXPECT_EQ(exited->exit_code, 3);

  o.args = {"sleep", "20000"};
  // The child would sleep 20 seconds. The 15-second limit below lies under that, so passing it
  // shows the child was cut short and not waited for, with ample slack over 1.5 seconds for a slow
  // machine.
  o.timeout = std::chrono::milliseconds(1500);
  const auto start = std::chrono::steady_clock::now();
  auto slow = run_child_process(o);
  ASSERT_TRUE(slow.ok()) << slow.error();
  EXPECT_EQ(slow->end, ChildEnd::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));

  o.args = {"fault"};
  // The options are reused from the run above, so the short timeout must be raised again or a slow
  // start could end as TimedOut.
  o.timeout = std::chrono::seconds(20);
  auto fault = run_child_process(o);
  ASSERT_TRUE(fault.ok()) << fault.error();
  EXPECT_EQ(fault->end, ChildEnd::Signalled);
  // The exception code travels in the signal field. 0xC0000005 does not fit a signed 32-bit int,
  // hence the unsigned comparison.
  EXPECT_EQ(static_cast<unsigned>(fault->signal_number), 0xC0000005U);
  EXPECT_EQ(child_signal_text(fault->signal_number), "exception 0xC0000005");
}

TEST(WindowsChildProcess, ChattyChildIsCappedNotBlocked) {
  ChildProcessOptions o;
  o.program = testing::wine_path(QUORINDEL_ECHO_ARGS);
  // The child first echoes its two arguments (14 bytes) and then writes 300000 more, far over the
  // cap of 1000. It must still end as Exited: output beyond the cap may be dropped but must not
  // hold the child up until the timeout.
  o.args = {"chatty", "300000"};
  o.stderr_cap = 1000;
  o.timeout = std::chrono::seconds(30);
  auto r = run_child_process(o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->end, ChildEnd::Exited);
  EXPECT_EQ(r->stderr_text.size(), 1000U);
  EXPECT_TRUE(r->stderr_truncated);
}

TEST(WindowsChildProcess, MissingProgramFailsToStart) {
  ChildProcessOptions o;
  o.program = "C:\\no\\such\\program.exe";
  auto r = run_child_process(o);
  // A program that cannot start is an error of the call itself, not one of the ChildEnd values.
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}

TEST(WindowsFiles, NonAsciiFoldersRoundTripThroughWideCalls) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / path_from_utf8("Projekte Ünïcødé ✓ 音楽");
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / path_from_utf8("Lied é.quorindel");
  ASSERT_TRUE(write_file_atomic(file, "first").ok());
  ASSERT_TRUE(write_file_atomic(file, "second").ok());  // replaces
  auto read = read_file(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "second");
  // The text form is UTF-8, and back again names the same file.
  const std::string text = path_text(file);
  EXPECT_NE(text.find("Ünïcødé ✓ 音楽"), std::string::npos);
  EXPECT_TRUE(path_from_utf8(text) == file) << text;
  EXPECT_EQ(path_to_utf8(file), text);
  // The C runtime's narrow fopen takes a path in the process's code page, where these characters
  // may not exist, so the helper has to open this UTF-8-named file correctly too.
  std::FILE* f = open_c_file(file, "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Only the target is left: no temporary file beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  auto missing = read_file(folder / "absent.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("Failed to read ", 0), 0U) << missing.error();
}

TEST(WindowsEnvironment, FoldersAndExecutable) {
  const auto exe = executable_path();
  ASSERT_TRUE(exe.has_value());
  EXPECT_TRUE(exe->is_absolute());
  // The running program is this test binary, so the name must follow if the build target is
  // renamed.
  EXPECT_EQ(path_text(exe->filename()), "test_windows.exe");
  const auto data = user_data_dir();
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(path_text(app_data_dir()), path_text(*data / "quorindel"));
  // Environment values are read as UTF-8 from the wide environment.
  testing::ScopedEnv env("QUORINDEL_WIDE_VALUE", "Grüße ✓");
  EXPECT_EQ(env_var("QUORINDEL_WIDE_VALUE"), "Grüße ✓");
  // An unset variable is nullopt, which keeps it distinct from one set to an empty text.
  EXPECT_EQ(env_var("QUORINDEL_SURELY_UNSET_VARIABLE"), std::nullopt);
}

TEST(WindowsSharedLibrary, OpensFindsAndReportsFailures) {
  auto missing = open_shared_library("C:\\no\\such\\library.dll");
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
  auto kernel = open_shared_library("C:\\windows\\system32\\kernel32.dll");
  ASSERT_TRUE(kernel.ok()) << kernel.error();
  EXPECT_NE(shared_library_symbol(*kernel, "GetModuleFileNameW"), nullptr);
  // An absent export is reported as a null pointer, so callers must test for it before calling.
  // The library stays open until both lookups are done.
  EXPECT_EQ(shared_library_symbol(*kernel, "NoSuchExportAnywhere"), nullptr);
  close_shared_library(*kernel);
  EXPECT_EQ(kVst3ArchitectureFolder, "x86_64-win");
  EXPECT_EQ(kVst3ModuleExtension, ".vst3");
}

}  // namespace
}  // namespace quorindel::platform
