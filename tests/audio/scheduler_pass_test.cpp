// One scheduler pass at a time with an injected clock: the transport clock,
// play generations and the stop edge, the sync, the meter, publishing, the
// retire ring; then the clip step's windows, note ends and automation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/scheduler_rig.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;

TEST(SchedulerPass, ClockCountsWallTimeAndCarriesFractions) {
  SchedulerRig rig;
  rig.send(TransportCommand::play());
  rig.pass(10ms);
  EXPECT_EQ(rig.transport().position, 0u);  // the start edge: playback starts where the transport is
  rig.pass(10ms);
  EXPECT_EQ(rig.transport().position, 480u);
  // Three passes of 1.5 samples each: 1, 3, 4 (not 3 as truncating would give).
  rig.pass(31250ns);
  // The exact totals after these three passes are 481.5, 483.0 and 484.5. The transport shows the
  // whole part and keeps the half sample for the next pass, so the steps are 1, 2 and 1. Dropping
  // the fraction in each pass would end at 483.
  EXPECT_EQ(rig.transport().position, 481u);
  rig.pass(31250ns);
  EXPECT_EQ(rig.transport().position, 483u);
  rig.pass(31250ns);
  EXPECT_EQ(rig.transport().position, 484u);
  // The playhead cell and the plug-in transport must carry the same position as the transport
  // itself after the same pass, so a reader of any of the three sees one clock.
  EXPECT_EQ(rig.playhead->load(), 484u);
  EXPECT_EQ(rig.plugin_transport->position_samples(), 484u);
  EXPECT_TRUE(rig.plugin_transport->is_playing());
}

TEST(SchedulerPass, StartAndStopEdgesRaiseTheGenerationAndSilence) {
  SchedulerRig rig;
  rig.send(TransportCommand::play());
  rig.pass();
  EXPECT_EQ(rig.scheduler->play_generation(), 1u);
  rig.send(TransportCommand::stop());
  rig.send(TransportCommand::play());
  rig.pass();  // Stop and Play in one pass change nothing
  EXPECT_EQ(rig.scheduler->play_generation(), 1u);
  // Empties the queue so that the exact command list checked below holds just what the stop pass
  // sent.
  rig.drain();

  rig.send(TransportCommand::stop());
  rig.pass();
  EXPECT_EQ(rig.scheduler->play_generation(), 2u);
  // The callback learns of the stop at once, after the notes are silenced.
  const auto stopped = rig.drain();
  EXPECT_EQ(command_names(stopped), (std::vector<std::string>{"AllNotesOff", "TransportSync"}));
  EXPECT_FALSE(all_of<AudioCommand::TransportSync>(stopped)[0]->playing);
  EXPECT_EQ(all_of<AudioCommand::TransportSync>(stopped)[0]->play_generation, 2u);

  // A busy producer at the stop edge loses the all-notes-off.
  rig.send(TransportCommand::play());
  rig.pass();
  {
    // The pass runs on this same thread while the producer lock is held, so it must give up on a
    // busy lock: waiting for it would hang here.
    auto held = rig.audio.producer.lock();
    rig.send(TransportCommand::stop());
    rig.pass();
  }
  // The start before this block raised the generation to 3 and this stop raised it to 4. The edge
  // counts even though its command could not be queued, so the generation still tells old notes
  // from new ones.
  EXPECT_EQ(rig.scheduler->play_generation(), 4u);
  EXPECT_EQ(count_of<AudioCommand::AllNotesOff>(rig.drain()), 0u);
}

