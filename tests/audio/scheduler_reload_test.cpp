// Scheduler reloads through real passes: what each scope copies and sends,
// chains resent only when they changed, busy locks, the tempo step, and the
// seams for the plug-in rack step.
#include "audio/scheduler_reload.hpp"

#include <gtest/gtest.h>

#include "audio/scheduler_rig.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;

// The document most tests here start from, built so that each kind of rack has something to send.
// Instrument 1 carries a gain, instrument 2 is frozen and routed to bus 5, the bus has a reverb
// and the master an equaliser. One four-beat clip plays pattern 0, which belongs to instrument 1.
// Counts and indices below depend on this layout, so adding an instrument, a bus or an effect here
// changes the expected numbers in several tests.
model::SequencerState two_instruments_and_a_bus() {
  model::SequencerState d;
  d.instruments = {sample_instrument(1, 0), sample_instrument(2, 0)};
  d.instruments[0].effects = {model::EffectModel{model::EffectKind::Gain{0.5f}}};
  d.instruments[1].output_bus = 5;
  d.instruments[1].is_frozen = true;
  model::Bus bus;
  bus.id = 5;
  bus.effects = {model::EffectModel{model::EffectKind::Reverb{}}};
  d.buses = {bus};
  d.master_effects = {model::EffectModel{model::EffectKind::Eq3{}}};
  d.patterns = {pattern_of(0, 1, {{note_at(0, 1)}})};
  d.playlist.clips = {clip_of(0, 0, 4)};
  d.pattern_revision = 3;
  return d;
}

TEST(SchedulerReload, ReloadAllCopiesTheDocumentAndSendsEveryRack) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  rig.send(TransportCommand::reload_all());
  rig.pass();
  const auto& s = rig.scheduler->snapshot();
  EXPECT_EQ(s.pattern_clips.size(), 1u);
  EXPECT_EQ(s.patterns.size(), 1u);
  EXPECT_EQ(s.pattern_revision, 3u);
  // One reload-all bumps the generation once on a fresh scheduler.
  EXPECT_EQ(s.playlist_generation, 1u);
  ASSERT_NE(s.instrument(2), nullptr);
  EXPECT_EQ(s.instrument(2)->output_bus, 5u);

  const auto sent = rig.drain();
  // The whole sequence is compared, not just the counts, so moving a group or a command within its
  // group fails here. The instruments come in document order, and the playlist sync closes the
  // list.
  const std::vector<std::string> expected = {
      "SetInstrumentEffects", "SetInstrumentChannel", "SetBusRouting",     // instrument 1
      "SetInstrumentEffects", "SetInstrumentChannel", "SetBusRouting",     // instrument 2
      "SetGlobalTuning",      "SetMasterVolume",      "SetMasterEffects",  // master and sends
      "SetSendEffects",       "SetSendEffects",       "SetBusEffects",     // bus 5
      "SetBusChannel",        "SyncPlaylistClips"};
  EXPECT_EQ(command_names(sent), expected);
  // A frozen instrument's channel goes to the engine muted.
  const auto channels = all_of<AudioCommand::SetInstrumentChannel>(sent);
  EXPECT_FALSE(channels[0]->mute);
  // Nothing in the document mutes instrument 2; the mute comes from is_frozen alone. Index 1 is
  // instrument 2 because the channels are sent in document order.
  EXPECT_TRUE(channels[1]->mute);
  EXPECT_EQ(all_of<AudioCommand::SetBusRouting>(sent)[1]->bus, 5u);
}

