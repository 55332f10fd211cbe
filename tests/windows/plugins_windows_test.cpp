// The test plug-ins built as Windows modules (.clap DLLs and VST3 bundles
// with Contents/x86_64-win) through the real loaders: probed in the
// executable's child, loaded as inserts and as instruments, and a plug-in
// that throws from its calls bypassed by the crash guard, the process going on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clap_test_support.hpp"
#include "platform/child_process.hpp"
#include "platform/paths.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"
#include "plugins/probe.hpp"
#include "plugins/vst3_effect.hpp"
#include "support/temp_dir.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"
#include "windows_paths.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using dsp::StereoFrame;

// The descriptor id is what ties a rack record to an entry in the manager's descriptors, so the
// other fields keep their defaults.
model::HostedPlugin record_for(const std::string& id) {
  model::HostedPlugin r;
  r.descriptor_id = id;
  return r;
}

// The bundle's path serves as both id and path, so record_for with that path names this
// descriptor.
model::PluginDescriptor vst3_descriptor(const testing::Vst3TestBundle& bundle, const char* name) {
  model::PluginDescriptor d;
  d.id = d.path = bundle.path();
  d.name = name;
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  return d;
}

std::string clap_text(const char* stem) { return platform::path_text(testing::test_clap(stem)); }

TEST(WindowsPluginModules, BundlesAndClapFilesProbeInTheExecutable) {
  const testing::Vst3TestBundle gain("QuorindelGain");
  const testing::Vst3TestBundle synth("QuorindelSynth");
  const std::string good[] = {clap_text("quorindel_test_plugins"), gain.path(), synth.path()};
  // Each module is probed twice: by running the executable directly, which exposes its exit code
  // and standard error, and through probe_plugin_in_subprocess, the call the program itself uses.
  // Both must accept it.
  for (const std::string& path : good) {
    // The command a user's scan runs: the executable with the probe flag.
    platform::ChildProcessOptions o;
    o.program = testing::quorindel_executable();
    o.args = {std::string(kPluginProbeFlag), path};
    o.timeout = testing::kTestProbeTimeout;
    const auto run = platform::run_child_process(o);
    ASSERT_TRUE(run.ok()) << path << ": " << run.error();
    EXPECT_EQ(run->end, platform::ChildEnd::Exited) << path;
    EXPECT_EQ(run->exit_code, 0) << path << ": " << run->stderr_text;
    const auto probed = probe_plugin_in_subprocess(path, testing::real_probe());
    EXPECT_TRUE(probed.ok()) << path << ": " << (probed.ok() ? "" : probed.error());
  }
}

TEST(WindowsPluginModules, PluginsInFoldersWithNonAsciiNamesProbeAndLoad) {
  // Paths are UTF-8 inside the program: each becomes wide at the Windows call.
  testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / platform::path_from_utf8("Plug-ins ÄÖ 日本");
  std::filesystem::create_directories(folder);
  const std::filesystem::path bundle = folder / "QuorindelGain.vst3";
  // A VST3 bundle is a folder, so it is copied as a tree, while the CLAP plug-in below is a single
  // file. The CLAP also gets a non-ASCII file name, so both the folder and the file part of a path
  // are covered.
  std::filesystem::copy(testing::vst3_bundle_path("QuorindelGain"), bundle, std::filesystem::copy_options::recursive);
  const std::filesystem::path clap = folder / platform::path_from_utf8("Verstärker.clap");
  std::filesystem::copy_file(testing::test_clap("quorindel_test_plugins"), clap);
  const std::string bundle_text = platform::path_text(bundle);
  for (const std::string& path : {bundle_text, platform::path_text(clap)}) {
    const auto probed = probe_plugin_in_subprocess(path, testing::real_probe());
    EXPECT_TRUE(probed.ok()) << path << ": " << (probed.ok() ? "" : probed.error());
  }
  // The label is only the last part of the path, without the non-ASCII folder.
  EXPECT_EQ(vst3_file_label(bundle_text), "QuorindelGain.vst3");
  auto registry = PluginControlRegistry::create();
  // Probing happens in a child, so this load shows that the same path also works inside this
  // process.
  const auto loaded = load_vst3_effect(bundle_text, record_for(bundle_text), {PluginRackTarget::Master{}, 0}, *registry,
                                       48000.0);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
}

