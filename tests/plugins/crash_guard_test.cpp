// Crash guards: a failing plug-in call bypasses the slot once, with one
// message, and the audio around it continues — with fakes for every
// operation and with a real .clap that throws from its process call.

#include "plugins/crash_guard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>
#include <vector>

#include "clap_test_support.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/effect_adapters.hpp"

namespace quorindel::plugins {
namespace {

using dsp::StereoFrame;

// Doubles the input; throws on call number `throw_at` (1-based) and after.
class FlakyEffect final : public dsp::Effect {
 public:
  // The counter belongs to the test, because the effect itself is moved into the guard. It must
  // outlive the effect.
  explicit FlakyEffect(int throw_at, int* calls) : throw_at_(throw_at), calls_(calls) {}
  std::string_view name() const noexcept override { return "Flaky"; }
  StereoFrame process(StereoFrame in, std::optional<StereoFrame>) override {
    // The count goes up before the comparison, so the throwing call is counted as well. With
    // throw_at 3, calls 1 and 2 double their input and call 3 throws.
    if (++*calls_ >= throw_at_) throw std::runtime_error("flaky");
    return {in.left * 2, in.right * 2};
  }

 private:
  int throw_at_;
  int* calls_;
};

// Runs a CLAP instance one frame per process call (enough to reach the
// plug-in's process from an Effect).
class FrameByFrameClap final : public dsp::Effect {
 public:
  // The instance must already be activated and processing, since this adapter does neither. Its
  // buffers hold two input channels, two output channels and one frame.
  explicit FrameByFrameClap(std::shared_ptr<ClapInstance> inst) : inst_(std::move(inst)), block_(2, 2, 1) {}
  std::string_view name() const noexcept override { return "CLAP"; }
  StereoFrame process(StereoFrame in, std::optional<StereoFrame>) override {
    block_.input(0)[0] = in.left;
    block_.input(1)[0] = in.right;
    // An exception leaves here before the outputs are read, so it travels straight up to the guard
    // around this effect.
    inst_->process(block_.process_record(0, 1, nullptr, events_.events(), sink_.events()));
    return {block_.output(0)[0], block_.output(1)[0]};
  }