TEST(SchedulerPass, SyncEvery8msAndPublishes) {
  SchedulerRig rig;
  // 7 ms is short of the 8 ms interval and the next pass completes it. The sync is also sent while
  // the transport is stopped, with playing set to false.
  rig.pass(7ms);
  EXPECT_TRUE(rig.drain().empty());
  rig.pass(1ms);
  auto syncs = rig.drain();
  ASSERT_EQ(count_of<AudioCommand::TransportSync>(syncs), 1u);
  EXPECT_FALSE(all_of<AudioCommand::TransportSync>(syncs)[0]->playing);

  // A busy lock delays the sync to the next pass.
  rig.send(TransportCommand::play());
  {
    auto held = rig.audio.producer.lock();
    rig.pass(8ms);
  }
  // This pass adds far less than 8 ms, so a sync here can only be the one that the held lock kept
  // back. Exactly one arrives: the delay does not queue up a second.
  rig.pass(500us);
  syncs = rig.drain();
  ASSERT_EQ(count_of<AudioCommand::TransportSync>(syncs), 1u);
  // The start edge's sync: the clock waited for it at the start position,
  // with the plug-in instruments' latency as lead-in.
  const auto* s = all_of<AudioCommand::TransportSync>(syncs)[0];
  EXPECT_EQ(s->position, 0u);
  EXPECT_EQ(s->play_generation, 1u);
  EXPECT_EQ(s->lead_in, 64u);
  EXPECT_TRUE(s->playing);
  EXPECT_EQ(rig.tempo->load(), 120.0f);
  // No marker covers the playhead: 0 beats per bar, the plug-ins see 1.
  EXPECT_EQ(rig.transport().beats_per_bar, 0u);
  EXPECT_EQ(rig.plugin_transport->beats_per_bar(), 1u);
}

TEST(SchedulerPass, CollectsTheRetireRing) {
  SchedulerRig rig;
  rig.retire->retire(std::vector<float>(16, 1.0f));
  rig.pass();
  // Nothing in the test collects before this line, so 0 means that the pass itself emptied the
  // ring, without a command asking for it.
  EXPECT_EQ(rig.retire->collect(), 0u);  // the pass took it already
}

TEST(SchedulerPass, AppliesDeferredPluginParameterChangesWithoutFurtherInput) {
  SchedulerRig rig;
  // The callback could not store it (no pending list for the slot yet): deferred.
  const plugins::PluginSlotKey key{plugins::PluginRackTarget::Bus{3}, 0};
  Mixer mixer(48000);
  // Applies the command directly to a private mixer, standing in for the audio callback, with the
  // rig's own controls as context. The value is left waiting in those controls for a scheduler
  // pass to move it on.
  apply_audio_command(mixer, AudioCommand{AudioCommand::SetPluginParameter{key, 9, 0.5}},
                      CommandContext{rig.controls.get()});
  // Guards the final check: if the value were already pending here, finding it after the pass
  // would prove nothing about the deferred path.
  ASSERT_TRUE(rig.controls->peek_clap_pending(key).empty());
  rig.pass();
  EXPECT_EQ(rig.controls->peek_clap_pending(key), (std::vector<plugins::ClapParamValue>{{9, 0.5}}));
}

struct ThrowingGate final : ClapEditorGateHook {
  std::atomic<int> calls{0};
  void process_suspend() override {
    // The counter goes up before the test, so the second call throws and the third and later ones
    // return normally. That gives exactly one failure to report and lets the count climb past 2 if
    // the loop survives.
    if (++calls == 2) throw std::runtime_error("gate failed");
  }
  void copy_open_set(std::vector<std::uint64_t>& out) override { out.clear(); }
};