TEST(SchedulerReload, OnlyChangedChainsAreRebuilt) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  rig.send(TransportCommand::reload_all());
  rig.pass();
  // The first reload sends all the chains, so its commands are thrown away here; otherwise the
  // zero counts below could not hold.
  rig.drain();

  // A knob on instrument 1 and a fader on instrument 2: nothing is rebuilt,
  // the running processor takes the new value in place.
  rig.edit([](model::SequencerState& d) {
    // Same effect kind with a new gain, 0.5 to 0.7, so the chain keeps its shape and the change
    // can travel as an update.
    d.instruments[0].effects[0].kind = model::EffectKind::Gain{0.7f};
    d.instruments[1].volume = 0.25f;
  });
  rig.send(TransportCommand::reload(ReloadScope::kChannels));
  rig.pass();
  auto sent = rig.drain();
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 0u);
  ASSERT_EQ(count_of<AudioCommand::UpdateRackEffect>(sent), 1u);
  const auto* update = all_of<AudioCommand::UpdateRackEffect>(sent)[0];
  EXPECT_EQ(update->rack, plugins::PluginRackTarget{plugins::PluginRackTarget::Instrument{1}});
  EXPECT_EQ(update->builtin_index, 0u);
  EXPECT_EQ(std::get<model::EffectKind::Gain>(update->kind).gain, 0.7f);
  // Channel state is not compared the way chains are: both instruments' channels go out although
  // just one volume changed.
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentChannel>(sent), 2u);
  EXPECT_EQ(all_of<AudioCommand::SetInstrumentChannel>(sent)[1]->volume, 0.25f);
  EXPECT_EQ(count_of<AudioCommand::SetMasterEffects>(sent) + count_of<AudioCommand::SetSendEffects>(sent) +
                count_of<AudioCommand::SetBusEffects>(sent) + count_of<AudioCommand::SetGlobalTuning>(sent),
            0u);

  // Knobs on the bus, a send and the master: one in-place update each,
  // addressed to its rack.
  rig.edit([](model::SequencerState& d) {
    d.buses[0].effects[0].kind = model::EffectKind::Reverb{.room_size = 0.9f};
    // The switched-off gain in front of the delay makes two counts differ: the delay is entry 1 in
    // the document but built-in 0 in the running rack, since disabled effects are left out of the
    // count.
    d.send_effects[1] = {model::EffectModel{model::EffectKind::Gain{}, false},
                         model::EffectModel{model::EffectKind::Delay{}}};
    d.master_effects[0].kind = model::EffectKind::Eq3{.low_gain = 3.0f};
  });
  rig.send(TransportCommand::reload(ReloadScope::kChannels));
  rig.pass();
  rig.drain();  // send B's chain changed shape: rebuilt
  rig.edit([](model::SequencerState& d) {
    // Writes one field through std::get, so kind, enabled flag and order stay as they are and none
    // of the three chains changes shape.
    std::get<model::EffectKind::Reverb>(d.buses[0].effects[0].kind).mix = 0.6f;
    std::get<model::EffectKind::Delay>(d.send_effects[1][1].kind).feedback = 0.8f;
    std::get<model::EffectKind::Eq3>(d.master_effects[0].kind).high_gain = -2.0f;
  });
  rig.send(TransportCommand::reload(ReloadScope::kChannels));
  rig.pass();
  sent = rig.drain();
  EXPECT_EQ(count_of<AudioCommand::SetMasterEffects>(sent) + count_of<AudioCommand::SetSendEffects>(sent) +
                count_of<AudioCommand::SetBusEffects>(sent) + count_of<AudioCommand::SetInstrumentEffects>(sent),
            0u);
  // Rack and index are gathered in arrival order, so the comparison below checks the addressing
  // and the order master, send, bus together.
  std::vector<std::pair<plugins::PluginRackTarget, std::uint64_t>> updated;
  for (const auto* u : all_of<AudioCommand::UpdateRackEffect>(sent)) updated.emplace_back(u->rack, u->builtin_index);
  using T = plugins::PluginRackTarget;
  EXPECT_EQ(updated, (std::vector<std::pair<T, std::uint64_t>>{
                         {T::Master{}, 0}, {T::Send{1}, 0}, {T::Bus{5}, 0}}))  // send B's delay: built-in 0 (the gain is off)
      << "order follows the reload's groups";

  // Whatever changes a chain's shape rebuilds it.
  struct Shape {
    // The label ends up in the failure message, since all cases share the same two expectations.
    const char* what;
    void (*edit)(model::EffectChain&);
  };
  for (const Shape& c : {Shape{"switched off", [](model::EffectChain& e) { e[0].enabled = false; }},
                         Shape{"another kind", [](model::EffectChain& e) { e[0].kind = model::EffectKind::Delay{}; }},
                         Shape{"added", [](model::EffectChain& e) { e.push_back(model::EffectModel{}); }},
                         Shape{"side-chained",
                               [](model::EffectChain& e) { e[0].sidechain_source = model::SidechainSource::Master{}; }}}) {
    // The case edits instrument 1's chain, which holds a single enabled gain at this point. Even
    // the added effect has to produce one full rebuild and no in-place update.
    rig.edit([&](model::SequencerState& d) { c.edit(d.instruments[0].effects); });
    rig.send(TransportCommand::reload(ReloadScope::kChannels));
    rig.pass();
    sent = rig.drain();
    EXPECT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 1u) << c.what;
    EXPECT_EQ(count_of<AudioCommand::UpdateRackEffect>(sent), 0u) << c.what;
    // Puts the single gain back before the next case. Undoing a shape change is itself a rebuild,
    // so it gets its own reload and its commands are drained away; without that they would be
    // counted in the next case.
    rig.edit([](model::SequencerState& d) {
      d.instruments[0].effects = {model::EffectModel{model::EffectKind::Gain{0.7f}}};
    });
    rig.send(TransportCommand::reload(ReloadScope::kChannels));
    rig.pass();
    rig.drain();
  }

  // A new global tuning rebuilds the master, send and bus racks; the
  // instrument racks keep their own tuning.
  rig.edit([](model::SequencerState& d) { d.tuning.kind = model::Tuning::EqualDivisions{19, 0}; });
  rig.send(TransportCommand::reload(ReloadScope::kChannels));
  rig.pass();
  sent = rig.drain();
  EXPECT_EQ(count_of<AudioCommand::SetGlobalTuning>(sent), 1u);
  EXPECT_EQ(count_of<AudioCommand::SetMasterEffects>(sent), 1u);
  // Both sends are rebuilt, although neither chain was edited: the tuning counts as part of what a
  // rack was built from.
  EXPECT_EQ(count_of<AudioCommand::SetSendEffects>(sent), 2u);
  EXPECT_EQ(count_of<AudioCommand::SetBusEffects>(sent), 1u);
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 0u);

  // An instrument's own tuning rebuilds its rack.
  rig.edit([](model::SequencerState& d) { d.instruments[1].tuning.kind = model::Tuning::EqualDivisions{24, 0}; });
  // A full reload, yet one instrument chain goes out: reload-all does not resend chains that still
  // match what was sent last. The first test sees all racks sent because its scheduler had sent
  // nothing before.
  rig.send(TransportCommand::reload_all());
  rig.pass();
  sent = rig.drain();
  ASSERT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 1u);
  EXPECT_EQ(all_of<AudioCommand::SetInstrumentEffects>(sent)[0]->instrument, 2u);
}

