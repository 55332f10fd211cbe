// Render passes read back from WAV files: format, length and tail, where an
// impulse lands, the output stage, failures and cancellation, channel flags,
// and a render that matches the live mixer fed the same events.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <fmt/format.h>

#include "audio/mixer.hpp"
#include "platform/paths.hpp"
#include "render/note_events.hpp"
#include "render/detail/wav_writer.hpp"
#include "render/offline_renderer.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;
using quorindel::testing::TempDir;

// One instrument (id 7, sample 0: the impulse) playing one 4/4 bar at beat 0.
model::SequencerState impulse_doc(std::vector<model::SequencedNote> notes) {
  // The tempo stays at the model's default, and the frame numbers in these tests rest on it: one
  // beat is 24000 frames at 48000 Hz, so this one-bar pattern ends at frame 96000.
  model::SequencerState doc;
  auto inst = instrument(7, "Kick");
  inst.sample_id = 0;
  doc.instruments.push_back(inst);
  doc.patterns.push_back(pattern(1, 7, {bar_of(std::move(notes))}));
  doc.playlist.clips = {clip(1, 0.0f)};
  return doc;
}

// Binary mode keeps line endings as stored, so the result can be compared byte for byte. A file
// that cannot be opened yields an empty string rather than an error.
std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A frame counts when either channel differs from exact zero, and the frames come out in ascending
// order. Tests compare the whole list, so a stray non-zero sample anywhere in the render fails
// them.
std::vector<std::uint64_t> nonzero_frames(const WavData& w) {
  std::vector<std::uint64_t> out;
  for (std::size_t f = 0; f < w.frames(); ++f) {
    if (w.left(f) != 0 || w.right(f) != 0) out.push_back(f);
  }
  return out;
}

// [SECTION] length and output stage

TEST(RenderLength, TailTable) {
  auto reverb = [](float room, float mix) {
    return model::EffectModel{.kind = model::EffectKind::Reverb{.room_size = room, .mix = mix}};
  };
  auto delay = [](float ms, float mix) {
    return model::EffectModel{.kind = model::EffectKind::Delay{.delay_ms = ms, .mix = mix}};
  };
  struct Case {
    const char* name;
    float tail_seconds;
    model::EffectChain effects;
    bool muted;
    std::uint64_t tail;
  };
  // Tails are in frames at 48000 Hz. The minimum of 12000 is a quarter second. In the 1 s delay
  // row the result is 48000, not the 72000 that adding the 0.5 s user tail to the delay would
  // give. The reverb row shows that muting an instrument does not drop its effects from the tail.
  const std::vector<Case> cases{
      {"no tail, no effects: the minimum", 0.0f, {}, false, 12000},
      {"negative tail counts as 0", -5.0f, {}, false, 12000},
      {"user tail", 2.0f, {}, false, 96000},
      {"reverb on a muted instrument", 1.0f, {reverb(1.0f, 0.5f)}, true, 144000},
      {"delay mix 0.01 contributes nothing", 0.0f, {delay(1000.0f, 0.01f)}, false, 12000},
      {"delay 1 s", 0.5f, {delay(1000.0f, 0.5f)}, false, 48000},
      {"disabled reverb", 0.0f, {model::EffectModel{.kind = model::EffectKind::Reverb{}, .enabled = false}}, false, 12000},
  };
  for (const auto& c : cases) {
    auto doc = impulse_doc({note_at(0.0f)});
    // An empty bar still counts toward the length: two bars are 8 beats of 24000 frames, which
    // gives the 192000 expected below.
    doc.patterns[0].bars.push_back(bar_of({}));  // ends at beat 8
    doc.instruments[0].effects = c.effects;
    doc.instruments[0].is_muted = c.muted;
    auto len = render_length(doc, impulse_library(), c.tail_seconds);
    ASSERT_TRUE(len.ok()) << c.name;
    EXPECT_EQ(len->end_frames, 192000u) << c.name;
    EXPECT_EQ(len->tail_frames, c.tail) << c.name;
    EXPECT_EQ(len->total_frames, 192000u + c.tail) << c.name;
  }
}