TEST(SchedulerThread, RunsPassesOnTheWallClockUntilStopped) {
  auto transport = TransportCommandQueue::create();
  auto audio = AudioCommandQueue::create();
  auto playhead = std::make_shared<PlayheadCell>();
  auto gate = std::make_shared<ThrowingGate>();
  SchedulerHandles handles(std::move(transport.consumer), std::make_shared<core::Guarded<model::SequencerState>>(),
                           audio.producer);
  handles.playhead_cell = playhead;
  handles.clap_gate = gate;
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  // The callback captures the list and its mutex by reference, and the scheduler thread may call
  // it while the test runs. Both are declared before the thread handle and must stay alive until
  // join() returns.
  auto thread = start_scheduler(std::move(handles), [&](std::string_view text) {
    std::lock_guard<std::mutex> lock(failures_mutex);
    failures.emplace_back(text);
  });
  transport.producer.push_blocking(TransportCommand::play());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Polls for progress instead of sleeping a fixed time. The 5 s deadline turns a stalled
  // scheduler into a failed expectation below rather than an endless wait.
  while (playhead->load() < 2400 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  // Stop is requested first and join() then waits for the loop to finish, so the playhead, the
  // call count and the failure list no longer change while they are checked.
  thread->stop();
  thread->join();
  EXPECT_GE(playhead->load(), 2400u);  // 50 ms of wall-clock time
  EXPECT_GT(gate->calls.load(), 2);    // a failing pass does not end the loop
  std::lock_guard<std::mutex> lock(failures_mutex);
  EXPECT_EQ(failures, std::vector<std::string>{"gate failed"});
}

// ---- the clip step --------------------------------------------------------

// Plays from `start_beat` for `beats` beats in passes of `pass` and returns
// (beat at the pass, command) for every note command.
struct Fired {
  // The transport's beat after the pass that sent the command, not the beat written in the note,
  // so it can lie up to one pass later than the note.
  double beat;
  std::string what;
  std::uint64_t detail;  // Trigger: sample; note-on/off: key
};

std::vector<Fired> play(SchedulerRig& rig, double beats, std::chrono::microseconds pass = 500us) {
  rig.send(TransportCommand::play());
  std::vector<Fired> out;
  // A pass of zero length takes the start edge without moving the clock, so the end is counted
  // from the position that was sought. Starting at 2.5 and playing 2 beats ends at 4.5.
  rig.pass(0us);
  const double end = rig.transport().beat() + beats;
  for (;;) {
    const double beat = rig.transport().beat();
    // Sample triggers and plug-in note-ons both become "on", told apart by the detail. Other
    // commands, such as syncs, are drained and dropped.
    for (AudioCommand& c : rig.drain()) {
      if (auto* t = std::get_if<AudioCommand::Trigger>(&c)) out.push_back({beat, "on", t->sample});
      if (auto* n = std::get_if<AudioCommand::PluginNoteOn>(&c)) out.push_back({beat, "on", n->note.key});
      if (auto* n = std::get_if<AudioCommand::PluginNoteOff>(&c)) out.push_back({beat, "off", n->key});
    }
    // The exit test comes after the drain, so commands from the pass that reaches the end are
    // still recorded. The transport is left playing, which lets a caller go on to stop or seek it.
    if (beat >= end) break;
    rig.pass(pass);
  }
  return out;
}

std::string describe(const std::vector<Fired>& fired) {
  std::string s;
  // Gives one line per event for failure messages, for example "on 1 @4.000000".
  for (const Fired& f : fired) s += f.what + " " + std::to_string(f.detail) + " @" + std::to_string(f.beat) + "\n";
  return s;
}

// One window is one pass: 500 µs at 120 BPM is 24 samples, 0.001 beat.
constexpr double kPassBeats = 0.001;

void load(SchedulerRig& rig, model::SequencerState doc) {
  rig.edit([&](model::SequencerState& d) { d = std::move(doc); });
  rig.send(TransportCommand::reload_all());
  // The zero-length pass takes in the reload without advancing the injected clock, and the drain
  // then discards whatever the reload sent. Tests therefore start at an unmoved position with an
  // empty queue.
  rig.pass(0us);
  rig.drain();
}

model::SequencedNote sample_note(float start, model::SampleId sample) {
  model::SequencedNote n = note_at(start, 0.5f);
  // The sample id ends up in the trigger and so in Fired::detail, which lets the cases tell which
  // note fired.
  n.sample_id = sample;
  return n;
}

TEST(ClipStep, NotesFireInThePassThatCrossesThem) {
  struct Case {
    const char* name;
    model::Pattern pattern;
    model::PatternClip clip;
    // The position to seek to before playing, then the number of beats to play from there, not an
    // end position.
    double from, beats;
    std::vector<std::pair<double, std::uint64_t>> expected;  // (beat, sample)
  };
  // Expected beats are clip start plus bar start plus note start. With bars of 3 and 5 beats and a
  // clip at beat 2, the first note is at 2 + 0 + 2 = 4 and the second at 2 + 3 + 1 = 6. Clip ends
  // are exclusive: with length 3, a note at beat 3 stays silent.
  const Case cases[] = {
      {"repeating clip of one bar: one note per repetition",
       pattern_of(0, std::nullopt, {{sample_note(0, 1)}}),
       clip_of(0, 0, 4, true),
       0.0,
       12.5,
       {{0.0, 1}, {4.0, 1}, {8.0, 1}, {12.0, 1}}},
      {"bars of 3 and 5 beats: bar 1 starts at beat 3",
       pattern_of(0, std::nullopt, {{sample_note(2, 1)}, {sample_note(1, 2)}}, {3, 5}),
       clip_of(0, 2, 0),
       0.0,
       12,
       {{4.0, 1}, {6.0, 2}}},
      {"a repeating clip shorter than its bar never fires past its loop",
       pattern_of(0, std::nullopt, {{sample_note(0.5f, 1), sample_note(3, 2)}}),
       clip_of(0, 0, 2, true),
       0.0,
       6.75,
       {{0.5, 1}, {2.5, 1}, {4.5, 1}, {6.5, 1}}},
      {"a non-repeating clip stops at its length",
       pattern_of(0, std::nullopt, {{sample_note(0, 1), sample_note(3, 2)}, {sample_note(0, 3)}}),
       clip_of(0, 0, 3),
       0.0,
       10,
       {{0.0, 1}}},
      {"a clip of length 0 plays its whole pattern once, the last bar to its end",
       pattern_of(0, std::nullopt, {{sample_note(0, 1)}, {sample_note(3.9f, 2)}}),
       clip_of(0, 1, 0),
       0.0,
       14,
       {{1.0, 1}, {8.9, 2}}},
      {"starting mid-bar fires only the notes at or after the start",
       pattern_of(0, std::nullopt,
                  {{sample_note(0, 1), sample_note(1, 2), sample_note(2.5f, 4), sample_note(3, 3)}}),
       clip_of(0, 0, 4),
       2.5,
       2,
       {{2.5, 4}, {3.0, 3}}},
      {"a clip whose pattern is missing plays nothing",
       pattern_of(0, std::nullopt, {{sample_note(0, 1)}}),
       clip_of(9, 0, 4),
       0.0,
       4,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchedulerRig rig;
    model::SequencerState doc;
    doc.patterns = {c.pattern};
    doc.playlist.clips = {c.clip};
    load(rig, std::move(doc));
    rig.send(TransportCommand::seek_beat(static_cast<float>(c.from)));
    const auto fired = play(rig, c.beats);
    // Must stop the case on a mismatch, because the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(fired.size(), c.expected.size()) << describe(fired);
    for (std::size_t i = 0; i < fired.size(); ++i) {
      EXPECT_EQ(fired[i].detail, c.expected[i].second) << describe(fired);
      // Fired in the first pass at or after its beat.
      EXPECT_GE(fired[i].beat + 1e-9, c.expected[i].first) << describe(fired);
      // The small slack also admits a beat exactly one pass late: a note due at 4.0 may be seen at
      // 4.000 or 4.001, but not at 4.002.
      EXPECT_LT(fired[i].beat, c.expected[i].first + kPassBeats + 1e-9) << describe(fired);
    }
  }
}

TEST(ClipStep, PluginNotesAreReleasedAtTheirEndAcrossBarsAndAtTheClipsEnd) {
  struct Case {
    const char* name;
    model::PatternClip clip;
    std::vector<std::vector<model::SequencedNote>> bars;
    double beats;
    std::vector<std::pair<std::string, double>> expected;  // (on/off, beat)
  };
  // A note's off falls at the earliest of its own end, the pattern's end and the clip's end or
  // wrap. A note at 1 lasting 4 would end at 5, but a clip of 2 beats cuts it at 2. In a repeating
  // clip it comes back at 3 and is cut at 4. A negative length ends the note where it starts.
  const Case cases[] = {
      {"across a bar line", clip_of(0, 0, 0), {{note_at(3, 2)}, {}}, 9, {{"on", 3.0}, {"off", 5.0}}},
      {"capped at the pattern's end", clip_of(0, 0, 0), {{note_at(3, 4)}}, 9, {{"on", 3.0}, {"off", 4.0}}},
      {"capped at the clip's length", clip_of(0, 0, 2), {{note_at(1, 4)}}, 9, {{"on", 1.0}, {"off", 2.0}}},
      {"capped at the wrap, every repetition",
       clip_of(0, 0, 2, true),
       {{note_at(1, 4)}},
       4.5,
       {{"on", 1.0}, {"off", 2.0}, {"on", 3.0}, {"off", 4.0}}},
      {"a zero-length note on and off in one pass",
       clip_of(0, 0, 0),
       {{note_at(1, -1)}},
       3,
       {{"on", 1.0}, {"off", 1.0}}},
      {"legato on one key: the off comes before the next on",
       clip_of(0, 0, 0),
       {{note_at(0, 1), note_at(1, 1)}},
       2.5,
       {{"on", 0.0}, {"off", 1.0}, {"on", 1.0}, {"off", 2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SchedulerRig rig;
    model::SequencerState doc;
    doc.instruments = {plugin_instrument(3, model::MicrotonalMidiMode::PitchBend)};
    doc.patterns = {pattern_of(0, 3, c.bars)};
    doc.playlist.clips = {c.clip};
    load(rig, std::move(doc));
    const auto fired = play(rig, c.beats);
    ASSERT_EQ(fired.size(), c.expected.size()) << describe(fired);
    for (std::size_t i = 0; i < fired.size(); ++i) {
      // Compares by index, so the order matters as well as the beat: in the legato case the off
      // and the next on share beat 1.0, and swapping them would cut the new note on the same key.
      EXPECT_EQ(fired[i].what, c.expected[i].first) << describe(fired);
      EXPECT_GE(fired[i].beat + 1e-9, c.expected[i].second) << describe(fired);
      EXPECT_LT(fired[i].beat, c.expected[i].second + kPassBeats + 1e-9) << describe(fired);
    }
  }
}

TEST(ClipStep, StopReleasesThroughAllNotesOffAndRestartsTheFeed) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.instruments = {plugin_instrument(3, model::MicrotonalMidiMode::Mpe)};
  doc.patterns = {pattern_of(0, 3, {{note_at(0, 4)}})};
  doc.playlist.clips = {clip_of(0, 0, 4, true)};
  load(rig, std::move(doc));
  play(rig, 1);
  // The note lasts 4 beats and only about one has been played, so the feed must still hold it.
  // Without this check the empty feed after the stop would show nothing.
  EXPECT_EQ(rig.scheduler->arrangement().feed().sounding().size(), 1u);
  rig.send(TransportCommand::stop());
  rig.pass();
  EXPECT_EQ(count_of<AudioCommand::AllNotesOff>(rig.drain()), 1u);
  // One AllNotesOff replaces separate note-offs, so the feed must forget its notes at the same
  // edge. Otherwise it would later release notes that are already silent.
  EXPECT_TRUE(rig.scheduler->arrangement().feed().sounding().empty());
  EXPECT_FALSE(rig.scheduler->arrangement().last_scheduled(0).has_value());

  // Playing again from the start numbers the notes from 1 again.
  rig.send(TransportCommand::seek_beat(0.0f));
  rig.send(TransportCommand::play());
  // The first pass takes the start edge and the second schedules the note, so both are needed
  // before draining.
  rig.pass();
  rig.pass();
  const auto sent_1 = rig.drain();
  const auto on = all_of<AudioCommand::PluginNoteOn>(sent_1);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0]->note.note_id, 1u);
  // Channels are sent counting from 0, so 1 is MPE member channel 2, the first one handed out.
  // Getting it again after the restart shows that the allocation began afresh too.
  EXPECT_EQ(on[0]->note.channel, 1);
}

TEST(ClipStep, ASeekWhilePlayingStartsAfreshAtTheNewPosition) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.instruments = {plugin_instrument(3, model::MicrotonalMidiMode::PitchBend)};
  // Four bars, each with a 3-beat note at its start on its own key.
  doc.patterns = {pattern_of(0, 3, {{note_at(0, 3, 0)}, {note_at(0, 3, 1)}, {note_at(0, 3, 2)}, {note_at(0, 3, 3)}})};
  doc.playlist.clips = {clip_of(0, 0, 0)};
  load(rig, std::move(doc));
  play(rig, 1);
  // Drains the queue and keeps just note-ons and note-offs, so a call reports what was sent since
  // the previous call. Steps 0 to 3 appear as keys 60 to 63, which tells the four bars apart.
  auto events = [&] {
    std::vector<std::string> out;
    const auto sent = rig.drain();
    for (const AudioCommand& c : sent) {
      if (auto* n = std::get_if<AudioCommand::PluginNoteOn>(&c)) out.push_back("on " + std::to_string(n->note.key));
      if (auto* n = std::get_if<AudioCommand::PluginNoteOff>(&c)) out.push_back("off " + std::to_string(n->key));
    }
    return out;
  };
  // Forward: the sounding note ends, bars 1 and 2 are skipped, and bar 3's
  // note, before the new position, does not start.
  rig.send(TransportCommand::seek_beat(13.5f));
  // One pass is enough here because the note-off goes out in the pass that takes the seek. Bar 3
  // covers beats 12 to 16 and its note 12 to 15, so 13.5 lands inside a note whose start has gone
  // by.
  rig.pass();
  EXPECT_EQ(events(), (std::vector<std::string>{"off 60"}));
  // Onto bar 3's start: its note starts (in the pass after the edge).
  rig.send(TransportCommand::seek_beat(12.0f));
  rig.pass();
  rig.pass();
  EXPECT_EQ(events(), (std::vector<std::string>{"on 63"}));
  // Back to the start: the first note plays again.
  rig.send(TransportCommand::seek_beat(0.0f));
  // The first pass releases key 63 at the jump, the second starts key 60 at beat 0. The checked
  // order also shows that the old note ends before the new one begins.
  rig.pass();
  rig.pass();
  EXPECT_EQ(events(), (std::vector<std::string>{"off 63", "on 60"}));
}

TEST(ClipStep, EachBarPlaysInItsOwnTuning) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0)};
  // Three tunings compete: 19 divisions on the instrument, 31 on the pattern and 24 on bar 1. The
  // bar wins over the pattern and the pattern over the instrument, so 19 must not show up in any
  // rate.
  doc.instruments[0].tuning.kind = model::Tuning::EqualDivisions{19, 0};
  model::Pattern p = pattern_of(0, 1, {{note_at(0, 1, 1)}, {note_at(0, 1, 1)}, {note_at(0, 1, 1)}});
  p.bars[1].tuning = model::Tuning{};
  p.bars[1].tuning->kind = model::Tuning::EqualDivisions{24, 0};
  p.tuning = model::Tuning{};
  p.tuning->kind = model::Tuning::EqualDivisions{31, 0};
  doc.patterns = {p};
  doc.playlist.clips = {clip_of(0, 0, 0)};
  load(rig, std::move(doc));
  rig.send(TransportCommand::play());
  std::vector<float> rates;
  // Three bars are 12 beats, and a beat at 120 BPM lasts 500 ms, or 50 passes of 10 ms. The 2
  // extra passes leave room for the start edge, which does not advance the clock.
  for (int i = 0; i < 12 * 50 + 2; ++i) {
    rig.pass(10ms);
    const auto sent = rig.drain();
    for (const auto* t : all_of<AudioCommand::Trigger>(sent)) rates.push_back(t->rate);
  }
  ASSERT_EQ(rates.size(), 3u);
  EXPECT_FLOAT_EQ(rates[0], std::pow(2.0f, 1.0f / 31.0f));  // the pattern's override
  EXPECT_FLOAT_EQ(rates[1], std::pow(2.0f, 1.0f / 24.0f));  // the bar's override
  // Bar 2 has no tuning of its own, so it returns to the pattern's 31 divisions: the override of
  // bar 1 must not carry over.
  EXPECT_FLOAT_EQ(rates[2], std::pow(2.0f, 1.0f / 31.0f));
}