TEST(WindowsPluginModules, ClapAndVst3InsertsProcessTheChannel) {
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  manager.descriptors.push_back(testing::clap_descriptor(testing::test_clap("quorindel_test_plugins")));
  testing::Vst3TestBundle bundle("QuorindelGain");
  manager.descriptors.push_back(vst3_descriptor(bundle, "Gain"));
  auto controls = PluginControlRegistry::create();
  auto errors = PluginLoadErrorRegistry::create();
  const PluginRackTarget target = PluginRackTarget::Master{};
  // The chain follows the order of the records: the CLAP gain is slot 0 and the VST3 gain slot 1,
  // which the casts and error lookups below rely on.
  const std::vector<model::HostedPlugin> records = {record_for(manager.descriptors[0].id),
                                                    record_for(manager.descriptors[1].id)};
  auto chain = build_effect_chain(records, manager, target, controls, errors);
  ASSERT_EQ(chain.processors.size(), 2u);
  EXPECT_FALSE(errors->slot_error({target, 0}));
  EXPECT_FALSE(errors->slot_error({target, 1}));
  // Each processor in the chain is a crash guard around the real adapter. The guard is needed for
  // crashed(), and inner() shows which format was really loaded.
  auto* clap = dynamic_cast<CrashGuardEffect*>(chain.processors[0].get());
  auto* vst3 = dynamic_cast<CrashGuardEffect*>(chain.processors[1].get());
  ASSERT_TRUE(clap != nullptr && vst3 != nullptr);
  EXPECT_NE(dynamic_cast<ClapBlockEffect*>(clap->inner()), nullptr);
  EXPECT_NE(dynamic_cast<Vst3BlockEffect*>(vst3->inner()), nullptr);
  // CLAP gain 2 (plain), VST3 gain 0.5 (normalized: unity): each delays by
  // one block less a frame.
  controls->set_parameter({target, 0}, tp::kGainParam, 1.0);
  // Blocks are 64 frames and each adapter delays by 63, so the two together delay by 126. Frames 0
  // to 125 are silent; frame 126 returns input frame 0, which is 0.001 * 2 * 1 = 0.002 on the
  // left.
  for (int i = 0; i < 64 * 4; ++i) {
    // A rising ramp gives each frame its own value, so a delay wrong by one frame is off by 0.002,
    // far above the tolerance of 1e-5. The opposite signs reveal swapped channels.
    const StereoFrame in{0.001f * static_cast<float>(i + 1), -0.001f * static_cast<float>(i + 1)};
    StereoFrame out = in;
    for (auto& fx : chain.processors) out = fx->process(out, std::nullopt);
    if (i < 2 * 63) {
      ASSERT_EQ(out, StereoFrame{}) << i;
    } else {
      ASSERT_NEAR(out.left, 0.002f * static_cast<float>(i + 1 - 2 * 63), 1e-5) << i;
      ASSERT_NEAR(out.right, -0.002f * static_cast<float>(i + 1 - 2 * 63), 1e-5) << i;
    }
  }
  EXPECT_FALSE(clap->crashed());
  EXPECT_FALSE(vst3->crashed());
  // 256 frames make four blocks of 64; asking for three leaves some slack.
  EXPECT_GE(bundle.record().blocks, 3);
}

