// Plug-in block adapters and the effect chain builder, with the real test
// plug-ins: block timing and dry/wet, parameter events, bypass, stubs for
// missing plug-ins, probing before loading, keys, errors and keepalives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>

#include "clap_test_support.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using dsp::StereoFrame;

// Asks the plug-in itself, through its report extension, for the record it keeps of the blocks and
// events it was given. The pointer is used unchecked, so the instance must be a test plug-in that
// offers kReportExtension. Callers may hold on to the reference: it shows later blocks as they
// run.
const tp::Report& report(const ClapInstance& inst) {
  const auto* ext = static_cast<const tp::ReportExtension*>(inst.extension(tp::kReportExtension));
  return *ext->report(&inst.plugin());
}

using testing::real_probe;

// Brings the gain plug-in through the steps the adapter relies on, in order: create, activate at
// 48 kHz with 64 as both frame limits, start processing. Adapters here are handed an instance that
// is already running.
std::shared_ptr<ClapInstance> started_gain() {
  auto inst = create_clap_instance(testing::clap_descriptor(testing::test_clap("quorindel_test_plugins")));
  EXPECT_TRUE(inst.ok());
  EXPECT_TRUE((*inst)->activate(48000.0, 64, 64).ok());
  EXPECT_TRUE((*inst)->start_processing());
  return *inst;
}

// Leaves every other field at its default, which includes enabled; the mix of 1.0 means fully wet.
model::HostedPlugin record_for(const std::string& id, float mix = 1.0f) {
  model::HostedPlugin r;
  r.descriptor_id = id;
  r.mix = mix;
  return r;
}

// A ramp makes every frame distinct, so any misplaced frame shows.
StereoFrame ramp(int i) { return {0.001f * static_cast<float>(i + 1), -0.002f * static_cast<float>(i + 1)}; }