TEST(SchedulerPass, ChannelSettingsReloadFollowsTheDocumentAndSendsNothing) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0), sample_instrument(2, 0)};
  doc.instruments[0].effects = {model::EffectModel{model::EffectKind::Gain{0.5f}}};
  load(rig, std::move(doc));
  rig.edit([](model::SequencerState& d) {
    d.instruments[1].volume = 0.3f;
    d.instruments[1].pan = -0.5f;
    d.instruments[1].is_muted = true;
    d.instruments[1].send_levels = {0.25f, 0.75f};
    d.instruments[0].is_solo = true;
    d.instruments[0].effects[0].kind = model::EffectKind::Gain{2.0f};  // not a channel setting
    d.master_volume = 0.4f;
  });
  rig.send(TransportCommand::reload(ReloadScope::kChannelSettings));
  rig.pass();
  // The reload updates the scheduler's snapshot without queueing commands. The clock has moved
  // less than 8 ms since the rig was built, so no sync is due that could fill the queue either.
  EXPECT_TRUE(rig.drain().empty());
  const model::Instrument& two = *rig.scheduler->snapshot().instrument(2);
  EXPECT_EQ(two.volume, 0.3f);
  EXPECT_EQ(two.pan, -0.5f);
  EXPECT_TRUE(two.is_muted);
  EXPECT_EQ(two.send_levels, (std::array<float, 2>{0.25f, 0.75f}));
  EXPECT_TRUE(rig.scheduler->snapshot().instrument(1)->is_solo);
  // The document now says 2.0, but this scope leaves effects alone, so the snapshot keeps the 0.5
  // from the full load.
  EXPECT_EQ(std::get<model::EffectKind::Gain>(rig.scheduler->snapshot().instrument(1)->effects[0].kind).gain, 0.5f);
  EXPECT_EQ(rig.scheduler->snapshot().master_volume, 0.4f);
}