// At 1 BPM a beat is 60 s of 48000 frames, or 2880000, and the pattern has 4 beats. Without the
// clamp a tempo of 0 would give no finite beat length. The bar holds no notes, so the end comes
// from the clip and not from the last note.
TEST(RenderLength, TempoIsClampedToOneBpm) {
  auto doc = impulse_doc({});
  doc.bpm = 0.0f;  // 1 BPM: one beat is 60 s
  auto len = render_length(doc, impulse_library(), 0.0f);
  ASSERT_TRUE(len.ok());
  EXPECT_EQ(len->end_frames, 4u * 2880000u);
}

TEST(OutputStage, SampleTable) {
  struct Case {
    float x;
    std::int16_t plain;
    std::int16_t limited;
  };
  // Scaling is by 32767 and cuts toward zero: 0.5 gives 16383.5, stored as 16383. The limited
  // values fit x / (1 + 1.5|x|): 1.0 becomes 0.4, or 13106; 4.0 becomes 4/7, or 18724; and large
  // inputs approach 2/3 of full scale. NaN must map to 0, because converting it to an integer is
  // undefined in C++.
  for (const Case& c : {Case{1.0f, 32767, 13106}, Case{-1.0f, -32767, -13106}, Case{0.5f, 16383, 9362},
                        Case{-0.5f, -16383, -9362}, Case{0.0f, 0, 0}, Case{4.0f, 32767, 18724},
                        Case{1000.0f, 32767, 21830}, Case{std::nanf(""), 0, 0}}) {
    EXPECT_EQ(output_sample(c.x, false), c.plain) << c.x;
    EXPECT_EQ(output_sample(c.x, true), c.limited) << c.x;
  }
}

// [SECTION] files

