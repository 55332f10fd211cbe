// The probe child, tested by spawning the real program with
// "--plugin-probe": exit codes, messages, crashes, a chatty child and the
// time-out.

#include "plugins/probe.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

#include "clap_test_support.hpp"
#include "platform/child_process.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::platform {
// How a child ended, by name in failure messages (a time-out read as "<02>",
// easily taken for an exit code).
inline void PrintTo(ChildEnd end, std::ostream* os) {
  // A value that matches no case leaves the switch and is printed as a number, so a failure
  // message stays readable for an enumerator added later.
  switch (end) {
    case ChildEnd::Exited: *os << "Exited"; return;
    case ChildEnd::Signalled: *os << "Signalled"; return;
    case ChildEnd::TimedOut: *os << "TimedOut"; return;
    case ChildEnd::Cancelled: *os << "Cancelled"; return;
  }
  *os << "ChildEnd(" << static_cast<int>(end) << ")";
}
}  // namespace quorindel::platform

namespace quorindel::plugins {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::test_clap;

ProbeOptions program(std::chrono::milliseconds timeout = testing::kTestProbeTimeout) {
  return ProbeOptions{testing::quorindel_executable(), timeout};
}

struct ChildRun {
  int exit_code;
  std::string stderr_text;
};

// Spawns the child directly instead of through probe_plugin_in_subprocess, so a test sees the raw
// exit code and stderr before the parent turns them into one message. An end other than Exited
// fails here, because the exit code means something only for a child that exited by itself.
ChildRun run_probe_child(const std::filesystem::path& plugin) {
  platform::ChildProcessOptions o;
  o.program = testing::quorindel_executable();
  o.args = {"--plugin-probe", plugin.string()};
  o.timeout = testing::kTestProbeTimeout;
  auto r = platform::run_child_process(o);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r->end, platform::ChildEnd::Exited) << r->stderr_text;
  return {r->exit_code, r->stderr_text};
}

TEST(PluginProbe, ExitCodesOfTheChild) {
  testing::TempDir dir;
  // The copy is the same library under another name, so its exit code 3 against the original's 0
  // comes from the spelling of the extension alone.
  const auto upper = dir / "Gain.CLAP";
  std::filesystem::copy_file(test_clap("quorindel_test_plugins"), upper);
  const auto broken = dir.write("Broken.clap", "not a library");
  struct Case {
    std::filesystem::path plugin;
    int code;
    std::string stderr_text;   // exact; "*" skips the check
  };
  // Code 0 covers a plug-in that loads, one that throws while processing and even a file that is
  // no library; 1 is a missing path and 3 a failed VST3 load. A zero therefore does not say that
  // the plug-in works.
  const Case cases[] = {
      {test_clap("quorindel_test_plugins"), 0, ""},
      {test_clap("quorindel_test_throws"), 0, "CLAP probe: plugin threw: misbehaving plug-in: thrown from process\n"},
      {test_clap("quorindel_test_refuses_activate"), 0, "*"},
      {broken, 0, "*"},   // a CLAP file that cannot be opened passes; the load reports it
      {dir / "Missing.clap", 1, "Plugin path does not exist\n"},
      {upper, 3,   // "CLAP" is not ".clap": loaded as VST3, with the retry on two inputs
       "VST3 probe load failed: Gain.CLAP: load_plugin — the module exports no GetPluginFactory; effect layout "
       "retry: Gain.CLAP: load_plugin — the module exports no GetPluginFactory\n"},
  };
  for (const auto& c : cases) {
    const ChildRun run = run_probe_child(c.plugin);
    EXPECT_EQ(run.exit_code, c.code) << c.plugin << "\n" << run.stderr_text;
    if (c.stderr_text != "*") {
      EXPECT_EQ(run.stderr_text, c.stderr_text) << c.plugin;
    }
  }
}