TEST(ClipStep, PatternAutomationScalesTheVolumeOncePerBlock) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0)};
  doc.instruments[0].volume = 0.8f;
  model::Pattern p = pattern_of(0, 1, {{}});
  // The line rises from 0 to 1 over 4 beats, so at beat 2 it gives 0.5 and the fader 0.8 x 0.5 =
  // 0.4. The pattern has no notes, which leaves automation as the clip's sole output.
  p.automation.volume.points = {{0.0f, 0.0f}, {4.0f, 1.0f}};
  p.automation.fx_param.points = {{0.0f, 0.5f}};
  doc.instruments[0].effects = {model::EffectModel{model::EffectKind::Gain{1.0f}}};
  doc.patterns = {p};
  doc.playlist.clips = {clip_of(0, 0, 4, true)};
  load(rig, std::move(doc));
  rig.send(TransportCommand::seek_beat(2.0f));
  rig.send(TransportCommand::play());
  std::vector<float> volumes;
  std::size_t effects = 0;
  for (int i = 0; i < 40; ++i) {  // 20 ms: 960 samples
    rig.pass();
    const auto sent = rig.drain();
    // The fader alone: mute, solo, pan and sends keep what the user set.
    for (const auto* c : all_of<AudioCommand::SetInstrumentVolume>(sent)) volumes.push_back(c->volume);
    EXPECT_EQ(count_of<AudioCommand::SetInstrumentChannel>(sent), 0u);
    EXPECT_EQ(count_of<AudioCommand::SetInstrumentEffects>(sent), 0u);  // nothing is rebuilt
    for (const auto* c : all_of<AudioCommand::UpdateInstrumentEffect>(sent)) {
      ++effects;
      EXPECT_EQ(c->instrument, 1u);
      EXPECT_EQ(c->builtin_index, 0u);
      EXPECT_EQ(std::get<model::EffectKind::Gain>(c->kind).gain, 1.0f);  // gain x 2v at v = 0.5
    }
  }
  // Position 48000 + 24 k: a new block of 256 every 256 samples or so.
  ASSERT_GE(volumes.size(), 3u);
  // The start edge uses one pass, so positions run from 48000 to 48000 + 39 x 24 = 48936. They
  // touch the five blocks numbered 187 to 191, which is the upper bound, far below the 40 passes.
  ASSERT_LE(volumes.size(), 5u);
  EXPECT_NEAR(volumes.front(), 0.8f * 0.5f, 0.01f);
  EXPECT_GT(volumes.back(), volumes.front());
  EXPECT_GE(effects, 1u);
  // The effect lane stays at 0.5, so its update is not repeated for each block the way the rising
  // volume is.
  EXPECT_LE(effects, 2u);
}