TEST(RenderMixdown, WritesTheHeaderLengthAndImpulseFrame) {
  TempDir dir;
  auto doc = impulse_doc({note_at(1.5f)});
  doc.patterns[0].bars.push_back(bar_of({}));
  const auto path = dir / "mix.wav";
  auto r = render_mixdown(doc, impulse_library(), path, std::nullopt, 2.0f, false, nullptr);
  ASSERT_TRUE(r.ok()) << r.error();
  const WavData w = read_wav(path);
  ASSERT_TRUE(w.opened);
  EXPECT_EQ(w.sample_rate, 48000);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // 8 beats are 192000 frames and the 2 s tail adds 96000.
  EXPECT_EQ(w.frames(), 288000u);
  // Beat 1.5 is frame 36000. Exactly one sounding frame means that the render neither shifts nor
  // smears the impulse.
  EXPECT_EQ(nonzero_frames(w), (std::vector<std::uint64_t>{36000}));
  EXPECT_EQ(w.left(36000), 32767);
  EXPECT_EQ(w.right(36000), 32767);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

// A name in any script: the file and its temporary twin beside it keep the
// name's letters (on Windows a name is wide text, never the ANSI code page).
TEST(RenderMixdown, FileAndItsTemporaryKeepTheNamesLetters) {
  TempDir dir;
  // The literal is split before the "e" because a hex escape takes in every hex digit that follows
  // it, so \x9F and "e" in one piece would be read as a single, too large escape.
  for (const char* name : {"mix.wav", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xE6\x9B\xB2.wav"}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    // The whole name, extension included, sits between the dot and the suffix: mix.wav is rendered
    // as .mix.wav.rendering.
    EXPECT_EQ(platform::path_text(detail::temporary_render_path(path).filename()), fmt::format(".{}.rendering", name));
    EXPECT_EQ(detail::temporary_render_path(path).parent_path(), dir.path());
    auto r = render_mixdown(impulse_doc({note_at(0.0f)}), impulse_library(), path, std::nullopt, 0.0f, false, nullptr);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(read_wav(path).opened);
    std::error_code ec;
    // With the finished file gone, anything still in the directory was left behind by the render.
    // The error code form does not throw; if the removal fails, the check on the next line reports
    // it.
    std::filesystem::remove(path, ec);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // nothing else written
  }
}

TEST(RenderMixdown, LimiterCurveInTheFile) {
  TempDir dir;
  auto doc = impulse_doc({note_at(0.0f)});
  // Sample 1 is the data handed to impulse_library below, while sample 0 stays the impulse. Its
  // five values play from frame 0 at one sample per frame, so frame f of the file holds value f.
  doc.instruments[0].sample_id = 1;
  const auto lib = impulse_library({1.0f, 0.5f, -1.0f, -0.5f, 2.0f});
  ASSERT_TRUE(render_mixdown(doc, lib, dir / "plain.wav", std::nullopt, 0.0f, false, nullptr).ok());
  ASSERT_TRUE(render_mixdown(doc, lib, dir / "limited.wav", std::nullopt, 0.0f, true, nullptr).ok());
  const WavData plain = read_wav(dir / "plain.wav");
  const WavData limited = read_wav(dir / "limited.wav");
  const std::vector<std::int16_t> want_plain{32767, 16383, -32767, -16383, 32767};
  // The mixer itself clamps to -1..1, so 2.0 reaches the output stage as 1.0.
  const std::vector<std::int16_t> want_limited{13106, 9362, -13106, -9362, 13106};
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_EQ(plain.left(f), want_plain[f]) << f;
    EXPECT_EQ(limited.left(f), want_limited[f]) << f;
    EXPECT_EQ(limited.right(f), want_limited[f]) << f;
  }
}

TEST(RenderMixdown, RefusalsCreateNoFile) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<model::PatternClip> clips;
    const char* error;
  };
  // A 4-beat pattern placed at beat -4 ends exactly at beat 0, which leaves nothing to render, so
  // it gets the same text as a playlist without clips. A start at 1.0e9 beats is about 5.0e8 s at
  // half a second per beat, far beyond the 86400 s of a day.
  const std::vector<Case> cases{
      {"no clips", {}, kEmptyPlaylistText},
      {"clips end at beat 0", {clip(1, -4.0f)}, kEmptyPlaylistText},
      {"beyond a day of audio", {clip(1, 1.0e9f)}, kTooLongText},
  };
  for (const auto& c : cases) {
    auto doc = impulse_doc({note_at(0.0f)});
    doc.playlist.clips = c.clips;
    auto r = render_mixdown(doc, impulse_library(), dir / "out.wav", std::nullopt, 0.0f, false, nullptr);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << c.name;
  }
  // The document is valid here, so the failure comes from the missing parent directory. The test
  // asks just for the file name in the message, not for its exact wording.
  auto doc = impulse_doc({note_at(0.0f)});
  auto r = render_mixdown(doc, impulse_library(), dir / "missing" / "out.wav", std::nullopt, 0.0f, false, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("out.wav"), std::string::npos) << r.error();
}

TEST(RenderMixdown, CancelLeavesThePreviousFileAndReportsTheStartOfItsPass) {
  TempDir dir;
  const auto path = dir.write("song.wav", "previous take");
  BounceProgress progress;
  // Cancelling before the call makes the outcome independent of timing: the render finds the
  // request already set.
  progress.cancel();
  // The pass index counts from 0, so RenderPass{1, 3} is the second of three and is labelled 2/3.
  // The bar spans three passes of 108000 frames, and a pass cancelled at its start leaves the done
  // count at 1 x 108000, where the first pass would have ended.
  auto r = render_mixdown(impulse_doc({note_at(0.0f)}), impulse_library(), path, std::nullopt, 0.0f, false,
                          &progress, RenderPass{1, 3});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Export cancelled");
  EXPECT_EQ(file_text(path), "previous take");
  // The one entry is the old song.wav, so the cancelled render leaves no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  const std::uint64_t total = 96000 + 12000;
  EXPECT_EQ(progress.total_frames.load(), 3 * total);
  EXPECT_EQ(progress.done_frames.load(), total);
  EXPECT_EQ(progress.status_label(), "Rendering stem 2/3");
}

