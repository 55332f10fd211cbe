// End to end: a document goes through scheduler passes driven by a fake
// clock into a private mixer, whose frames are checked. Each pass is 500 µs
// (24 transport samples) and is followed by 24 mixer frames at 48000 Hz, so
// a note due at transport sample s sounds within a pass of frame s.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/mixer.hpp"
#include "audio/scheduler_rig.hpp"
#include "model/microtonal_midi.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;

constexpr std::size_t kFramesPerPass = 24;
constexpr long kTolerance = 2 * kFramesPerPass;

// One event a plug-in instrument received, at the mixer frame it arrived.
struct SourceEvent {
  std::size_t frame;
  bool on;
  plugins::PluginInstrumentMidiBundle bundle;
};

class RecordingSource final : public plugins::PluginInstrumentSource {
 public:
  explicit RecordingSource(std::shared_ptr<std::vector<SourceEvent>> log) : log_(std::move(log)) {}
  dsp::StereoFrame next_sample() override {
    ++frame_;
    return {};
  }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& n) override { log_->push_back({frame_, true, n}); }
  void release_note(const plugins::PluginInstrumentMidiBundle& n) override { log_->push_back({frame_, false, n}); }
  void set_bypass(bool) override {}
  void all_notes_off() override {}

 private:
  std::shared_ptr<std::vector<SourceEvent>> log_;
  std::size_t frame_ = 0;
};

struct Playback {
  SchedulerRig rig;
  Mixer mixer{48000};
  std::vector<model::Sample> library;
  std::vector<float> block = std::vector<float>(2 * kFramesPerPass);
  std::size_t frame = 0;
  std::vector<std::size_t> onsets;  // frames where sound starts after silence
  bool sounding = false;

  explicit Playback(model::SequencerState doc) {
    // Sample 0: 100 frames of 0.5, so every note is a short click.
    library.push_back(model::Sample::from_mono("click", std::vector<float>(100, 0.5f), 48000));
    rig.edit([&](model::SequencerState& d) { d = std::move(doc); });
    rig.send(TransportCommand::reload_all());
  }
  // Passes and renders until the mixer reaches `until` frames.
  void run_until(std::size_t until) {
    while (frame < until) {
      rig.pass(500us);
      rig.drain_into(mixer);
      mixer.process_block(library, block);
      for (std::size_t f = 0; f < kFramesPerPass; ++f, ++frame) {
        const bool loud = std::fabs(block[2 * f]) > 1e-6f;
        if (loud && !sounding) onsets.push_back(frame);
        sounding = loud;
      }
    }
  }
};

model::MicrotonalMidiSettings doc_settings(model::MicrotonalMidiMode mode) {
  model::MicrotonalMidiSettings s;
  s.mode = mode;
  return s;
}

void expect_near_frames(const std::vector<std::size_t>& got, const std::vector<long>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(static_cast<long>(got[i]), want[i], kTolerance) << i;
  }
}

TEST(SchedulerPlayback, SampleNotesLandOnTheirBeatsThroughRepeatsAndATempoChange) {
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0)};
  model::SequencedNote a = note_at(0, 1);
  model::SequencedNote b = note_at(2, 1);
  doc.patterns = {pattern_of(0, 1, {{a, b}})};
  doc.playlist.clips = {clip_of(0, 0, 4, true)};
  Playback p(std::move(doc));
  p.rig.send(TransportCommand::play());
  p.run_until(60000);  // beat 2.5 at 120 BPM
  p.rig.send(TransportCommand::set_tempo(60.0f));
  p.run_until(60000 + 3 * 48000);
  // Beats 0 and 2 at 24000 frames a beat; beat 2.5 stays beat 2.5, then 48000 a beat:
  // beat 4 (the repetition) 1.5 beats later, beat 6 two beats after that. The
  // tempo change moves the mixer's clock to the same beat; nothing stands
  // still.
  expect_near_frames(p.onsets, {0, 48000, 60000 + 72000});
  EXPECT_EQ(p.mixer.tempo(), 60.0f);
}

TEST(SchedulerPlayback, MeterMarkersPlaceBars) {
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0)};
  doc.patterns = {pattern_of(0, 1, {{note_at(0, 1)}})};
  doc.playlist.clips = {clip_of(0, 3, 4), clip_of(0, 9, 4)};
  doc.playlist.time_sig_markers = {{0.0, {3, 4}}};
  Playback p(std::move(doc));
  p.run_until(kFramesPerPass);                // the reload reads the meter at the playhead
  p.rig.send(TransportCommand::seek_bar(1));  // 3/4: bar 1 is beat 3
  p.rig.send(TransportCommand::play());
  p.run_until(7 * 24000);
  expect_near_frames(p.onsets, {kFramesPerPass, kFramesPerPass + 6 * 24000});
  EXPECT_EQ(p.rig.plugin_transport->beats_per_bar(), 3u);
}