TEST(WindowsPluginModules, ClapAndVst3InstrumentsSoundTheirNotes) {
  testing::Vst3TestBundle synth("QuorindelSynth");
  const model::PluginDescriptor descriptors[] = {
      testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kNotesId)),
      vst3_descriptor(synth, "Synth")};
  for (const auto& d : descriptors) {
    auto errors = PluginLoadErrorRegistry::create();
    // The 7 identifies the instrument, and its load error is looked up under the same number
    // below.
    auto built = build_plugin_instrument(record_for(d.id), d, 7, PluginControlRegistry::create(), nullptr, false,
                                         errors);
    ASSERT_TRUE(built.has_value()) << d.path << ": " << errors->instrument_error(7).value_or("");
    // A reference into built, which therefore has to stay alive until the note has been played.
    PluginInstrumentSource& source = *built->source;
    PluginInstrumentMidiBundle note;
    note.key = 60;
    note.velocity = 127;
    source.trigger_note(note);
    bool sounded = false;
    // Renders at most three blocks and stops at the first nonzero left sample, so the silence of
    // the first block's delay does not count as a failure.
    for (int i = 0; i < 64 * 3 && !sounded; ++i) sounded = source.next_sample().left != 0.0f;
    EXPECT_TRUE(sounded) << d.path;
  }
  // Must stop the test when no event arrived, because the next line reads the first one. The key
  // 60 sent above has to reach the VST3 plug-in as pitch 60.
  ASSERT_GE(synth.record().event_count, 1);
  EXPECT_EQ(synth.record().events[0].pitch, 60);
}

TEST(WindowsPluginModules, ExceptionsFromPluginModulesBypassTheSlotAndPlayOn) {
  // The exception is thrown inside the plug-in's DLL, with its own copy of
  // the C++ runtime, and caught by the host's guard.
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  manager.descriptors.push_back(testing::clap_descriptor(testing::test_clap("quorindel_test_throws")));
  testing::Vst3TestBundle bundle("QuorindelThrows");
  manager.descriptors.push_back(vst3_descriptor(bundle, "Throws"));
  auto controls = PluginControlRegistry::create();
  auto errors = PluginLoadErrorRegistry::create();
  const std::vector<model::HostedPlugin> records = {record_for(manager.descriptors[0].id),
                                                    record_for(manager.descriptors[1].id)};
  auto chain = build_effect_chain(records, manager, PluginRackTarget::Master{}, controls, errors);
  ASSERT_EQ(chain.processors.size(), 2u);
  ::testing::internal::CaptureStderr();
  // Three blocks of 64 frames. The throw comes while the first block is handled, so the output is
  // checked only from frame 64 on.
  for (int i = 0; i < 64 * 3; ++i) {
    StereoFrame f{0.5f, -0.25f};
    for (auto& fx : chain.processors) f = fx->process(f, std::nullopt);
    // Both slots bypassed: the input plays on unchanged.
    if (i >= 64) {
      // The comparison is exact because a bypassed slot hands the frame through untouched. The
      // extra parentheses keep the macro from splitting its arguments at the comma inside the
      // braces.
      ASSERT_EQ(f, (StereoFrame{0.5f, -0.25f})) << i;
    }
  }
  // Ends the capture before the checks; GoogleTest allows only one at a time, and another starts
  // further down.
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const auto& p : chain.processors) {
    auto* guard = dynamic_cast<CrashGuardEffect*>(p.get());
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->crashed()) << guard->label();
    // A count of one after 192 frames shows that the guard stopped calling the plug-in after its
    // first throw; otherwise later blocks would have raised the count.
    EXPECT_EQ(guard->crash_count(), 1u) << guard->label();
    EXPECT_NE(log.find("Plugin '" + guard->label() + "' bypassed after crash (#1)"), std::string::npos) << log;
  }

  // An instrument that throws from its first block, which the builder runs:
  // the load fails with the plug-in's reason, the process goes on.
  const auto d = testing::clap_descriptor(testing::test_clap("quorindel_test_throws"));
  ::testing::internal::CaptureStderr();
  // The builder reports failure as an empty optional and stores the reason in the error registry
  // under instrument 3.
  EXPECT_FALSE(build_plugin_instrument(record_for(d.id), d, 3, controls, nullptr, false, errors));
  (void)::testing::internal::GetCapturedStderr();
  // The text comes from the exception thrown inside the plug-in, so it must survive the way from
  // the DLL through the guard into the registry.
  EXPECT_NE(errors->instrument_error(3).value_or("").find("thrown from process"), std::string::npos)
      << errors->instrument_error(3).value_or("");
}

}  // namespace
}  // namespace quorindel::plugins