 private:
  std::shared_ptr<ClapInstance> inst_;
  ClapAudioBlock block_;
  ClapInputEventList events_{4, 256};
  ClapOutputEventList sink_{4, 256};
};

TEST(CrashGuardEffect, BypassesAfterTheFirstFailureWithOneMessage) {
  int calls = 0;
  auto guard = CrashGuardEffect::wrap("Acme - Verb", std::make_unique<FlakyEffect>(3, &calls));
  // The guard reports its own fixed name, not the "Flaky" of the effect inside it.
  EXPECT_EQ(guard->name(), "Guarded");
  EXPECT_EQ(guard->process({0.25f, 0.5f}, std::nullopt), (StereoFrame{0.5f, 1.0f}));
  EXPECT_EQ(guard->process({0.25f, 0.5f}, std::nullopt), (StereoFrame{0.5f, 1.0f}));
  ::testing::internal::CaptureStderr();
  // This is the third call, the one that throws. The guard returns that same frame dry, {0.1, 0.2}
  // rather than the doubled {0.2, 0.4}, so no frame is dropped at the moment of failure.
  EXPECT_EQ(guard->process({0.1f, 0.2f}, std::nullopt), (StereoFrame{0.1f, 0.2f}));
  // These calls run inside the same stderr capture, so a second message from a bypassed frame
  // would break the exact comparison below.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guard->process({0.3f, 0.4f}, std::nullopt), (StereoFrame{0.3f, 0.4f}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Plugin 'Acme - Verb' bypassed after crash (#1) \u2014 audio continues; unload the slot to clear\n");
  EXPECT_EQ(calls, 3) << "never called again";
  EXPECT_EQ(static_cast<CrashGuardEffect&>(*guard).crash_count(), 1u);

  // A guard without an effect passes its input through, ignores the second argument of process and
  // prints nothing.
  auto empty = CrashGuardEffect::wrap("Nothing", nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(empty->process({0.7f, -0.7f}, StereoFrame{1, 1}), (StereoFrame{0.7f, -0.7f}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(CrashGuardEffect, AThrowingClapPluginIsBypassedAndTheChainPlaysOn) {
  auto inst = create_clap_instance(testing::clap_descriptor(testing::test_clap("quorindel_test_throws")));
  ASSERT_TRUE(inst.ok()) << inst.error();
  // The minimum of one frame is needed because FrameByFrameClap processes single frames.
  // Activation has to come before start_processing.
  ASSERT_TRUE((*inst)->activate(48000.0, 1, 64).ok());
  ASSERT_TRUE((*inst)->start_processing());
  auto gain = create_clap_instance(testing::clap_descriptor(testing::test_clap("quorindel_test_plugins")));
  ASSERT_TRUE(gain.ok());
  ASSERT_TRUE((*gain)->activate(48000.0, 1, 64).ok());
  ASSERT_TRUE((*gain)->start_processing());

  std::vector<dsp::EffectPtr> chain;
  chain.push_back(CrashGuardEffect::wrap("Tests - Throws", std::make_unique<FrameByFrameClap>(*inst)));
  chain.push_back(CrashGuardEffect::wrap("Tests - Gain", std::make_unique<FrameByFrameClap>(*gain)));
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 128; ++frame) {
    StereoFrame f{0.5f, -0.25f};
    // The first guard hands its dry frame to the second, whose gain plug-in leaves the level
    // unchanged here. The chain's output therefore equals its input from frame 0, where the first
    // plug-in already throws.
    for (auto& fx : chain) f = fx->process(f, std::nullopt);
    ASSERT_EQ(f, (StereoFrame{0.5f, -0.25f})) << "frame " << frame;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Plugin 'Tests - Throws' bypassed after crash (#1) \u2014 audio continues; unload the slot to clear\n");
}

// A block adapter whose plug-in throws on its first block, called in blocks:
// the frames before the failing one keep the adapter's output (silence while
// its first block filled), that frame and every later one pass dry, as when
// the guard is called frame by frame; one message, and the plug-in is never
// run again.
TEST(CrashGuardEffect, ABlockAdapterFailingMidBlockEndsAsTheFrameByFrameFormDoes) {
  // Each run needs a new instance and guard, because a bypass lasts for the guard's lifetime. The
  // checks are EXPECT and not ASSERT, since a failing ASSERT returns void and this lambda returns
  // a value.
  const auto guarded_thrower = [] {
    auto inst = create_clap_instance(testing::clap_descriptor(testing::test_clap("quorindel_test_throws")));
    EXPECT_TRUE(inst.ok()) << inst.error();
    EXPECT_TRUE((*inst)->activate(48000.0, 64, 64).ok());
    EXPECT_TRUE((*inst)->start_processing());
    return CrashGuardEffect::wrap("Tests - Throws",
                                  std::make_unique<ClapBlockEffect>(*inst, 1.0f, false, PluginSlotKey{PluginRackTarget::Master{}, 0},
                                                                    PluginControlRegistry::create()));
  };
  std::vector<StereoFrame> input;
  // The left channel rises with each frame, so a dry signal shifted by even one frame would not
  // compare equal.
  for (int i = 0; i < 300; ++i) input.push_back({0.01f * static_cast<float>(i + 1), -0.5f});
  std::vector<StereoFrame> expected(input.size());
  // The adapter collects 64 frames before it runs the plug-in. Frames 0 to 62 come out silent,
  // frame 63 completes the block and triggers the throw, and from there the input passes through.
  for (std::size_t i = 0; i < input.size(); ++i) expected[i] = i < 63 ? StereoFrame{} : input[i];

  // The sizes move the failing frame 63 around within a call: first frame of the second call at
  // 63, last frame at 64, in the middle at 100 and 300, and index 3 of the seventh call at 10.
  for (const std::size_t block : {std::size_t{1}, std::size_t{10}, std::size_t{63}, std::size_t{64}, std::size_t{100}, std::size_t{300}}) {
    auto guard = guarded_thrower();
    std::vector<StereoFrame> out = input;
    ::testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < out.size(); i += block) {
      // The last call may be shorter: 300 frames in blocks of 64 end with one of 44.
      const std::size_t n = std::min(block, out.size() - i);
      // Processing is in place, so the frames before the failure must keep the adapter's output
      // while the rest of the same span stays dry.
      guard->process_block(std::span<StereoFrame>(out).subspan(i, n), {});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Plugin 'Tests - Throws' bypassed after crash (#1) \u2014 audio continues; unload the slot to clear\n")
        << "blocks of " << block;
    EXPECT_EQ(out, expected) << "blocks of " << block;
    EXPECT_EQ(static_cast<CrashGuardEffect&>(*guard).crash_count(), 1u);
  }

  // The same expectation is checked through process, which ties the block form to the
  // frame-by-frame form.
  auto per_frame = guarded_thrower();
  ::testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < input.size(); ++i) {
    EXPECT_EQ(per_frame->process(input[i], std::nullopt), expected[i]) << i;
  }
  (void)::testing::internal::GetCapturedStderr();
}

// An instrument source whose operations fail on demand and are counted.
class FlakySource final : public PluginInstrumentSource {
 public:
  // An empty string matches no operation, so the source works normally until a name is set.
  std::string fail;   // "next", "trigger", "release", "bypass", "off"
  // Each counter rises before the check that may throw, so a failed call counts as having reached
  // the source.
  int nexts = 0, triggers = 0, releases = 0, bypasses = 0, offs = 0;
  dsp::StereoFrame next_sample() override {
    ++nexts;
    check("next");
    return {0.5f, 0.5f};
  }
  void trigger_note(const PluginInstrumentMidiBundle&) override { ++triggers, check("trigger"); }
  void release_note(const PluginInstrumentMidiBundle&) override { ++releases, check("release"); }
  void set_bypass(bool) override { ++bypasses, check("bypass"); }
  void all_notes_off() override { ++offs, check("off"); }

 private:
  void check(const char* op) {
    if (fail == op) throw std::runtime_error(op);
  }
};

TEST(CrashGuardInstrumentSource, EachOperationCrashesTheGuardOnceWithItsOwnMessage) {
  struct Case {
    std::string op;
    std::string message;
  };
  // Only next and trigger print something, each with its own wording. A failure in release, off or
  // bypass still marks the guard as crashed, but silently.
  const Case cases[] = {
      {"next", "Instrument 'Synth' bypassed after crash (#1) \u2014 audio continues; unload to clear\n"},
      {"trigger", "Instrument 'Synth' bypassed after trigger crash (#1)\n"},
      {"release", ""},
      {"off", ""},
      {"bypass", ""},
  };
  PluginInstrumentMidiBundle note;
  note.velocity = 100;
  for (const auto& c : cases) {
    auto owned = std::make_unique<FlakySource>();
    // The guard takes ownership, so this raw pointer is the only way to steer and inspect the
    // source, and it is valid only while the guard lives.
    FlakySource* src = owned.get();
    src->fail = c.op;
    CrashGuardInstrumentSource guard("Synth", std::move(owned));
    ::testing::internal::CaptureStderr();
    // Only the "next" case pulls a sample here. The others keep a silent default frame, so the
    // check on first says something only for "next".
    const dsp::StereoFrame first = c.op == "next" ? guard.next_sample() : dsp::StereoFrame{};
    if (c.op == "trigger") guard.trigger_note(note);
    if (c.op == "release") guard.release_note(PluginInstrumentMidiBundle::note_off(note));
    if (c.op == "off") guard.all_notes_off();
    if (c.op == "bypass") guard.set_bypass(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.op;
    EXPECT_EQ(first, dsp::StereoFrame{}) << c.op;
    EXPECT_TRUE(guard.crashed()) << c.op;
    EXPECT_EQ(guard.crash_count(), 1u) << c.op;

    // Crashed: silence, notes ignored; bypass still reaches the source.
    src->fail.clear();
    // The failure was switched off just before, so a call that wrongly reached the source would
    // succeed and show up as a changed count instead of being hidden by another exception.
    const int nexts = src->nexts, triggers = src->triggers, bypasses = src->bypasses;
    EXPECT_EQ(guard.next_sample(), dsp::StereoFrame{});
    guard.trigger_note(note);
    guard.release_note(note);
    guard.all_notes_off();
    guard.set_bypass(false);
    EXPECT_EQ(src->nexts, nexts) << c.op;
    EXPECT_EQ(src->triggers, triggers) << c.op;
    // In the "bypass" case the count goes from 1 to 2: the guard forwards the call even though
    // this very operation crashed it.
    EXPECT_EQ(src->bypasses, bypasses + 1) << c.op;
  }

  auto owned = std::make_unique<FlakySource>();
  FlakySource* src = owned.get();
  CrashGuardInstrumentSource running("Synth", std::move(owned));
  EXPECT_EQ(running.next_sample(), (dsp::StereoFrame{0.5f, 0.5f}));
  running.trigger_note(note);
  running.release_note(note);
  running.all_notes_off();
  // One trigger, one release and one all-notes-off reach a healthy source, which makes three.
  EXPECT_EQ(src->triggers + src->releases + src->offs, 3);
  EXPECT_FALSE(running.crashed());

  // Without a source the calls do nothing and the output is silence, yet the guard does not count
  // as crashed.
  CrashGuardInstrumentSource empty("None", nullptr);
  empty.trigger_note(note);
  empty.set_bypass(true);
  EXPECT_EQ(empty.next_sample(), dsp::StereoFrame{});
  EXPECT_FALSE(empty.crashed());
}

}  // namespace
}  // namespace quorindel::plugins