TEST(RenderMixdown, ProgressEndsAtTheEndOfThePass) {
  TempDir dir;
  BounceProgress progress;
  // No RenderPass is given, so the default applies: the label is that of a mixdown, and the total
  // covers this render alone.
  ASSERT_TRUE(render_mixdown(impulse_doc({note_at(0.0f)}), impulse_library(), dir / "a.wav", std::nullopt, 0.0f,
                             false, &progress)
                  .ok());
  EXPECT_EQ(progress.status_label(), "Rendering mixdown");
  EXPECT_EQ(progress.done_frames.load(), progress.total_frames.load());
  EXPECT_FLOAT_EQ(progress.fraction(), 1.0f);
}

// [SECTION] channel flags and audio clips

TEST(RenderMixdown, FrozenMutedAndSoloFlags) {
  TempDir dir;
  auto doc = impulse_doc({note_at(1.0f)});
  auto frozen = instrument(8, "Frozen");
  frozen.sample_id = 0;
  frozen.is_frozen = true;
  doc.instruments.push_back(frozen);
  auto muted = instrument(9, "Muted");
  muted.sample_id = 0;
  muted.is_muted = true;
  doc.instruments.push_back(muted);
  doc.instruments[0].is_solo = true;  // ignored by a render
  // Every pattern has its note at a different beat, so a sounding frame tells which one played:
  // 12000 is the pattern without an instrument, 24000 is instrument 7, 48000 is 8 and 72000 is 9.
  doc.patterns.push_back(pattern(2, 8, {bar_of({note_at(2.0f)})}));
  doc.patterns.push_back(pattern(3, 9, {bar_of({note_at(3.0f)})}));
  doc.patterns.push_back(pattern(4, std::nullopt, {bar_of({note_at(0.5f)})}));  // no instrument
  doc.playlist.clips = {clip(1, 0.0f), clip(2, 0.0f), clip(3, 0.0f), clip(4, 0.0f)};
  const auto lib = impulse_library();
  struct Case {
    const char* name;
    std::optional<std::uint64_t> solo;
    std::vector<std::uint64_t> frames;
  };
  // The mixdown keeps the pattern without an instrument although instrument 7 has its solo flag
  // set. A render of one instrument drops that pattern, and it lets a frozen instrument sound but
  // not a muted one.
  const std::vector<Case> cases{
      {"mixdown: frozen and muted instruments silent", std::nullopt, {12000, 24000}},
      {"frozen instrument on its own", 8, {48000}},
      {"muted instrument on its own stays silent", 9, {}},
      {"solo 7", 7, {24000}},
  };
  for (const auto& c : cases) {
    const auto path = dir / "out.wav";
    ASSERT_TRUE(render_mixdown(doc, lib, path, c.solo, 0.0f, false, nullptr).ok()) << c.name;
    EXPECT_EQ(nonzero_frames(read_wav(path)), c.frames) << c.name;
  }
}

