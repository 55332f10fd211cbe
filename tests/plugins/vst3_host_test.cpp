// Loading the VST3 test bundles in process: set-up, controller wiring,
// release, the retry on two inputs, state, parameters and snapshots.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/vst3_effect.hpp"
#include "support/temp_dir.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using ::testing::HasSubstr;
using testing::Vst3TestBundle;

// One row of the load matrix. `inputs` is what the host asks for; `expected_inputs` differs from
// it when the plug-in refuses the no-input layout and gets two channels instead. The bundle name
// also becomes the gtest case name, so it must be unique in the list and made of letters, digits
// or underscores.
struct LoadCase {
  const char* bundle;
  int inputs;
  int expected_inputs;      // plug-in input channels after the load
  bool separate_controller;
};

class Vst3LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Vst3LoadTest, LoadsWithHostSettingsAndReleasesEverything) {
  const LoadCase c = GetParam();
  // Declared outside the inner block so that its record can still be read once the plug-in has
  // been destroyed.
  Vst3TestBundle bundle(c.bundle);
  {
    auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, c.inputs);
    ASSERT_TRUE(plugin) << plugin.error();
    const auto& r = bundle.record();
    EXPECT_EQ(r.setup_sample_rate, 48000.0);
    EXPECT_EQ(r.setup_max_block, 64);
    // Counters such as this one go up on set-up and down on tear-down: 1 here and 0 after the
    // block shows the calls were paired, not just made.
    EXPECT_EQ(r.active, 1);
    EXPECT_EQ(r.host_name_ok, 1);
    EXPECT_EQ((*plugin)->input_channels(), c.expected_inputs);
    EXPECT_EQ((*plugin)->output_channels(), 2);
    EXPECT_EQ((*plugin)->has_separate_controller(), c.separate_controller);
    // The number of live objects is left open, since it depends on how a bundle splits its
    // component and controller. What matters is that it is above zero here, or the zero after the
    // block would prove nothing.
    EXPECT_GT(r.live_objects, 0);
    EXPECT_EQ(r.module_entries, 1);
  }
  // The plug-in is gone at this point, so each counter must be back at zero. They are checked one
  // by one so that a failure names the tear-down step that was missed: references, terminate,
  // disconnect, handler, deactivate or module exit.
  const auto& r = bundle.record();
  EXPECT_EQ(r.live_objects, 0);
  EXPECT_EQ(r.initialized, 0);
  EXPECT_EQ(r.connections, 0);
  EXPECT_EQ(r.handler_refs, 0);
  EXPECT_EQ(r.active, 0);
  EXPECT_EQ(r.module_entries, 0);
}

// The two cases that ask for 0 inputs form a pair: the synth accepts that and stays at 0, while
// QuorindelNeedsInput refuses and ends with 2. Together they show that the wider layout is a
// fallback and not the default.
INSTANTIATE_TEST_SUITE_P(Bundles, Vst3LoadTest,
                         ::testing::Values(LoadCase{"QuorindelGain", 2, 2, true},
                                           LoadCase{"QuorindelSynth", 0, 0, false},
                                           LoadCase{"QuorindelNeedsInput", 0, 2, true}),
                         [](const auto& info) { return std::string(info.param.bundle); });

TEST(Vst3Host, SeparateControllerIsConnectedAndHearsTheComponent) {
  Vst3TestBundle bundle("QuorindelGain");
  auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, 2);
  ASSERT_TRUE(plugin) << plugin.error();
  const auto& r = bundle.record();
  EXPECT_EQ(r.connections, 2);           // both directions
  EXPECT_EQ(r.handler_refs, 1);          // our component handler
  EXPECT_EQ(r.messages_received, 1);     // a message the host made for the component
  // The message count would also be right for an empty message; the value shows that its content
  // arrived too.
  EXPECT_EQ(r.message_gain, 0.5);
  EXPECT_EQ(r.setup_mode, vst3::kRealtime);
  EXPECT_EQ(r.setup_sample_size, vst3::kSample32);
}

TEST(Vst3Host, PlainModuleFileLoadsLikeItsBundle) {
  Vst3TestBundle bundle("QuorindelSynth");
  // The path names the module inside the bundle, yet the record is still read through the bundle
  // object below. That works because both paths lead to the same library.
  auto plugin = load_vst3_plugin_with_layout(testing::vst3_module_path("QuorindelSynth").string(), 48000.0, 0);
  ASSERT_TRUE(plugin) << plugin.error();
  EXPECT_EQ((*plugin)->class_name(), "Quorindel Synth");
  EXPECT_EQ((*plugin)->sub_categories(), "Instrument|Synth");
  EXPECT_EQ(bundle.record().event_bus_active, 1);
}

TEST(Vst3Host, PluginsRunAtTheRateTheyAreLoadedAt) {
  Vst3TestBundle bundle("QuorindelGain");
  // The rate differs from the 48000 used by the other loads in this file, so a fixed rate in the
  // set-up would show here.
  auto plugin = load_vst3_plugin_with_layout(bundle.path(), 44100.0, 2);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(bundle.record().setup_sample_rate, 44100.0);
}