TEST(PlaylistAutomation, MasterInstrumentAndPluginLanes) {
  SchedulerRig rig;
  model::SequencerState doc;
  doc.master_volume = 1.0f;
  doc.instruments = {sample_instrument(1, 0), sample_instrument(2, 0)};
  doc.instruments[1].volume = 0.5f;
  model::HostedPlugin slot;
  slot.params.resize(1);
  slot.params[0].id = 77;
  // An empty insert comes first so that the automated plug-in sits at index 1. The lane names
  // instrument 2, slot 1 and parameter 77, and a mix-up of index and id would show in the command.
  doc.instruments[1].plugin_inserts = {model::HostedPlugin{}, slot};
  using Target = model::AutomationTarget;
  doc.playlist.automation.lanes = {
      {"master", Target{Target::MasterVolume{}}, {{{0.0f, 1.5f}}}},
      {"vol", Target{Target::InstrumentVolume{2}}, {{{0.0f, 0.5f}}}},
      {"param", Target{Target::PluginParam{2, 1, 77}}, {{{0.0f, 0.25f}}}},
  };
  load(rig, std::move(doc));
  rig.send(TransportCommand::play());
  rig.pass();  // the start edge
  rig.drain();
  // 6 ms crosses into the second block, samples 256 to 511, yet stays short of the 8 ms sync
  // interval. The exact command list below therefore has no TransportSync in it.
  rig.pass(6ms);  // 288 samples: the first block of 256
  const auto sent = rig.drain();
  EXPECT_EQ(command_names(sent),
            (std::vector<std::string>{"SetMasterVolume", "SetInstrumentVolume", "SetPluginParameter"}));
  EXPECT_EQ(all_of<AudioCommand::SetMasterVolume>(sent)[0]->volume, 1.0f);  // lane values clamp to 0..1
  EXPECT_EQ(all_of<AudioCommand::SetInstrumentVolume>(sent)[0]->instrument, 2u);
  // The lane scales the instrument's own volume: 0.5 x 0.5 = 0.25. The plug-in parameter further
  // down takes its lane value of 0.25 as it is.
  EXPECT_EQ(all_of<AudioCommand::SetInstrumentVolume>(sent)[0]->volume, 0.25f);
  const auto* param = all_of<AudioCommand::SetPluginParameter>(sent)[0];
  EXPECT_EQ(param->slot, (plugins::PluginSlotKey{plugins::PluginRackTarget::Instrument{2}, 1}));
  EXPECT_EQ(param->param_id, 77u);
  EXPECT_EQ(param->value, 0.25);

  rig.pass(1ms);  // 336: same block of 256
  EXPECT_EQ(count_of<AudioCommand::SetMasterVolume>(rig.drain()), 0u);
  rig.send(TransportCommand::stop());
  // 20 ms would span several blocks if the transport were running, so the missing master volume
  // comes from the stop and not from too short a pass.
  rig.pass(20ms);  // stopped: no automation
  EXPECT_EQ(count_of<AudioCommand::SetMasterVolume>(rig.drain()), 0u);
}

}  // namespace
}  // namespace quorindel::audio