TEST(RenderMixdown, AudioClipsOnlyInTheFullMixdownAndBeforeTheMaster) {
  TempDir dir;
  // The pattern has no notes, so any sound in either file must come from the audio clip.
  auto doc = impulse_doc({});
  model::AudioPlaylistClip audio;
  audio.sample_id = 1;
  audio.start_beat = 2.0f;
  doc.playlist.audio_clips = {audio};
  doc.master_volume = 0.5f;
  const auto lib = impulse_library(std::vector<float>(24000, 0.5f));  // half a second: one beat
  ASSERT_TRUE(render_mixdown(doc, lib, dir / "mix.wav", std::nullopt, 0.0f, false, nullptr).ok());
  ASSERT_TRUE(render_mixdown(doc, lib, dir / "stem.wav", 7, 0.0f, false, nullptr).ok());
  const WavData mix = read_wav(dir / "mix.wav");
  const auto frames = nonzero_frames(mix);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), 48000u);
  // Frame 50000 lies inside the clip, which runs from 48000 to 72000. The sample value 0.5 times
  // the master volume 0.5 gives 0.25.
  EXPECT_EQ(mix.left(50000), output_sample(0.25f, false));  // through the master volume, as live
  EXPECT_TRUE(nonzero_frames(read_wav(dir / "stem.wav")).empty());
}

TEST(RenderMixdown, SamplesAtAnotherRateKeepTheirPitchAndLength) {
  // Half a second of a 100 Hz tone recorded at 44100 Hz, as a note at beat 0
  // and as an audio clip at beat 4: each lasts 24000 frames of the 48000 Hz
  // render and holds 25 cycles in its first quarter second.
  std::vector<float> tone(22050);
  for (std::size_t k = 0; k < tone.size(); ++k) {
    tone[k] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(k) / 44100.0));
  }
  audio::SampleLibrary lib;
  // The tone is the first sample added and so gets id 0, the one that both the note and the audio
  // clip use.
  lib.add(model::Sample::from_mono("tone", std::move(tone), 44100));
  TempDir dir;
  auto doc = impulse_doc({note_at(0.0f)});
  model::AudioPlaylistClip audio;
  audio.sample_id = 0;
  audio.start_beat = 4.0f;
  doc.playlist.audio_clips = {audio};
  ASSERT_TRUE(render_mixdown(doc, lib, dir / "mix.wav", std::nullopt, 0.0f, false, nullptr).ok());
  const WavData w = read_wav(dir / "mix.wav");
  ASSERT_GE(w.frames(), 120000u);  // the clip ends at beat 5

  for (const std::size_t start : {std::size_t{0}, std::size_t{96000}}) {
    SCOPED_TRACE(start);
    std::size_t last = start;
    int crossings = 0;
    // The window runs 100 frames past the expected end so that a sound that lasts too long is
    // noticed. The test f > start comes first because f - 1 would wrap around at frame 0.
    for (std::size_t f = start; f < start + 24000 + 100 && f < w.frames(); ++f) {
      if (w.left(f) != 0) last = f;
      if (f > start && f < start + 12000 && w.left(f - 1) < 0 && w.left(f) >= 0) ++crossings;
    }
    // Played without rate conversion the tone would last 22050 frames and rise through zero about
    // 27 times in the quarter second, so both tolerances are tight enough to catch that. The
    // crossing count allows one either way because a cycle can begin right at the window's edge.
    EXPECT_NEAR(static_cast<double>(last - start), 24000.0, 2.0);
    EXPECT_NEAR(crossings, 25, 1);
  }
}

// [SECTION] plug-in instruments