TEST(Vst3Host, NoInputLayoutIsRetriedWithTwoInputsOnlyWhenAskedForNone) {
  Vst3TestBundle bundle("QuorindelNeedsInput");
  auto as_instrument = load_vst3_plugin_with_layout(bundle.path(), 48000.0, 0);
  ASSERT_TRUE(as_instrument) << as_instrument.error();
  // This is 1 although the plug-in ends up with two input channels (see its load case above), so
  // the figure is not a channel count.
  EXPECT_EQ(bundle.record().arrangement_inputs, 1);
  // Assigning a failure destroys the plug-in held by the result. Without this the first instance
  // would still be alive when the count of live objects is checked after the probe.
  as_instrument = core::Failure{"released"};

  // The probe loads the same way.
  EXPECT_TRUE(probe_vst3_plugin(bundle.path()));
  EXPECT_EQ(bundle.record().live_objects, 0);
}

TEST(Vst3Host, FailuresNameTheFileStageAndBothAttempts) {
  testing::TempDir dir;
  const auto missing = (dir / "Gone.vst3").string();
  // Asking for 0 inputs allows a second attempt, and even a missing file goes through it. The
  // error therefore holds the first message, the retry marker and the second message, here the
  // same text twice.
  auto both = load_vst3_plugin_with_layout(missing, 48000.0, 0);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(),
            "Gone.vst3: load_plugin — no module file in the plug-in bundle; effect layout retry: "
            "Gone.vst3: load_plugin — no module file in the plug-in bundle");
  // With 2 inputs asked for there is no other layout to fall back on, so the message appears once
  // and without the retry marker.
  auto once = load_vst3_plugin_with_layout(missing, 48000.0, 2);
  ASSERT_FALSE(once);
  EXPECT_EQ(once.error(), "Gone.vst3: load_plugin — no module file in the plug-in bundle");

  // The file sits where the module lookup expects it, so the lookup succeeds and the failure moves
  // on to the opening stage.
  const auto junk = dir.write(testing::vst3_module_in_bundle("Junk", "Junk"), "not a library");
  auto not_a_library = load_vst3_plugin_with_layout((dir / "Junk.vst3").string(), 48000.0, 2);
  ASSERT_FALSE(not_a_library);
  // The text after the last colon is left out of the check, as it is not fixed by this test.
  EXPECT_THAT(not_a_library.error(), HasSubstr("Junk.vst3: load_plugin — cannot open the module: "));
  EXPECT_FALSE(probe_vst3_plugin((dir / "Junk.vst3").string()));
}

TEST(Vst3Host, ErrorsRaisedWhileLoadingPropagateAndLeakNothing) {
  Vst3TestBundle bundle("QuorindelThrows");
  testing::ScopedEnv env("QUORINDEL_TEST_VST3_THROW_ON_LOAD", "1");
  // An exception passes through the loader instead of becoming a failed result. The probe child
  // depends on that difference: it answers a failed result with exit code 3 and an exception with
  // 2.
  EXPECT_THROW((void)load_vst3_plugin_with_layout(bundle.path(), 48000.0, 0), std::runtime_error);
  // The load was cut short, so no plug-in object exists to clean up. Unwinding alone has to drop
  // the references and leave the module.
  EXPECT_EQ(bundle.record().live_objects, 0);
  EXPECT_EQ(bundle.record().module_entries, 0);
}

TEST(Vst3Host, ProbeChildExitCodesAndMessages) {
  Vst3TestBundle needs_input("QuorindelNeedsInput");
  Vst3TestBundle throws("QuorindelThrows");
  testing::TempDir dir;
  dir.write(testing::vst3_module_in_bundle("Junk", "Junk"), "not a library");
  const std::string junk = (dir / "Junk.vst3").string();

  ::testing::internal::CaptureStderr();
  // A successful probe prints nothing. This bundle gets there through the two-input retry, so the
  // refused first attempt must stay silent as well.
  EXPECT_EQ(run_vst3_probe_child(needs_input.path()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_vst3_probe_child(junk), 3);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::StartsWith("VST3 probe load failed: Junk.vst3: load_plugin — cannot open the module: "));

  testing::ScopedEnv env("QUORINDEL_TEST_VST3_THROW_ON_LOAD", "1");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_vst3_probe_child(throws.path()), 2);
  // This message carries the full path, while the load failure above names just the bundle file.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VST3 probe panicked while loading " + throws.path() + "\n");
  EXPECT_EQ(throws.record().live_objects, 0);
}