TEST(SchedulerReload, ABusyProducerSkipsGroupsThatTheNextReloadSends) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  {
    // Holds the same producer lock the scheduler needs, on the same thread that runs the pass. The
    // pass has to give up on a busy lock; if it waited, this test would hang.
    auto held = rig.audio.producer.lock();
    rig.send(TransportCommand::reload(ReloadScope::kChannels));
    rig.pass();
  }
  EXPECT_TRUE(rig.drain().empty());
  EXPECT_EQ(rig.scheduler->snapshot().instruments.size(), 2u);  // the copy happened
  rig.send(TransportCommand::reload(ReloadScope::kChannels));
  rig.pass();
  const auto sent = rig.drain();
  // The document has not changed since the skipped reload, yet both chains go out now. A skipped
  // group must therefore not be remembered as sent, or the engine would miss it until the next
  // edit.
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 2u);
  EXPECT_EQ(count_of<AudioCommand::SetMasterEffects>(sent), 1u);
  EXPECT_EQ(count_of<AudioCommand::SetBusEffects>(sent), 1u);
}

TEST(SchedulerReload, PatternsFollowTheirRevision) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  rig.send(TransportCommand::reload(ReloadScope::kPatterns));
  rig.pass();
  EXPECT_EQ(rig.scheduler->snapshot().patterns.size(), 1u);  // the first copy always happens

  // Same revision: nothing copied, nothing sent.
  rig.edit([](model::SequencerState& d) { d.patterns.push_back(pattern_of(1, std::nullopt, {{}})); });
  rig.drain();
  rig.send(TransportCommand::reload(ReloadScope::kPatterns));
  rig.pass();
  EXPECT_EQ(rig.scheduler->snapshot().patterns.size(), 1u);
  EXPECT_TRUE(rig.drain().empty());

  // The playlist bit bumps the generation and takes a changed revision along.
  rig.edit([](model::SequencerState& d) { d.pattern_revision = 4; });
  rig.send(TransportCommand::reload(ReloadScope::kPlaylist));
  rig.pass();
  // The pattern added earlier arrives now, because the revision went from 3 to 4.
  EXPECT_EQ(rig.scheduler->snapshot().patterns.size(), 2u);
  // Still the first bump: the two pattern reloads above left the generation alone.
  EXPECT_EQ(rig.scheduler->snapshot().playlist_generation, 1u);
  rig.send(TransportCommand::reload(ReloadScope::kPlaylist));
  rig.pass();
  // The revision is still 4 this time, so the bump does not depend on a pattern change.
  EXPECT_EQ(rig.scheduler->snapshot().playlist_generation, 2u);

  // ReloadAll (load, undo, redo) copies the patterns whatever the revision.
  rig.edit([](model::SequencerState& d) { d.patterns.clear(); });
  rig.send(TransportCommand::reload_all());
  rig.pass();
  EXPECT_TRUE(rig.scheduler->snapshot().patterns.empty());
}