TEST(SchedulerPlayback, PluginInstrumentGetsItsBytesAndEachNoteEndsAtItsOwnEnd) {
  model::SequencerState doc;
  model::Instrument mpe = plugin_instrument(1, model::MicrotonalMidiMode::Mpe);
  mpe.tuning = model::Tuning::EqualDivisions{24, 0};
  model::Instrument mts = plugin_instrument(2, model::MicrotonalMidiMode::Mts);
  mts.tuning = model::Tuning::EqualDivisions{19, 0};
  doc.instruments = {mpe, mts};
  // Instrument 1: a note across the bar line (beats 3 .. 5), one past the
  // pattern's end (6 .. 8, cut from 6 .. 10); instrument 2: one short note.
  doc.patterns = {pattern_of(0, 1, {{note_at(3, 2, 1, 0.5f)}, {note_at(2, 4, 3)}}),
                  pattern_of(1, 2, {{note_at(1, 0.5f, 5)}})};
  doc.playlist.clips = {clip_of(0, 0, 0), clip_of(1, 0, 0)};
  Playback p(std::move(doc));
  auto log1 = std::make_shared<std::vector<SourceEvent>>();
  auto log2 = std::make_shared<std::vector<SourceEvent>>();
  p.mixer.set_plugin_instrument_processor(1, std::make_unique<RecordingSource>(log1));
  p.mixer.set_plugin_instrument_processor(2, std::make_unique<RecordingSource>(log2));
  p.rig.send(TransportCommand::play());
  p.run_until(10 * 24000);

  ASSERT_EQ(log1->size(), 4u);
  const auto& e = *log1;
  EXPECT_TRUE(e[0].on);
  EXPECT_NEAR(static_cast<long>(e[0].frame), 3 * 24000, kTolerance);
  EXPECT_FALSE(e[1].on);
  EXPECT_NEAR(static_cast<long>(e[1].frame), 5 * 24000, kTolerance);
  EXPECT_TRUE(e[2].on);
  EXPECT_NEAR(static_cast<long>(e[2].frame), 6 * 24000, kTolerance);
  EXPECT_FALSE(e[3].on);
  EXPECT_NEAR(static_cast<long>(e[3].frame), 8 * 24000, kTolerance);

  // MPE: member channels 2 and 3 (sent 1 and 2), ids 1 and 2, the bend and
  // key of the step in 24 divisions, and the scale tuning for the channel.
  const model::Tuning q = model::Tuning::EqualDivisions{24, 0};
  const model::MicrotonalMidiSettings s1 = doc_settings(model::MicrotonalMidiMode::Mpe);
  const model::MidiTranslation t1 = model::step_to_midi_translation(q, 1, s1, true, 2);
  EXPECT_EQ(e[0].bundle.channel, 1);
  EXPECT_EQ(e[0].bundle.note_id, 1u);
  EXPECT_EQ(e[0].bundle.key, t1.note);
  EXPECT_EQ(e[0].bundle.pitch_bend, t1.pitch_bend);
  EXPECT_EQ(e[0].bundle.pitch_bend, 8192 - 2048);  // key 61 bent a quarter tone down over ±200 cents
  EXPECT_EQ(e[0].bundle.velocity, 64);
  EXPECT_EQ(e[0].bundle.scale_tuning_message, t1.scale_tuning_message);
  EXPECT_EQ(e[1].bundle.channel, 1);
  EXPECT_EQ(e[1].bundle.note_id, 1u);
  EXPECT_EQ(e[1].bundle.key, t1.note);
  EXPECT_EQ(e[1].bundle.velocity, 0);
  EXPECT_EQ(e[2].bundle.channel, 2);
  EXPECT_EQ(e[2].bundle.note_id, 2u);

  // MTS: the note's single-note tuning message and the scale message.
  ASSERT_EQ(log2->size(), 2u);
  const model::Tuning n = model::Tuning::EqualDivisions{19, 0};
  const model::MidiTranslation t2 =
      model::step_to_midi_translation(n, 5, doc_settings(model::MicrotonalMidiMode::Mts), false, 0);
  const auto& on2 = (*log2)[0].bundle;
  ASSERT_TRUE(on2.note_tuning_message.has_value());
  EXPECT_EQ(on2.note_tuning_message, t2.note_tuning_message);
  EXPECT_EQ(on2.scale_tuning_message, t2.scale_tuning_message);
  EXPECT_EQ(on2.key, t2.note);
  EXPECT_EQ(on2.channel, 0);
  EXPECT_NEAR(static_cast<long>((*log2)[1].frame), 36000, kTolerance);
}

TEST(SchedulerPlayback, PatternAutomationMovesTheInstrumentVolume) {
  model::SequencerState doc;
  doc.instruments = {sample_instrument(1, 0)};
  doc.instruments[0].volume = 0.8f;
  model::Pattern pattern = pattern_of(0, 1, {{note_at(0, 1)}});
  pattern.automation.volume.points = {{0.0f, 0.0f}, {4.0f, 1.0f}};
  doc.patterns = {pattern};
  doc.playlist.clips = {clip_of(0, 0, 4)};
  Playback p(std::move(doc));
  p.rig.send(TransportCommand::play());
  p.run_until(24000);
  ASSERT_TRUE(p.mixer.instrument_channel(1).has_value());
  EXPECT_NEAR(p.mixer.instrument_channel(1)->volume, 0.8f * 0.25f, 0.01f);
  p.run_until(3 * 24000);
  EXPECT_NEAR(p.mixer.instrument_channel(1)->volume, 0.8f * 0.75f, 0.01f);
}

}  // namespace
}  // namespace quorindel::audio
