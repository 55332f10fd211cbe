// VST3 bundles through the program's probe child (the real program spawned
// with "--plugin-probe") and through the catalogue-entry snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clap_test_support.hpp"
#include "plugins/descriptor_snapshot.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/plugin_describe.hpp"
#include "plugins/probe.hpp"
#include "plugins/slot_records.hpp"
#include "plugins/vst3_plugin.hpp"
#include "support/temp_dir.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Vst3TestBundle;

ProbeOptions program() { return testing::real_probe(); }

TEST(Vst3Probe, BundlesGoThroughTheProbeChild) {
  // QuorindelThrows passes here because it throws on load just when the environment variable is
  // set, which happens later in this test. QuorindelNeedsInput passes through the two-input retry.
  for (const char* name : {"QuorindelGain", "QuorindelSynth", "QuorindelNeedsInput", "QuorindelThrows"}) {
    const auto probed = probe_plugin_in_subprocess(testing::vst3_bundle_path(name).string(), program());
    EXPECT_TRUE(probed.ok()) << name << ": " << probed.error();
  }

  testing::TempDir dir;
  dir.write(testing::vst3_module_in_bundle("Junk", "Junk"), "not a library");
  const auto junk = probe_plugin_in_subprocess((dir / "Junk.vst3").string(), program());
  ASSERT_FALSE(junk.ok());
  // The text is built in two layers: the parent adds "Plugin probe failed: " and the rest is what
  // the child wrote to its error output.
  EXPECT_THAT(junk.error(),
              StartsWith("Plugin probe failed: VST3 probe load failed: Junk.vst3: load_plugin — cannot open the module: "));

  // An error raised inside the plug-in while it loads: exit code 2.
  testing::ScopedEnv env("QUORINDEL_TEST_VST3_THROW_ON_LOAD", "1");
  const std::string throws = testing::vst3_bundle_path("QuorindelThrows").string();
  // The child process inherits the environment, so the variable has to be set before it is
  // started.
  const auto thrown = probe_plugin_in_subprocess(throws, program());
  ASSERT_FALSE(thrown.ok());
  // The trailing newline belongs to the child's output and is kept, so callers get that text
  // untrimmed.
  EXPECT_EQ(thrown.error(), "Plugin probe failed: VST3 probe panicked while loading " + throws + "\n");
}