TEST(PluginProbe, ParentReportsSuccessAndFailures) {
#ifdef _WIN32
  GTEST_SKIP() << "Linux signal numbers and error texts; the Windows probe child is checked in the Windows suite";
#endif
  EXPECT_TRUE(probe_plugin_in_subprocess(test_clap("quorindel_test_plugins").string(), program()).ok());

  testing::TempDir dir;
  const auto missing = probe_plugin_in_subprocess((dir / "Missing.clap").string(), program());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Plugin probe failed: Plugin path does not exist\n");

  // The two libraries abort at different stages, so the text is matched only up to "crashing in ".
  // That part is the plug-in's own stderr; the signal text is what tells a crash from an ordinary
  // failure, and 6 is SIGABRT on Linux.
  for (const char* stem : {"quorindel_test_crash_on_create", "quorindel_test_crash_in_process"}) {
    const auto crashed = probe_plugin_in_subprocess(test_clap(stem).string(), program());
    ASSERT_FALSE(crashed.ok()) << stem;
    EXPECT_THAT(crashed.error(), StartsWith("Plugin probe failed: misbehaving plug-in: crashing in "));
    EXPECT_THAT(crashed.error(), HasSubstr("probe child ended by signal 6 ("));
  }

  const auto no_program = probe_plugin_in_subprocess(test_clap("quorindel_test_plugins").string(),
                                                     ProbeOptions{dir / "no-such-program", testing::kTestProbeTimeout});
  ASSERT_FALSE(no_program.ok());
  EXPECT_EQ(no_program.error(), "Subprocess probe spawn failed: No such file or directory");
}

TEST(PluginProbe, AChattyCrashIsCappedAndAHangTimesOut) {
  const auto chatty = probe_plugin_in_subprocess(test_clap("quorindel_test_chatty_crash").string(), program());
  ASSERT_FALSE(chatty.ok());
  const std::string prefix = "Plugin probe failed: ";
  // The first line of the chatter is 1023 x and a newline, 1024 bytes, and has to arrive whole
  // right after the prefix: the cap must not cost the start of the output.
  EXPECT_THAT(chatty.error(), StartsWith(prefix + std::string(1023, 'x') + "\n"));
  EXPECT_LE(chatty.error().size(), prefix.size() + platform::kChildStderrCap + 64);

  const auto start = std::chrono::steady_clock::now();
  const auto hung = probe_plugin_in_subprocess(test_clap("quorindel_test_hangs").string(),
                                               program(std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(hung.ok());
  EXPECT_EQ(hung.error(), "Plugin probe failed: probe timed out after 0.3 s");
  // The time-out was 300 ms; five seconds is a loose bound that still fails if the parent goes on
  // waiting for the hung child.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(PluginProbe, CommandLineAndFileKinds) {
  using Argv = std::vector<const char*>;
  // nullopt tells the caller that this is no probe run: no flag, the flag without a path, a longer
  // word that merely begins with the flag, or another flag with a path.
  const Argv not_probes[] = {{"q"}, {"q", "--plugin-probe"}, {"q", "--plugin-probes", "/x"}, {"q", "-p", "/x"}};
  for (const auto& argv : not_probes) {
    EXPECT_EQ(run_plugin_probe_main(static_cast<int>(argv.size()), argv.data()), std::nullopt) << argv.size();
  }
  testing::TempDir dir;
  const std::string missing = (dir / "nope.vst3").string();
  // The string has to outlive the array, which holds a pointer into it. The fourth argument shows
  // that a word after the path does no harm.
  const Argv probe = {"q", "--plugin-probe", missing.c_str(), "extra"};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_plugin_probe_main(static_cast<int>(probe.size()), probe.data()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Plugin path does not exist\n");

  struct Kind {
    const char* path;
    PluginFileKind kind;
  };
  // The ending is matched exactly and with its case, so .CLAP and .clapx count as VST3. A file
  // named just .clap is still CLAP, though std::filesystem sees no extension there, and a trailing
  // slash does not hide the ending.
  const Kind kinds[] = {{"/p/Foo.clap", PluginFileKind::Clap},  {"/p/.clap", PluginFileKind::Clap},
                        {"/p/Foo.CLAP", PluginFileKind::Vst3},  {"/p/Foo.vst3", PluginFileKind::Vst3},
                        {"/p/Foo.clap/", PluginFileKind::Clap}, {"Foo.clapx", PluginFileKind::Vst3}};
  for (const auto& k : kinds) EXPECT_EQ(plugin_file_kind(k.path), k.kind) << k.path;
}

}  // namespace
}  // namespace quorindel::plugins