TEST(Vst3Host, StateRoundTripsThroughAFreshInstance) {
  Vst3TestBundle bundle("QuorindelGain");
  std::vector<std::uint8_t> saved;
  {
    auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, 2);
    ASSERT_TRUE(plugin);
    model::HostedPlugin record;
    // Gain is stored normalized: 0.25 stands for a factor of 2 x 0.25 = 0.5, which is why the
    // snapshot below shows it as "0.500".
    record.params = {{0, "Gain", 0.25, std::nullopt}};
    apply_hosted_vst3_state(bundle.path(), **plugin, record);
    // The processor has the value once a block ran; then it is in the state.
    auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), 16);
    ASSERT_TRUE(runner->start());
    Vst3AudioBuffers io(2, 2, 64, 48000.0);
    ASSERT_EQ(runner->process(io), vst3::kResultOk);
    auto state = runner->plugin().save_state();
    ASSERT_TRUE(state);
    // Copied out because the runner, and the plug-in it owns, end with this block. The snapshot
    // below then has to rebuild everything from these bytes in a new instance.
    saved = *state;
  }
  auto snapshot = snapshot_vst3_plugin(bundle.path(), saved, 48000.0, 2);
  ASSERT_TRUE(snapshot) << snapshot.error();
  // Restoring and saving again must give the same bytes, so a snapshot does not alter a stored
  // state.
  EXPECT_EQ(snapshot->state, saved);
  ASSERT_EQ(snapshot->params.size(), 2u);
  EXPECT_EQ(snapshot->params[0], (model::PluginParamSnapshot{0, "Gain", 0.25, "0.500"}));
  // The first field is the plug-in's own parameter id, not a position: Drive is at index 1 with id
  // 7. A parameter without display text gives nullopt.
  EXPECT_EQ(snapshot->params[1], (model::PluginParamSnapshot{7, "Drive", 0.0, std::nullopt}));
}

TEST(Vst3Host, RejectedStateStillGetsTheSavedParameters) {
  Vst3TestBundle bundle("QuorindelGain");
  auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, 2);
  ASSERT_TRUE(plugin);
  model::HostedPlugin record;
  // The container is well formed and just its content is too short, so decoding succeeds and the
  // refusal comes from the plug-in.
  record.state = encode_vst3_state(std::vector<std::uint8_t>{1, 2, 3}, {});   // the plug-in wants 8 bytes
  // The unknown id 99 stands between two valid ones: Gain comes after it and must still be set, so
  // one refused value does not end the loop.
  record.params = {{7, "Drive", 0.75, std::nullopt}, {99, "Nope", 0.5, std::nullopt}, {0, "Gain", 0.1, std::nullopt}};
  ::testing::internal::CaptureStderr();
  apply_hosted_vst3_state(bundle.path(), **plugin, record);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[plugin] QuorindelGain.vst3 — state restore failed: the plug-in rejected its saved state\n"
            "[plugin] QuorindelGain.vst3 — set_parameter 99 failed: the plug-in refused the value\n");
  const auto params = collect_vst3_param_snapshots(**plugin);
  ASSERT_EQ(params.size(), 2u);
  // The snapshot follows the plug-in's parameter order, not the record's: Gain comes first here
  // although the record lists Drive before it.
  EXPECT_EQ(params[0].normalized, 0.1);
  EXPECT_EQ(params[1].normalized, 0.75);

  // Bytes that are not our container at all are reported the same way.
  record.state = {1, 2, 3};
  // With the parameters cleared, no refused value adds a line, and the output can be compared as a
  // whole.
  record.params.clear();
  ::testing::internal::CaptureStderr();
  apply_hosted_vst3_state(bundle.path(), **plugin, record);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[plugin] QuorindelGain.vst3 — state restore failed: the state is not a saved VST3 state\n");
}

TEST(Vst3Host, SnapshotsAreCappedAndSkipEmptyState) {
  Vst3TestBundle bundle("QuorindelSynth");
  ::testing::internal::CaptureStderr();
  // Empty state means there is nothing to restore, so no error is printed. The two junk bytes
  // further down do cause one.
  auto snapshot = snapshot_vst3_plugin(bundle.path(), {}, 48000.0, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->params.size(), kMaxVst3ParamSnapshots);   // of 300
  EXPECT_EQ(snapshot->params[0], (model::PluginParamSnapshot{0, "Volume", 0.5, "50%"}));
  // Index 255 is the last entry kept, so the cap is 256, and its name shows that the first ones
  // are kept in order.
  EXPECT_EQ(snapshot->params[255].name, "P255");
  // Component and controller parts (one object: the same 8 bytes twice).
  const auto parts = decode_vst3_state(snapshot->state);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->component.size(), 8u);

  ::testing::internal::CaptureStderr();
  auto bad = snapshot_vst3_plugin(bundle.path(), {7, 7}, 48000.0, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[plugin] QuorindelSynth.vst3 — snapshot state restore: the state is not a saved VST3 state\n");
  ASSERT_TRUE(bad);
  // The refused bytes are neither applied nor handed back: the snapshot equals the one taken
  // without any state.
  EXPECT_EQ(bad->state, snapshot->state);
}

}  // namespace
}  // namespace quorindel::plugins