TEST(RenderMixdown, PluginInstrumentGetsItsNotesAtTheirFrames) {
  TempDir dir;
  // The first note runs from beat 1 to 1.5, frames 24000 to 36000. The second starts at beat 2 and
  // is 4 beats long, but the pattern ends at beat 4, so its release is expected at frame 96000
  // instead of 144000.
  auto doc = impulse_doc({note_at(1.0f, 0, 0.5f), note_at(2.0f, 3, 4.0f)});
  make_plugin_instrument(doc, doc.instruments[0], model::MicrotonalMidiMode::Mpe);
  RecordingPlugins plugins(0.25f);
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "p.wav", std::nullopt, 0.0f, false, nullptr, {}, plugins)
                  .ok());
  const auto record = plugins.record(7);
  // The events are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(record->events.size(), 4u);
  EXPECT_EQ(record->events[0].frame, 24000u);
  EXPECT_FALSE(record->events[0].release);
  EXPECT_EQ(record->events[0].bundle.note_id, 1u);
  EXPECT_EQ(record->events[0].bundle.channel, 1);
  EXPECT_EQ(record->events[1].frame, 36000u);
  EXPECT_TRUE(record->events[1].release);
  EXPECT_EQ(record->events[2].frame, 48000u);
  EXPECT_EQ(record->events[2].bundle.note_id, 2u);
  EXPECT_EQ(record->events[3].frame, 96000u);  // at the pattern's end
  EXPECT_TRUE(record->events[3].release);
  EXPECT_EQ(record->events[3].bundle.channel, 2);
  // Frame 10 comes long before the first note at 24000, so the plug-in's constant 0.25 reaches the
  // file from the start and not just while notes are held.
  EXPECT_EQ(read_wav(dir / "p.wav").left(10), output_sample(0.25f, false));
}

// [SECTION] automation

TEST(RenderMixdown, PlaylistAndPatternLanesShapeTheLevel) {
  TempDir dir;
  auto doc = impulse_doc({note_at(1.0f), note_at(3.0f)});
  // The pattern's effect lane needs a Gain slot to drive. At gain 1.0 the slot leaves the level
  // unchanged in the cases without that lane.
  doc.instruments[0].effects = {model::EffectModel{.kind = model::EffectKind::Gain{.gain = 1.0f}}};
  doc.patterns[0].bars.push_back(bar_of({note_at(1.0f), note_at(3.0f)}));
  const auto lib = impulse_library();
  struct Case {
    const char* name;
    model::AutomationLane playlist_volume;  // instrument 7's volume over arrangement beats
    model::AutomationLane pattern_fx;       // the Gain slot: gain x 2v over pattern beats
    std::vector<std::int16_t> levels;       // at beats 1, 3, 5, 7
  };
  // In the last row a lane value of 0.25 gives gain 0.5, or 16383, and 0.125 gives 0.25, or 8191.
  // The drop lies between beats 3 and 3.01, just after the second note, so beat 3 still plays at
  // the higher level.
  const std::vector<Case> cases{
      {"no lanes", {}, {}, {32767, 32767, 32767, 32767}},
      // Lanes are read every 256 frames: the note at frame 24000 plays with the
      // value of frame 23808 (beat 0.992, volume 0.124 -> 4063).
      {"instrument volume from the playlist", {{{0.0f, 0.0f}, {8.0f, 1.0f}}}, {}, {4063, 12276, 20446, 28660}},
      {"gain driven by the pattern", {}, {{{0.0f, 0.25f}, {3.0f, 0.25f}, {3.01f, 0.125f}}}, {16383, 16383, 8191, 8191}},
  };
  for (const auto& c : cases) {
    model::AutomationLaneBinding lane;
    lane.target = model::AutomationTarget::InstrumentVolume{7};
    lane.lane = c.playlist_volume;
    // The document is shared by the cases, so both lanes are replaced on each pass. The first case
    // still binds a lane with no points, which must leave the volume as it is.
    doc.playlist.automation.lanes = {lane};
    doc.patterns[0].automation.fx_param = c.pattern_fx;
    ASSERT_TRUE(render_mixdown(doc, lib, dir / "a.wav", std::nullopt, 0.0f, false, nullptr).ok()) << c.name;
    const WavData w = read_wav(dir / "a.wav");
    std::vector<std::int16_t> levels;
    for (std::size_t beat : {1u, 3u, 5u, 7u}) levels.push_back(w.left(beat * 24000));
    EXPECT_EQ(levels, c.levels) << c.name;
  }
}

// [SECTION] a render matches the live mixer

