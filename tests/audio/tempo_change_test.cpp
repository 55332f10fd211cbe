// A tempo change while playing, made as the program's controls make it (the
// BPM field and TAP push the tempo reload; undo, redo and a project load push
// ReloadAll; the tempo command too), through the real scheduler and device
// callback in 512-frame buffers: the musical position stays where it was and
// every later note and the audio clip beside them land on their frames at the
// new tempo, with nothing late, doubled or missing.
//
// The notes are sixteenth clicks panned hard left; the audio clip is a slow
// ramp at gain 0.1 on both sides, so the right channel tells which source
// frame, hence which beat, the mixer plays at every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "audio/engine_rig.hpp"
#include "audio/scheduler_rig.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;

constexpr std::uint32_t kBuffer = 512;
constexpr float kClipGain = 0.1f;

// Sample 0: the click; sample 1: 8 s of a ramp, 0.25 + k / 2^20 at frame k.
SampleLibrary click_and_ramp() {
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("click", std::vector<float>(100, 0.5f), 48000));
  std::vector<float> ramp(48000 * 8);
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = 0.25f + static_cast<float>(k) / 1048576.0f;
  lib.add(model::Sample::from_mono("ramp", std::move(ramp), 48000));
  return lib;
}

// Sixteenths on a sample instrument: one bar looped by a repeating clip, or
// four bars played once; the ramp as an audio clip from beat 0.
model::SequencerState sixteenths_doc(bool repeating) {
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.instruments = {sample_instrument(1, 0)};
  doc.instruments[0].pan = -1.0f;
  std::vector<model::SequencedNote> bar;
  for (int k = 0; k < 16; ++k) bar.push_back(note_at(0.25f * static_cast<float>(k), 0.1f));
  doc.patterns = {repeating ? pattern_of(0, 1, {bar}) : pattern_of(0, 1, {bar, bar, bar, bar})};
  doc.playlist.clips = {repeating ? clip_of(0, 0, 4, true) : clip_of(0, 0, 0)};
  model::AudioPlaylistClip ramp;
  ramp.sample_id = 1;
  ramp.volume = kClipGain;
  doc.playlist.audio_clips = {ramp};
  return doc;
}

double frames_per_beat(float bpm) { return 48000.0 / (static_cast<double>(bpm) / 60.0); }

// Where the clicks start: the left channel rises above the clip on the right.
std::vector<std::size_t> click_onsets(const EngineRig& engine) {
  std::vector<std::size_t> out;
  bool above = false;
  for (std::size_t f = 0; f < engine.left.size(); ++f) {
    const bool now = engine.left[f] - engine.right[f] >= 0.25f;
    if (now && !above) out.push_back(f);
    above = now;
  }
  return out;
}

// The beat the mixer plays at frame f, read from the ramp at tempo `bpm`.
double clip_beat_at(const EngineRig& engine, std::size_t f, float bpm) {
  const double source_frame = (static_cast<double>(engine.right[f]) / kClipGain - 0.25) * 1048576.0;
  return source_frame / frames_per_beat(bpm);
}

struct TempoCase {
  const char* name;
  float to;
  bool repeating;
  TransportCommand how;  // what the control pushes, after the document's tempo is set
};

TEST(TempoChangeWhilePlaying, KeepsTheBeatAndPutsEveryLaterNoteAndTheAudioClipOnTheirFrames) {
  const TransportCommand field = TransportCommand::reload(ReloadScope::kTempoAndMeter);
  const TransportCommand undo = TransportCommand::reload_all();
  const TempoCase cases[] = {
      {"+1 BPM from the field, looping clip", 121.0f, true, field},
      {"-1 BPM from the field, looping clip", 119.0f, true, field},
      {"+20 BPM from the field, looping clip", 140.0f, true, field},
      {"+1 BPM from the field, clip played once", 121.0f, false, field},
      {"-1 BPM from the field, clip played once", 119.0f, false, field},
      {"+20 BPM from the field, clip played once", 140.0f, false, field},
      {"-1 BPM by undo, looping clip", 119.0f, true, undo},
      {"+20 BPM by undo, clip played once", 140.0f, false, undo},
      {"-1 BPM by the tempo command, looping clip", 119.0f, true, TransportCommand::set_tempo(119.0f)},
  };
  for (const TempoCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig engine(sixteenths_doc(c.repeating), click_and_ramp());
    engine.play(kBuffer);
    // To beat 3.8 or so, just before the looping clip's wrap (its look-ahead
    // already past it).
    engine.run(kBuffer, 178);
    const std::size_t change_frame = engine.left.size();
    engine.rig.edit([&](model::SequencerState& d) { d.bpm = c.to; });
    engine.rig.send(c.how);
    engine.run(kBuffer, 190);

    EXPECT_EQ(engine.state->late_events(), 0u);
    // The musical position goes on from where it was: the clip's beat moves
    // on by one frame at the old tempo into the first frame at the new one.
    const double before = clip_beat_at(engine, change_frame - 1, 120.0f);
    EXPECT_NEAR(clip_beat_at(engine, change_frame, c.to) - before, 1.0 / frames_per_beat(120.0f),
                2.0 / frames_per_beat(120.0f))
        << "at beat " << before;
    const std::vector<std::size_t> onsets = click_onsets(engine);
    ASSERT_GT(onsets.size(), 30u);
    const double old_sixteenth = frames_per_beat(120.0f) / 4.0;
    const double new_sixteenth = frames_per_beat(c.to) / 4.0;
    std::size_t transitional = 0;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
      const bool after = onsets[i] >= change_frame;
      const float bpm = after ? c.to : 120.0f;
      // Each click sounds on the sixteenth the audio clip plays there, and
      // the next click on the next sixteenth.
      const double beat = clip_beat_at(engine, onsets[i], bpm);
      const double beat_frames = frames_per_beat(bpm);
      EXPECT_NEAR(beat * 4.0, std::round(beat * 4.0), 4.0 * 2.0 / beat_frames) << "click " << i << " at beat " << beat;
      if (i > 0) {
        const double previous = clip_beat_at(engine, onsets[i - 1], onsets[i - 1] >= change_frame ? c.to : 120.0f);
        EXPECT_NEAR(beat - previous, 0.25, 0.01) << "click " << i;
        const auto interval = static_cast<double>(onsets[i] - onsets[i - 1]);
        EXPECT_GE(interval, new_sixteenth / 2.0) << "click " << i;
        const bool on_old = std::fabs(interval - old_sixteenth) <= 2.0 && onsets[i] < change_frame + kBuffer;
        if (!on_old && std::fabs(interval - new_sixteenth) > 2.0) ++transitional;
        if (onsets[i - 1] >= change_frame) {
          EXPECT_NEAR(interval, new_sixteenth, 2.0) << "click " << i;
        }
      }
    }
    EXPECT_LE(transitional, 1u);
  }
}

}  // namespace
}  // namespace quorindel::audio