TEST(Vst3Probe, EveryLoadProbesTheClassItLoads) {
  // A bundle whose first class loads and whose second crashes the process
  // that creates it: every load of the second is stopped by its probe.
  const std::string path = std::filesystem::canonical(testing::vst3_bundle_path("QuorindelSecondCrashes")).string();
  // Describing succeeds although creating the second class would crash, so both can be listed
  // before either is loaded.
  const auto described = describe_plugin_in_subprocess(path, program());
  ASSERT_TRUE(described.ok()) << described.error();
  ASSERT_EQ(described->size(), 2u);
  const model::PluginDescriptor& good = (*described)[0];
  const model::PluginDescriptor& crashing = (*described)[1];
  // The rest of the test takes entry 1 to be the crashing class; this stops it if the order ever
  // changes.
  ASSERT_EQ(crashing.name, "Quorindel Gain Crashes");
  // Both classes live in one file, so the descriptor is passed and not the path: a path alone does
  // not say which class to create.
  EXPECT_TRUE(probe_plugin_in_subprocess(good, program()).ok());
  EXPECT_FALSE(probe_plugin_in_subprocess(crashing, program()).ok());

  // Slot records (a load, a drop, the parameter view's scan).
  ::testing::internal::CaptureStderr();
  // A failed probe does not prevent the record from being made. It keeps the descriptor's id, has
  // no parameters, and the reason goes to the error output.
  const model::HostedPlugin record = new_from_descriptor_with_role(crashing, PluginLoadRole::Effect, program());
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("param snapshot: Plugin probe failed: "));
  EXPECT_EQ(record.descriptor_id, crashing.id);
  EXPECT_TRUE(record.params.empty());
  model::HostedPlugin refreshed = record;
  // Here the error is returned to the caller instead of being printed, and the instrument role is
  // used so that both roles are shown to probe.
  const auto refresh = refresh_params_from_descriptor(refreshed, crashing, PluginLoadRole::Instrument, program());
  ASSERT_FALSE(refresh.ok());
  EXPECT_THAT(refresh.error(), StartsWith("Plugin probe failed: "));
  // The counterpart: the good class from the same file yields its two parameters, so the empty
  // list above is due to the probe.
  EXPECT_EQ(new_from_descriptor(good, program()).params.size(), 2u);

  // The rack: the crashing slot becomes a stub with its error, the other loads.
  model::PluginManagerState manager;
  manager.descriptors = *described;
  model::HostedPlugin first;
  first.descriptor_id = good.id;
  const std::vector<model::HostedPlugin> records{first, record};
  auto errors = PluginLoadErrorRegistry::create();
  ::testing::internal::CaptureStderr();
  const EffectChain chain =
      build_effect_chain(records, manager, PluginRackTarget::Master{}, nullptr, errors, nullptr, program());
  ::testing::internal::GetCapturedStderr();
  // The stub keeps its place in the chain, so slot numbers still match the records: the good
  // plug-in is 0, the crashing one 1.
  EXPECT_EQ(chain.processors.size(), 2u);
  EXPECT_FALSE(errors->slot_error({PluginRackTarget::Master{}, 0}));
  // A missing error turns into an empty string and fails the match, where reading an empty
  // optional directly would throw.
  EXPECT_THAT(errors->slot_error({PluginRackTarget::Master{}, 1}).value_or(""),
              StartsWith("Subprocess probe failed for Quorindel Tests - Quorindel Gain Crashes: "));
}

TEST(Vst3Probe, CatalogueSnapshotsUseTheRoleForInputs) {
  Vst3TestBundle bundle("QuorindelNeedsInput");
  model::PluginDescriptor d;
  d.id = d.path = bundle.path();
  d.name = "QuorindelNeedsInput";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  d.audio_inputs = 1;

  // The last argument is the instrument role. False loads it as an effect with at least two
  // inputs, so the declared single input is raised to 2. The result pairs the state (first) with
  // the parameters (second).
  const auto as_effect = snapshot_params_for_descriptor_result(d, {}, false);
  ASSERT_TRUE(as_effect.ok()) << as_effect.error();
  EXPECT_EQ(bundle.record().arrangement_inputs, 1);   // max(2, 1) inputs, accepted at once
  ASSERT_EQ(as_effect->second.size(), 2u);
  EXPECT_EQ(as_effect->second[0].name, "Gain");
  EXPECT_TRUE(decode_vst3_state(as_effect->first));

  // Feeds the effect's state into an instrument load. The same bytes come back below, so the state
  // does not depend on which role took it.
  const auto as_instrument = snapshot_params_for_descriptor_result(d, as_effect->first, true);
  ASSERT_TRUE(as_instrument.ok()) << as_instrument.error();   // no inputs refused, retried with two
  EXPECT_EQ(as_instrument->first, as_effect->first);

  d.path = d.id = (std::filesystem::path(bundle.path()).parent_path() / "Gone.vst3").string();
  // These bytes are not a valid state container, yet they must come back as they are: on a failed
  // load the old state is returned without being examined.
  const std::vector<std::uint8_t> kept = {1, 2, 3};
  ::testing::internal::CaptureStderr();
  // This variant has no error result. It prints the reason and returns the state it was given with
  // an empty parameter list, so a missing plug-in does not cost the user the saved state.
  const auto failed = snapshot_params_for_descriptor(d, kept, false);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              StartsWith("[plugin] Quorindel Tests - QuorindelNeedsInput (" + d.path + ") — param snapshot: Gone.vst3: load_plugin — "));
  EXPECT_EQ(failed.first, kept);
  EXPECT_TRUE(failed.second.empty());
}

}  // namespace
}  // namespace quorindel::plugins