TEST(SchedulerReload, TempoKeepsTheBeatAndReadsTheMeterAtThePlayhead) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) {
    d.bpm = 60.0f;
    d.playlist.time_sig_markers = {{0.0, {4, 4}}, {2.0, {3, 4}}};
  });
  // The seek goes in ahead of the reload, so it is worked out at the old tempo and the reload then
  // has a position to convert.
  rig.send(TransportCommand::seek_beat(2.0f));  // 48000 at 120 BPM
  rig.send(TransportCommand::reload(ReloadScope::kTempoAndMeter));
  rig.pass();
  // 2 beats at 60 BPM last 2 seconds, which is 96000 frames at 48000 per second; at 120 BPM they
  // took 48000.
  EXPECT_EQ(rig.transport().position, 96000u);  // beat 2 stays beat 2
  // The 3/4 marker sits exactly on beat 2, so a marker already applies when the playhead stands on
  // it.
  EXPECT_EQ(rig.transport().beats_per_bar, 3u);
  EXPECT_EQ(rig.tempo->load(), 60.0f);
  EXPECT_EQ(rig.scheduler->snapshot().meter_markers.size(), 2u);  // the tempo bit alone takes the markers

  rig.edit([](model::SequencerState& d) { d.bpm = 60.0005f; });
  rig.send(TransportCommand::reload(ReloadScope::kTempoAndMeter));
  rig.pass();
  // Beat 2 at 60.0005 BPM would fall near frame 95999.2. A tempo step this small leaves the
  // position where it was, while the tempo cell still takes the new value.
  EXPECT_EQ(rig.transport().position, 96000u);
  EXPECT_EQ(rig.tempo->load(), 60.0005f);

  rig.edit([](model::SequencerState& d) { d.playlist.time_sig_markers.clear(); });
  rig.send(TransportCommand::reload(ReloadScope::kTempoAndMeter));
  rig.pass();
  EXPECT_EQ(rig.transport().beats_per_bar, 0u);
  // With no markers the transport holds 0 beats per bar, but the state shared with plug-ins
  // reports 1.
  EXPECT_EQ(rig.plugin_transport->beats_per_bar(), 1u);
}

