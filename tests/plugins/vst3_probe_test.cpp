// VST3 bundles through the program's probe child (the real program spawned
// with "--plugin-probe") and through the catalogue-entry snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "plugins/descriptor_snapshot.hpp"
#include "plugins/probe.hpp"
#include "plugins/vst3_plugin.hpp"
#include "support/temp_dir.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using ::testing::StartsWith;
using testing::Vst3TestBundle;

ProbeOptions program() { return testing::real_probe(); }

TEST(Vst3Probe, BundlesGoThroughTheProbeChild) {
  for (const char* name : {"QuorindelGain", "QuorindelSynth", "QuorindelNeedsInput", "QuorindelThrows"}) {
    const auto probed = probe_plugin_in_subprocess(testing::vst3_bundle_path(name).string(), program());
    EXPECT_TRUE(probed.ok()) << name << ": " << probed.error();
  }

  testing::TempDir dir;
  dir.write(testing::vst3_module_in_bundle("Junk", "Junk"), "not a library");
  const auto junk = probe_plugin_in_subprocess((dir / "Junk.vst3").string(), program());
  ASSERT_FALSE(junk.ok());
  EXPECT_THAT(junk.error(),
              StartsWith("Plugin probe failed: VST3 probe load failed: Junk.vst3: load_plugin — cannot open the module: "));

  // An error raised inside the plug-in while it loads: exit code 2.
  testing::ScopedEnv env("QUORINDEL_TEST_VST3_THROW_ON_LOAD", "1");
  const std::string throws = testing::vst3_bundle_path("QuorindelThrows").string();
  const auto thrown = probe_plugin_in_subprocess(throws, program());
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), "Plugin probe failed: VST3 probe panicked while loading " + throws + "\n");
}

TEST(Vst3Probe, CatalogueSnapshotsUseTheRoleForInputs) {
  Vst3TestBundle bundle("QuorindelNeedsInput");
  model::PluginDescriptor d;
  d.id = d.path = bundle.path();
  d.name = "QuorindelNeedsInput";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  d.audio_inputs = 1;

  const auto as_effect = snapshot_params_for_descriptor_result(d, {}, false);
  ASSERT_TRUE(as_effect.ok()) << as_effect.error();
  EXPECT_EQ(bundle.record().arrangement_inputs, 1);   // max(2, 1) inputs, accepted at once
  ASSERT_EQ(as_effect->second.size(), 2u);
  EXPECT_EQ(as_effect->second[0].name, "Gain");
  EXPECT_TRUE(decode_vst3_state(as_effect->first));

  const auto as_instrument = snapshot_params_for_descriptor_result(d, as_effect->first, true);
  ASSERT_TRUE(as_instrument.ok()) << as_instrument.error();   // no inputs refused, retried with two
  EXPECT_EQ(as_instrument->first, as_effect->first);

  d.path = d.id = (std::filesystem::path(bundle.path()).parent_path() / "Gone.vst3").string();
  const std::vector<std::uint8_t> kept = {1, 2, 3};
  ::testing::internal::CaptureStderr();
  const auto failed = snapshot_params_for_descriptor(d, kept, false);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              StartsWith("[plugin] Quorindel Tests - QuorindelNeedsInput (" + d.path + ") — param snapshot: Gone.vst3: load_plugin — "));
  EXPECT_EQ(failed.first, kept);
  EXPECT_TRUE(failed.second.empty());
}

}  // namespace
}  // namespace quorindel::plugins