TEST(RenderMixdown, AutomatedRetunedArrangementMatchesTheLiveMixer) {
  TempDir dir;
  // The sample must outlast the render: at rate 1.414 it lasts about 141000 frames, so the note at
  // frame 96000 still sounds at the end, frame 204000.
  std::vector<float> ramp(200000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 1000) / 1000.0f;
  const auto lib = impulse_library(ramp);

  model::SequencerState doc;
  auto inst = instrument(7, "Lead");
  inst.sample_id = 1;
  inst.effects = {model::EffectModel{.kind = model::EffectKind::Gain{.gain = 0.8f}}};
  doc.instruments.push_back(inst);
  auto p = pattern(1, 7, {bar_of({note_at(0.0f, 12)}), bar_of({note_at(0.0f, 12)})});
  // Step 12 is a full octave in 12 divisions, ratio 2, but half an octave in 24, ratio 2^(12/24) =
  // 1.414. The same note in both bars therefore shows whether the tuning of its own bar is used.
  p.bars[1].tuning = model::Tuning{model::Tuning::EqualDivisions{24, 0}};
  p.automation.volume.points = {{0.0f, 0.25f}, {8.0f, 1.0f}};
  doc.patterns.push_back(p);
  doc.playlist.clips = {clip(1, 0.0f)};
  model::AutomationLaneBinding master;
  master.target = model::AutomationTarget::MasterVolume{};
  master.lane.points = {{0.0f, 1.0f}, {8.0f, 0.5f}};
  doc.playlist.automation.lanes = {master};

  const auto path = dir / "auto.wav";
  ASSERT_TRUE(render_mixdown(doc, lib, path, std::nullopt, 0.0f, false, nullptr).ok());
  const WavData rendered = read_wav(path);
  ASSERT_EQ(rendered.frames(), 192000u + 12000u);

  // The live mixer, configured as the engine does and fed by hand: notes at
  // beats 0 and 4 with the ratios of step 12 in 12 and in 24 divisions;
  // automation every 256 frames.
  audio::Mixer live(48000);
  live.set_instrument_effects(7, inst.effects, inst.tuning);
  live.set_bus_routing(7, std::nullopt);
  live.apply_transport_sync(0, 1, 120.0f, true);
  std::vector<float> buffer(2 * 256);
  std::size_t mismatches = 0;
  // Volumes are set before the triggers and the block is processed last, so a new voice starts
  // with its block's automation. The equality tests on f work because both notes fall on block
  // starts: 96000 is 375 x 256. A note off that grid would not be triggered.
  for (std::uint64_t f = 0; f < rendered.frames(); f += 256) {
    const double beat = static_cast<double>(f) / 24000.0;
    const float volume = p.automation.apply_volume(1.0f, static_cast<float>(beat));
    live.set_instrument_channel(7, {volume, 0.0f, 0.0f, 0.0f, false, false});
    live.set_master_volume(doc.playlist.automation.master_volume_at(static_cast<float>(beat), 1.0f));
    if (f == 0) live.trigger(1, 1.0f, 0.0f, 2.0f, 0.0f, audio::VoiceRoute::Instrument{7});
    if (f == 96000) live.trigger(1, 1.0f, 0.0f, std::sqrt(2.0f), 0.0f, audio::VoiceRoute::Instrument{7});
    // 204000 is not a multiple of 256, so the last block has just 224 frames.
    const std::size_t n = std::min<std::size_t>(256, rendered.frames() - f);
    live.process_block(lib.samples(), std::span<float>(buffer).first(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
      // Both sides are compared as 16-bit values from the same output stage, so no tolerance is
      // needed. Counting mismatches gives one failure instead of one for every sample.
      if (output_sample(buffer[2 * i], false) != rendered.left(f + i)) ++mismatches;
      if (output_sample(buffer[2 * i + 1], false) != rendered.right(f + i)) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // Two silent renders would also match, so this checks that the second note is heard.
  EXPECT_NE(rendered.left(96000 + 100), 0);
}

}  // namespace
}  // namespace quorindel::render
