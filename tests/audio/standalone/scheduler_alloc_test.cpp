// Proves that a steady scheduler pass allocates nothing: global operator new
// is replaced by a counting one (this file is its own executable). A playing
// arrangement - 16 repeating and one-shot clips over sample and plug-in
// instruments, notes that run across bar lines and past clip ends, pattern
// volume and effect automation, playlist master, instrument and plug-in parameter lanes,
// the transport sync and the published cells - runs 10,000 passes after a
// warm-up while the counter must stay at zero. The audio queue is drained
// between passes as the device callback would.
// The plug-in instruments use the Mts and Mpe modes, whose notes carry tuning
// messages built per note.
#include <gtest/gtest.h>

#include "audio/scheduler_rig.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;

model::SequencerState busy_arrangement() {
  model::SequencerState doc;
  for (std::uint64_t i = 0; i < 8; ++i) {
    model::Instrument inst =
        i % 2 == 0 ? sample_instrument(i, 0)
                   : plugin_instrument(i, i % 4 == 1 ? model::MicrotonalMidiMode::Mts : model::MicrotonalMidiMode::Mpe);
    model::HostedPlugin slot;
    slot.params.resize(1);
    slot.params[0].id = 5;
    inst.plugin_inserts = {slot};
    inst.effects = {model::EffectModel{model::EffectKind::Reverb{}}, model::EffectModel{model::EffectKind::Gain{}}};
    doc.instruments.push_back(inst);
  }
  for (std::uint64_t p = 0; p < 8; ++p) {
    std::vector<std::vector<model::SequencedNote>> bars(4);
    for (auto& bar : bars) {
      for (int n = 0; n < 8; ++n)
        bar.push_back(note_at(0.5f * static_cast<float>(n), 1.75f, static_cast<std::int16_t>(n)));
    }
    model::Pattern pattern = pattern_of(p, p, bars);
    pattern.automation.volume.points = {{0.0f, 0.2f}, {16.0f, 1.0f}};
    pattern.automation.fx_param.points = {{0.0f, 0.0f}, {16.0f, 1.0f}};
    doc.patterns.push_back(pattern);
  }
  for (std::uint64_t c = 0; c < 16; ++c) {
    doc.playlist.clips.push_back(clip_of(c % 8, static_cast<float>(c % 4), c % 3 == 0 ? 6.0f : 0.0f, c % 2 == 0));
  }
  using Target = model::AutomationTarget;
  doc.playlist.automation.lanes = {
      {"master", Target{Target::MasterVolume{}}, {{{0.0f, 0.5f}, {64.0f, 1.0f}}}},
      {"inst", Target{Target::InstrumentVolume{3}}, {{{0.0f, 0.5f}, {64.0f, 1.0f}}}},
      {"param", Target{Target::PluginParam{3, 0, 5}}, {{{0.0f, 0.0f}, {64.0f, 1.0f}}}},
  };
  doc.playlist.time_sig_markers = {{0.0, {4, 4}}, {8.0, {7, 8}}};
  return doc;
}

TEST(SchedulerAllocation, TenThousandSteadyPassesAllocateNothing) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = busy_arrangement(); });
  rig.send(TransportCommand::reload_all());
  rig.send(TransportCommand::play());
  std::size_t commands = 0;
  auto discard = [&](AudioCommand&&) { ++commands; };
  for (int i = 0; i < 2000; ++i) {  // warm-up: the lists reach their room
    rig.pass();
    rig.audio.consumer.drain(discard);
  }
  commands = 0;
  long allocations = 0;
  {
    AllocationCounter counter;
    for (int i = 0; i < 10000; ++i) {  // 5 s of playing: 10 beats at 120 BPM
      rig.pass();
      rig.audio.consumer.drain(discard);
    }
    allocations = counter.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(commands, 1000u);  // notes, offs, automation and syncs did flow
  EXPECT_GT(rig.scheduler->arrangement().feed().sounding().size(), 0u);
}

}  // namespace
}  // namespace quorindel::audio