// The two Foo cases pin the order of trimming: ".vst3" endings go first, then ".clap" endings,
// each as often as it repeats. So Foo.clap.vst3 loses both, while Foo.vst3.clap loses only
// ".clap".
TEST(PluginSlotLabel, LastPathComponentWithoutPluginSuffixes) {
  // An id may carry "#" and a plug-in id after the path; that part is cut before the suffix is
  // trimmed. Only a dotted suffix counts, so "mda-vst3" keeps its ending. A path that ends in a
  // slash gives an empty label.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/Synth.vst3", "Synth"},       {"Synth.clap.clap", "Synth"},     {"/p/Verb.vst3.vst3", "Verb"},
#ifdef _WIN32  // "\\" separates folders on Windows only
      {"C:\\p\\Verb.clap", "Verb"},
#else
      {"C:\\p\\Verb.clap", "C:\\p\\Verb"},
#endif
      {"Plain", "Plain"},             {"/dir/", ""},
      {"x/Foo.clap.vst3", "Foo"},        {"x/Foo.vst3.clap", "Foo.vst3"},
      {"/p/mda-vst3.vst3#5653544D4441656D646120657069616E", "mda-vst3"},
      {"/p/saw.clap#org.example.saw", "saw"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(plugin_slot_label(record_for(id)), label) << id;
}

// A stub stands in the chain without altering the sound: the input frame returns in the same call,
// hence latency 0, and the side frame of 0.3 leaves no trace. The record's mix of 7.0 is not taken
// over; the stub reports 1.0.
TEST(StubPluginEffect, PassesAudioThroughWithTheSlotLabel) {
  auto stub = make_stub_effect(record_for("/p/Missing.vst3", 7.0f));
  auto* s = dynamic_cast<StubPluginEffect*>(stub.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name(), "HostedPlugin(stub)");
  EXPECT_EQ(s->label(), "Missing");
  EXPECT_EQ(s->mix(), 1.0f);
  EXPECT_EQ(stub->process({1.0f, -0.5f}, StereoFrame{0.3f, 0.3f}), (StereoFrame{1.0f, -0.5f}));
  EXPECT_EQ(plugin_effect_latency(*stub), 0u);
}

// The adapter collects 64 frames and runs the plug-in in the call that completes the block. That
// call already returns the block's first frame, so the delay is 63 and not 64: call 63 returns
// ramp(0) times the factor.
TEST(ClapBlockEffect, OutputIsTheInputDelayedBy63FramesMixedDryWet) {
  // Gain 2 (normalized 1.0) at mix 0.25: out = in x (0.75 + 0.25 x 2) = 1.25 in.
  for (const float mix : {0.0f, 0.25f, 1.0f}) {
    auto registry = PluginControlRegistry::create();
    const PluginSlotKey key{PluginRackTarget::Master{}, 0};
    // Set before the adapter exists: the value waits in the registry under the slot's key and must
    // apply from the very first block, or frame 63 would already be off.
    registry->set_parameter(key, tp::kGainParam, 1.0);
    ClapBlockEffect fx(started_gain(), mix, false, key, registry);
    EXPECT_EQ(fx.name(), "CLAP");
    // Gives 1, 1.25 and 2 for the three mixes. At mix 0 the output is still 63 frames late,
    // because the dry signal is delayed along with the wet one; otherwise the two would not line
    // up at 0.25.
    const float factor = (1.0f - mix) + mix * 2.0f;
    for (int i = 0; i < 64 * 4; ++i) {
      const StereoFrame out = fx.process(ramp(i), std::nullopt);
      if (i < 63) {
        // Pure delay: silence while the first block fills, never the dry
        // frames that are played again processed one block later.
        ASSERT_EQ(out, StereoFrame{}) << i;
      } else {
        ASSERT_NEAR(out.left, ramp(i - 63).left * factor, 1e-6) << mix << " frame " << i;
        ASSERT_NEAR(out.right, ramp(i - 63).right * factor, 1e-6) << mix << " frame " << i;
      }
    }
    EXPECT_EQ(report(*fx.instance()).blocks, 4u);
    // The steady time counts frames at the start of a block: four blocks start at 0, 64, 128 and
    // 192.
    EXPECT_EQ(report(*fx.instance()).last_steady_time, 192);
  }
}

// The registry holds normalized values from 0 to 1, and the adapter converts them to the plug-in's
// own range before sending. A value goes out with the next block, and only if it differs from the
// one sent last.
TEST(ClapBlockEffect, SendsOnlyParameterValuesThatChangedInPlainUnits) {
  auto registry = PluginControlRegistry::create();
  const PluginSlotKey key{PluginRackTarget::Bus{4}, 2};
  ClapBlockEffect fx(started_gain(), 1.0f, false, key, registry);
  // Exactly 64 calls complete one plug-in block, so each use runs the plug-in once with whatever
  // the registry holds at that moment.
  const auto run_block = [&] {
    for (int i = 0; i < 64; ++i) (void)fx.process({0.5f, 0.5f}, std::nullopt);
  };
  registry->set_parameter(key, tp::kTrimParam, 0.0);
  registry->set_parameter(key, tp::kTrimParam, 0.75);  // twice before a block: the second value, once
  run_block();
  // A reference to the live report, so the counts checked further down include the blocks run
  // after this line.
  const tp::Report& r = report(*fx.instance());
  ASSERT_EQ(r.seen_count, 1u);
  EXPECT_EQ(r.seen[0].type, clap::kEventParamValue);
  EXPECT_EQ(r.seen[0].param_id, tp::kTrimParam);
  // -24 + 0.75 x 48 = 12.
  EXPECT_DOUBLE_EQ(r.seen[0].value, 12.0);   // -24..24 dB
  run_block();
  run_block();
  EXPECT_EQ(r.seen_count, 1u);                // unchanged values are not sent again
  registry->set_parameter(key, tp::kGainParam, 0.25);
  // Writes the value that trim already has. A write alone must not cause an event; only gain may
  // appear in the next block.
  registry->set_parameter(key, tp::kTrimParam, 0.75);
  run_block();
  ASSERT_EQ(r.seen_count, 2u);                // only the changed one
  EXPECT_EQ(r.seen[1].param_id, tp::kGainParam);
  // Gain runs from 0 to 2, so 0.25 becomes 0.5.
  EXPECT_DOUBLE_EQ(r.seen[1].value, 0.5);
}

// Bypass has no block delay: each call returns its own input frame. The 200 frames would have
// filled three blocks, so a count of 0 shows that the plug-in was left alone rather than run and
// ignored.
TEST(ClapBlockEffect, BypassReturnsTheInputAndNeverRunsThePlugin) {
  auto registry = PluginControlRegistry::create();
  ClapBlockEffect fx(started_gain(), 1.0f, true, {PluginRackTarget::Master{}, 0}, registry);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(fx.process(ramp(i), std::nullopt), ramp(i));
  EXPECT_EQ(report(*fx.instance()).blocks, 0u);
}

// The adapter's destructor stops processing but does not deactivate. CLAP ties stopping to the
// audio thread and deactivating to the main thread, so the two steps have to stay apart, and the
// keepalive lets the instance outlive its effect.
TEST(ClapBlockEffect, DestroyingStopsProcessingWhileTheKeepaliveHoldsTheInstance) {
  auto inst = started_gain();
  ClapInstanceKeepalive keep(inst);
  {
    // Lives only to the closing brace, so the checks that follow see the state its destructor
    // left.
    ClapBlockEffect fx(inst, 1.0f, false, {PluginRackTarget::Master{}, 0}, PluginControlRegistry::create());
  }
  EXPECT_FALSE(inst->is_processing());
  EXPECT_TRUE(inst->is_active());
}

TEST(ClapBlockEffect, ServesEveryDeclaredPortWithTheMainPortsCarryingTheSignal) {
  // Inputs: stereo main + mono side; outputs: stereo main + stereo aux. The
  // side input gets silence and the aux output is ignored: out = in.
  auto inst = create_clap_instance(
      testing::clap_descriptor(testing::test_clap("quorindel_test_sidechain"), "org.quorindel.test.sidechain"));
  ASSERT_TRUE(inst.ok()) << inst.error();
  const ClapPortLayout layout = (*inst)->port_layout();
  // One channel count per port, with the main port first; the adapter must hand over buffers for
  // exactly these ports.
  EXPECT_EQ(layout.inputs, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(layout.outputs, (std::vector<std::uint32_t>{2, 2}));
  ASSERT_TRUE((*inst)->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE((*inst)->start_processing());
  ClapBlockEffect fx(*inst, 1.0f, false, {PluginRackTarget::Master{}, 0}, PluginControlRegistry::create());
  for (int i = 0; i < 64 * 3; ++i) {
    // The side frame is loud, yet the output must equal the delayed ramp exactly. Any of it that
    // reached the output would break the equality.
    const StereoFrame out = fx.process(ramp(i), StereoFrame{1.0f, 1.0f});
    if (i >= 63) {
      ASSERT_EQ(out, ramp(i - 63)) << i;
    }
  }
}

// The check looks only at the layout, so no plug-in has to be loaded. The main output is the first
// port: {0, 2} is refused although its second port has two channels.
TEST(ClapPortLayout, LayoutsWithoutAnOutputOrBeyondTheLimitsAreRefusedWithAReason) {
  struct Case {
    // Input channel counts, output channel counts, and a flag that is false when the plug-in
    // declares more than the host serves.
    ClapPortLayout layout;
    // Empty when the layout is accepted.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {{{2}, {2}, true}, std::nullopt},
      {{{}, {2}, true}, std::nullopt},          // a synth as an insert: no input to serve
      {{{2, 1}, {1, 2}, true}, std::nullopt},   // a mono main output
      {{{2}, {}, true}, "the plug-in has no audio output"},
      {{{2}, {0, 2}, true}, "the plug-in has no audio output"},
      {{{2}, {2}, false}, "the plug-in declares more audio ports or channels than the host serves"},
  };
  for (const Case& c : cases) EXPECT_EQ(clap_layout_refusal(c.layout), c.refusal);
}

// The VST3 adapter keeps the same timing as the CLAP one: 63 silent frames, then ramp(i - 63). The
// parameter is set after loading but before the first frame, so the first block already runs at x2
// and the factor is 0.5 + 0.5 x 2 = 1.5.
TEST(Vst3BlockEffect, RunsTheGainBundleOneBlockBehind) {
  // Declared before the effect and therefore destroyed after it.
  testing::Vst3TestBundle bundle("QuorindelGain");
  auto registry = PluginControlRegistry::create();
  const PluginSlotKey key{PluginRackTarget::Instrument{3}, 1};
  auto loaded = load_vst3_effect(bundle.path(), record_for(bundle.path(), 0.5f), key, *registry, 48000.0);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  Vst3BlockEffect fx(std::move(loaded).value());
  EXPECT_EQ(fx.name(), "VST3");
  // Default gain value 0.5 -> x1.0 wet; set 1.0 -> x2; mix 0.5: 1.5 in.
  registry->set_parameter(key, 0, 1.0);
  for (int i = 0; i < 64 * 3; ++i) {
    const StereoFrame out = fx.process(ramp(i), StereoFrame{1.0f, 1.0f});
    if (i < 63) {
      ASSERT_EQ(out, StereoFrame{}) << i;
    } else {
      ASSERT_NEAR(out.left, ramp(i - 63).left * 1.5f, 1e-6) << i;
    }
  }
  // 192 frames make three full blocks of 64.
  EXPECT_EQ(bundle.record().blocks, 3);
  EXPECT_EQ(bundle.record().last_num_samples, 64);
}

// The block form against process() frame by frame, both behind their crash
// guards as the racks hold them: the same frames and the same plug-in blocks,
// for block lengths that cut the plug-in's 64-frame blocks anywhere, while the
// slot's mix and a parameter move every 150 frames.
TEST(PluginBlockAdapters, BlockFormGivesTheFramesOfTheFrameByFrameForm) {
  // 593 frames: nine full plug-in blocks and 17 frames over, so the comparison also ends with a
  // partly filled block.
  constexpr std::size_t kFrames = 64 * 9 + 17;
  // No multiple of 64, so moves fall inside plug-in blocks: frame 150 is 22 frames into the third
  // one.
  constexpr std::size_t kMoveEvery = 150;
  testing::Vst3TestBundle bundle("QuorindelGain");
  // Lets one loop test both formats. Every call of make must give a new effect wrapped in a crash
  // guard, bound to the given registry and key.
  struct Adapter {
    const char* name;
    clap::Id gain_param;
    std::function<dsp::EffectPtr(const SharedPluginControlRegistry&, const PluginSlotKey&)> make;
    // Plug-in blocks run so far (CLAP only: the VST3 bundles share one record).
    std::function<int(const dsp::Effect&)> blocks;
  };
  // The unchecked cast holds because both make functions return what CrashGuardEffect::wrap gives
  // them.
  const auto inner = [](const dsp::Effect& guarded) { return static_cast<const CrashGuardEffect&>(guarded).inner(); };
  const Adapter adapters[] = {
      {"CLAP", tp::kGainParam,
       [](const SharedPluginControlRegistry& registry, const PluginSlotKey& key) {
         return CrashGuardEffect::wrap("Tests - Gain",
                                       std::make_unique<ClapBlockEffect>(started_gain(), 0.5f, false, key, registry));
       },
       [&](const dsp::Effect& fx) {
         return static_cast<int>(report(*static_cast<const ClapBlockEffect*>(inner(fx))->instance()).blocks);
       }},
      {"VST3", 0,
       [&](const SharedPluginControlRegistry& registry, const PluginSlotKey& key) -> dsp::EffectPtr {
         auto loaded = load_vst3_effect(bundle.path(), record_for(bundle.path(), 0.5f), key, *registry, 48000.0);
         EXPECT_TRUE(loaded.ok()) << loaded.error();
         // An ASSERT macro cannot be used in a lambda that returns a value, so the failure travels
         // as a null pointer and the caller's ASSERT_NE ends the test.
         if (!loaded.ok()) return nullptr;
         // The VST3 adapter is given the slot's mix cell from the registry, under the same key
         // that move uses, so set_mix reaches it. The CLAP adapter gets the registry and the key
         // themselves.
         return CrashGuardEffect::wrap("Tests - Gain", std::make_unique<Vst3BlockEffect>(std::move(loaded).value(),
                                                                                        registry->mix_cell(key, 0.5f)));
       },
       [](const dsp::Effect&) { return -1; }},
  };
  const PluginSlotKey key{PluginRackTarget::Bus{2}, 1};
  // Derives the settings from the frame number alone, so both forms get the same ones at the same
  // place. Frames 0, 150, 300 and 450 give mixes 0.25, 0.9, 0.25, 0.9 and gains 0, 0.1, 0.2, 0.3.
  const auto move = [&](PluginControlRegistry& registry, const Adapter& a, std::size_t frame) {
    const std::size_t n = frame / kMoveEvery;
    registry.set_mix(key, n % 2 == 0 ? 0.25f : 0.9f);
    registry.set_parameter(key, a.gain_param, 0.1 * static_cast<double>(n % 7));
  };
  std::vector<StereoFrame> input;
  for (std::size_t i = 0; i < kFrames; ++i) input.push_back(ramp(static_cast<int>(i)));
  for (const Adapter& a : adapters) {
    auto registry = PluginControlRegistry::create();
    const dsp::EffectPtr per_frame = a.make(registry, key);
    ASSERT_NE(per_frame, nullptr);
    std::vector<StereoFrame> expected;
    for (std::size_t i = 0; i < kFrames; ++i) {
      if (i % kMoveEvery == 0) move(*registry, a, i);
      expected.push_back(per_frame->process(input[i], StereoFrame{0.5f, 0.5f}));
    }
    // Single frames, a short block, lengths just around the plug-in's 64, and long ones. The cut
    // at each move limits 200 and kFrames to 150 frames per call.
    for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{63}, std::size_t{64},
                                    std::size_t{65}, std::size_t{200}, kFrames}) {
      // A registry and an effect of its own for each length, so no setting or half-filled block
      // carries over from an earlier run.
      auto block_registry = PluginControlRegistry::create();
      const dsp::EffectPtr blocked = a.make(block_registry, key);
      ASSERT_NE(blocked, nullptr);
      // process_block works in place, so the buffer starts as a copy of the input.
      std::vector<StereoFrame> out = input;
      const std::vector<StereoFrame> side(kFrames, StereoFrame{0.5f, 0.5f});
      for (std::size_t i = 0; i < kFrames;) {
        if (i % kMoveEvery == 0) move(*block_registry, a, i);
        // Ends a call at the next move, because settings can only change between calls. With
        // blocks of 65 and i = 130 the end is min(593, 195, 150) = 150. Without the cut the loop
        // would step over frame 150 and miss the move.
        const std::size_t end = std::min({kFrames, i + block, (i / kMoveEvery + 1) * kMoveEvery});
        blocked->process_block(std::span<StereoFrame>(out).subspan(i, end - i),
                               std::span<const StereoFrame>(side).subspan(i, end - i));
        i = end;
      }
      // Compared without a tolerance: cutting the calls differently must not change a single
      // value.
      EXPECT_EQ(out, expected) << a.name << ", blocks of " << block;
      // 593 frames give 9 blocks in both forms. For VST3 both sides are -1, so the line says
      // nothing there.
      EXPECT_EQ(a.blocks(*blocked), a.blocks(*per_frame)) << a.name << ", blocks of " << block;
      EXPECT_FALSE(static_cast<const CrashGuardEffect&>(*blocked).crashed());
    }
  }
}

// [SECTION] chain builder ----------------------------------------------------------------

struct ChainFixture {
  model::PluginManagerState manager;
  SharedPluginControlRegistry controls = PluginControlRegistry::create();
  SharedPluginLoadErrorRegistry errors = PluginLoadErrorRegistry::create();

  // The order of the three descriptors matters, since the accessors below pick them by index.
  explicit ChainFixture(bool probe) {
    manager.use_subprocess_probe = probe;
    manager.descriptors.push_back(testing::clap_descriptor(testing::test_clap("quorindel_test_plugins")));
    manager.descriptors.push_back(testing::clap_descriptor(testing::test_clap("quorindel_test_crash_on_create")));
    manager.descriptors.push_back(testing::clap_descriptor(testing::test_clap("quorindel_test_refuses_activate")));
  }
  // These return references into the vector, which a later push_back may invalidate. record_for
  // copies the id, so its records do not depend on them.
  const std::string& gain() const { return manager.descriptors[0].id; }
  const std::string& crasher() const { return manager.descriptors[1].id; }
  const std::string& refuser() const { return manager.descriptors[2].id; }
};

// Five records give three processors. A disabled record is skipped without an error, an unknown id
// leaves a stub and an error, and a plug-in that refuses activation leaves an error but no
// processor.
TEST(BuildEffectChain, EveryRecordYieldsAProcessorOrARecordedReason) {
  ChainFixture f(false);
  std::vector<model::HostedPlugin> records = {record_for(f.gain()), record_for(f.gain()),
                                              record_for("/nowhere/Gone.clap"), record_for(f.refuser()),
                                              record_for(f.gain())};
  records[0].enabled = false;
  records[4].state = {1, 2, 3};  // bytes the plug-in cannot read: loads anyway
  const PluginRackTarget target = PluginRackTarget::Send{2};
  auto chain = build_effect_chain(records, f.manager, target, f.controls, f.errors);

  // [disabled, gain, missing, refuses activation, gain with bad state]
  ASSERT_EQ(chain.processors.size(), 3u);
  // One for each CLAP plug-in that loaded; the stub has no instance to keep.
  EXPECT_EQ(chain.keepalives.size(), 2u);
  // Runs parallel to processors: the stub in the middle adds no delay.
  EXPECT_EQ(chain.latencies, (std::vector<std::uint32_t>{63, 0, 63}));
  auto* guard = dynamic_cast<CrashGuardEffect*>(chain.processors[0].get());
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->label(), "Unknown - quorindel_test_plugins");
  EXPECT_NE(dynamic_cast<ClapBlockEffect*>(guard->inner()), nullptr);
  EXPECT_NE(dynamic_cast<StubPluginEffect*>(chain.processors[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<CrashGuardEffect*>(chain.processors[2].get()), nullptr);

  // Errors are filed under the record's index, not the processor's, so skipped records do not
  // shift the slots.
  EXPECT_FALSE(f.errors->slot_error({target, 0}));
  EXPECT_FALSE(f.errors->slot_error({target, 1}));
  EXPECT_EQ(f.errors->slot_error({target, 2}), "Descriptor not found: /nowhere/Gone.clap");
  const auto refused = f.errors->slot_error({target, 3});
  ASSERT_TRUE(refused);
  // rfind with position 0 tests for a prefix; the wording after the label is left open.
  EXPECT_EQ(refused->rfind("Unknown - quorindel_test_refuses_activate: ", 0), 0u) << *refused;

  // Slot 1 is keyed 1: a parameter set for it reaches that plug-in.
  f.controls->set_parameter({target, 1}, tp::kGainParam, 0.0);
  // Processor 0 belongs to slot 1, as slot 0 is disabled. Only the second half is judged: by then
  // gain 0 must have silenced the constant input.
  for (int i = 0; i < 128; ++i) {
    const StereoFrame out = chain.processors[0]->process({1.0f, 1.0f}, std::nullopt);
    if (i >= 64) {
      ASSERT_EQ(out, (StereoFrame{0.0f, 0.0f})) << i;
    }
  }
}

// The crashing plug-in would take the test process down if it were loaded here, so the probe tries
// it in a subprocess first. Its failure leaves a stub in slot 0, and the next record still loads.
TEST(BuildEffectChain, AFailingProbePreventsTheLoadAndKeepsAStub) {
  ChainFixture f(true);
  std::vector<model::HostedPlugin> records = {record_for(f.crasher()), record_for(f.gain())};
  const PluginRackTarget target = PluginRackTarget::Master{};
  auto chain = build_effect_chain(records, f.manager, target, f.controls, f.errors, nullptr, real_probe());
  ASSERT_EQ(chain.processors.size(), 2u);
  EXPECT_NE(dynamic_cast<StubPluginEffect*>(chain.processors[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<CrashGuardEffect*>(chain.processors[1].get()), nullptr);
  EXPECT_EQ(chain.keepalives.size(), 1u);
  const auto error = f.errors->slot_error({target, 0});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("Subprocess probe failed for Unknown - quorindel_test_crash_on_create: ", 0), 0u) << *error;
  EXPECT_FALSE(f.errors->slot_error({target, 1}));
}

// An empty rack gives an empty chain. A VST3 plug-in gets the same crash guard as a CLAP one but
// adds no keepalive, so keepalives cannot be matched to processors by index.
TEST(BuildEffectChain, EmptyAndVst3Racks) {
  ChainFixture f(false);
  auto empty = build_effect_chain({}, f.manager, PluginRackTarget::Master{}, f.controls, f.errors);
  EXPECT_TRUE(empty.processors.empty());
  EXPECT_TRUE(empty.keepalives.empty());

  testing::Vst3TestBundle bundle("QuorindelGain");
  model::PluginDescriptor d;
  // The record refers to the plug-in by descriptor id, which here is the bundle's path.
  d.id = d.path = bundle.path();
  d.name = "Gain";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  f.manager.descriptors.push_back(d);
  std::vector<model::HostedPlugin> records = {record_for(d.id)};
  auto chain = build_effect_chain(records, f.manager, PluginRackTarget::Bus{1}, f.controls, f.errors);
  ASSERT_EQ(chain.processors.size(), 1u);
  EXPECT_TRUE(chain.keepalives.empty());
  auto* guard = dynamic_cast<CrashGuardEffect*>(chain.processors[0].get());
  ASSERT_NE(guard, nullptr);
  // The guard's label is built from the descriptor's vendor and name.
  EXPECT_EQ(guard->label(), "Quorindel Tests - Gain");
  EXPECT_NE(dynamic_cast<Vst3BlockEffect*>(guard->inner()), nullptr);
}

}  // namespace
}  // namespace quorindel::plugins