TEST(SchedulerReload, ARequestThatFindsTheDocumentBusyWaitsForIt) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  {
    // Keeps the document locked across two passes. rig.edit() takes the same lock, so it cannot be
    // used inside this block.
    auto held = rig.document->lock();
    rig.send(TransportCommand::reload(ReloadScope::kPlaylist));
    rig.pass();
    rig.send(TransportCommand::reload(ReloadScope::kChannels));
    rig.pass();
    // The two waiting requests are merged into one scope, one bit from each, so the later request
    // does not replace the earlier one.
    EXPECT_EQ(rig.scheduler->pending_reload(), ReloadScope{0x06});
  }
  // No new command is sent: a plain pass picks up the waiting scope once the document is free.
  rig.pass();
  EXPECT_EQ(rig.scheduler->pending_reload(), ReloadScope{});
  EXPECT_EQ(rig.scheduler->snapshot().pattern_clips.size(), 1u);
  EXPECT_EQ(rig.scheduler->snapshot().instruments.size(), 2u);
  // The playlist request was tried and put off more than once, but it bumps the generation a
  // single time, when it is carried out.
  EXPECT_EQ(rig.scheduler->snapshot().playlist_generation, 1u);
}

// Records what the scheduler hands to the rack step. The open set and the instrument count are
// copied out during the call, so the test can read them after the pass.
struct FakeRack final : PluginRackStep {
  int runs = 0;
  std::vector<std::uint64_t> open;
  std::size_t instruments = 0;
  void reload(const model::SequencerState&, const SchedulerSnapshot& snapshot, ReloadContext& context) override {
    ++runs;
    open = context.clap_editor_open;
    instruments = snapshot.instruments.size();
  }
  void rebuild_everything() override {}
};

// Stands in for the editor gate: it counts suspends and reports instrument 2's id as the open set,
// a value the test can recognise when it reaches the rack step.
struct FakeGate final : ClapEditorGateHook {
  int suspends = 0;
  void process_suspend() override { ++suspends; }
  void copy_open_set(std::vector<std::uint64_t>& out) override { out = {2}; }
};

TEST(SchedulerReload, PluginScopeRunsTheRackStepWithTheOpenEditorSet) {
  auto rack = std::make_shared<FakeRack>();
  auto gate = std::make_shared<FakeGate>();
  // The test keeps its own pointers to both fakes, because the rig passes its copies on to the
  // scheduler.
  SchedulerRig rig(rack, gate);
  rig.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  rig.send(TransportCommand::reload(ReloadScope::kPlugins));
  rig.pass();
  EXPECT_EQ(rack->runs, 1);
  // The snapshot already holds both instruments when the rack step runs, so the plug-in scope
  // alone copies them first.
  EXPECT_EQ(rack->instruments, 2u);
  // The set filled in by the gate arrives through the reload context, which shows that it is
  // fetched before the rack step runs.
  EXPECT_EQ(rack->open, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(gate->suspends, 1);
  // The channel state goes out once, before the rack step's chains.
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentChannel>(rig.drain()), 2u);

  // Without a rack step the plug-in bit still brings the channels up to date.
  SchedulerRig plain;
  plain.edit([](model::SequencerState& d) { d = two_instruments_and_a_bus(); });
  plain.send(TransportCommand::reload(ReloadScope::kPlugins));
  plain.pass();
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentChannel>(plain.drain()), 2u);
}

}  // namespace
}  // namespace quorindel::audio
