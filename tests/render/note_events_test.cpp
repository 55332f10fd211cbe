// Arrangement end and the offline note events: timing, order, loops, clip
// lengths, plug-in releases, MPE numbering and block-wise production.

#include <gtest/gtest.h>

#include <cmath>

#include "render/arrangement_end.hpp"
#include "render/note_events.hpp"
#include "render_fixture.hpp"

namespace quorindel::render {
namespace {

using namespace testing;
// Checks how a sequencer document becomes a time-ordered list of note starts and releases, and at
// which beat its playlist ends. Small in-memory documents go through playlist_end_beat,
// build_note_events or NoteEventStream, and the results are compared with beats or frames worked
// out by hand. one_pattern_doc builds a document around a sample instrument; plugin_doc turns that
// instrument into a plug-in one, whose notes also get releases. start_frames and timeline reduce
// the hits to what a table can state. The tests share no mutable state, but their literal frames
// depend on this tempo.
constexpr double kSpb120 = 24000.0;  // 120 BPM at 48000 Hz

// [SECTION] arrangement end

TEST(PlaylistEndBeat, ClipsTable) {
  // Both bars are empty, so the ends expected below come from the bar lengths, 2 x 4 = 8 beats,
  // and not from notes.
  model::Pattern two_bars = pattern(1, std::nullopt, {bar_of({}), bar_of({})});
  std::vector<model::Sample> lib{model::Sample::from_mono("two seconds", std::vector<float>(96000, 0.0f), 48000)};
  model::AudioPlaylistClip missing;
  missing.sample_id = 5;
  model::AudioPlaylistClip missing_trim = missing;
  // Taking 3.9 off the 4 beats expected without a trim would leave 0.1, yet the table expects
  // 0.25: the remaining length has a lower bound.
  missing_trim.trim_offset_beats = 3.9f;
  model::AudioPlaylistClip two_seconds;
  two_seconds.sample_id = 0;
  // 96000 frames at 48000 Hz last 2 s, or 4 beats at 120 BPM. The clip asks for 10 beats, so the
  // end at 4 shows that the audio running out decides.
  two_seconds.length_beats = 10.0f;
  model::AudioPlaylistClip nan_start = two_seconds;
  // The case using this clip also holds a pattern clip ending at 10, so the NaN must neither
  // replace that end nor spread into it.
  nan_start.start_beat = std::nanf("");
  struct Case {
    const char* name;
    std::vector<model::PatternClip> clips;
    std::vector<model::AudioPlaylistClip> audio;
    double end;
  };
  // Played once, the pattern ends at 2 + 8 = 10. Repeating, it ends at 2 + 4 x 8 = 34, and the
  // clip length of 3 does not shorten that. The clip of the absent pattern 9 ends at 2 rather than
  // 1.5, so its half beat counts as a whole one.
  const std::vector<Case> cases{
      {"empty", {}, {}, 0.0},
      {"two 4/4 bars at 2", {clip(1, 2.0f)}, {}, 10.0},
      {"repeating: four lengths", {clip(1, 2.0f, 3.0f, true)}, {}, 34.0},
      {"missing pattern, length 0.5", {clip(9, 1.0f, 0.5f)}, {}, 2.0},
      {"audio, missing sample", {}, {missing}, 4.0},
      {"audio, missing sample, trim 3.9", {}, {missing_trim}, 0.25},
      {"2 s sample, length 10", {}, {two_seconds}, 4.0},
      {"NaN start ignored", {clip(1, 2.0f)}, {nan_start}, 10.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(playlist_end_beat(c.clips, std::vector{two_bars}, c.audio, lib, 120.0f), c.end, 1e-6) << c.name;
  }
}

// [SECTION] timing and order

model::SequencerState one_pattern_doc(std::vector<model::PatternBar> bars, std::vector<model::PatternClip> clips,
                                      bool with_instrument = true) {
  model::SequencerState doc;
  if (with_instrument) doc.instruments.push_back(instrument(7));
  // The pattern's id is fixed at 1, so clips passed in must name 1 to find it.
  doc.patterns.push_back(pattern(1, with_instrument ? std::optional<std::uint64_t>(7) : std::nullopt, std::move(bars)));
  doc.playlist.clips = std::move(clips);
  return doc;
}

// Keeps the order of the hit list instead of sorting, so comparing the result also checks the
// order of the starts.
std::vector<std::uint64_t> start_frames(const std::vector<ScheduledHit>& hits) {
  std::vector<std::uint64_t> out;
  for (const auto& h : hits) {
    if (!h.release) out.push_back(h.frame);
  }
  return out;
}

TEST(NoteEvents, FrameOfANoteAndTheTotalLimit) {
  auto n = note_at(0.5f);
  // 960 ticks are half a beat at 1920 ticks a beat. The note therefore falls on beat 1 (clip) + 4
  // (first bar) + 0.5 + 0.5 = 6, and 6 x 24000 = 144000.
  n.start_offset_ticks = 960.0;
  auto doc = one_pattern_doc({bar_of({}), bar_of({n})}, {clip(1, 1.0f)});
  auto hits = build_note_events(doc, kSpb120, 1'000'000);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].frame, 144000u);
  EXPECT_EQ(hits[0].instrument_id, 7u);
  EXPECT_FALSE(hits[0].plugin_instrument);
  EXPECT_TRUE(build_note_events(doc, kSpb120, 144000).empty());  // frame == total: no event
  EXPECT_EQ(build_note_events(doc, kSpb120, 144001).size(), 1u);
}

TEST(NoteEvents, EqualFramesKeepClipBarAndNoteOrder) {
  model::SequencerState doc;
  doc.patterns.push_back(pattern(1, std::nullopt, {bar_of({note_at(0.0f, 1), note_at(0.0f, 2)})}));
  doc.patterns.push_back(pattern(2, std::nullopt, {bar_of({note_at(2.0f, 3)}), bar_of({note_at(0.0f, 4)})}));
  // The clip at beat 6 is listed before the one at beat 4, so playlist order and time order
  // differ. Time wins between frames; list order only breaks ties.
  doc.playlist.clips = {clip(2, 0.0f), clip(1, 6.0f), clip(1, 4.0f)};
  // Frame 96000 (beat 4): clip 0 bar 1 note 4, then clip 2's notes 1 and 2.
  std::vector<int> steps;
  for (const auto& h : build_note_events(doc, kSpb120, 1'000'000)) steps.push_back(h.note.note);
  EXPECT_EQ(steps, (std::vector<int>{3, 4, 1, 2, 1, 2}));
}

TEST(NoteEvents, NotesOutsideTheirBarNeverPlay) {
  // The bar covers beats 0 up to 4. The notes at 4.5 and -0.5 are dropped rather than moved into a
  // neighbouring bar, which leaves 3.5 x 24000 = 84000.
  auto doc = one_pattern_doc({bar_of({note_at(4.5f), note_at(-0.5f), note_at(3.5f)})}, {clip(1, 0.0f)});
  EXPECT_EQ(start_frames(build_note_events(doc, kSpb120, 1'000'000)), (std::vector<std::uint64_t>{84000}));
}

TEST(NoteEvents, BarTuningTravelsWithTheNote) {
  auto doc = one_pattern_doc({bar_of({note_at(0.0f, 1)}), bar_of({note_at(0.0f, 1)})}, {clip(1, 0.0f)});
  // Bar 0 has no tuning of its own and falls back to the instrument's 19 divisions, while bar 1
  // overrides it with 24.
  doc.instruments[0].tuning = model::Tuning{model::Tuning::EqualDivisions{19, 0}};
  doc.patterns[0].bars[1].tuning = model::Tuning{model::Tuning::EqualDivisions{24, 0}};
  auto hits = build_note_events(doc, kSpb120, 1'000'000);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].tuning, model::Tuning(model::Tuning::EqualDivisions{19, 0}));
  EXPECT_EQ(hits[1].tuning, model::Tuning(model::Tuning::EqualDivisions{24, 0}));
}

// [SECTION] loops and clip lengths

TEST(NoteEvents, LoopsAndClipLengthsTable) {
  struct Case {
    const char* name;
    std::vector<model::PatternBar> bars;
    model::PatternClip clip;
    std::vector<double> beats;  // start beats expected
  };
  // A repeating clip with a length spans four pattern lengths and wraps at its own length. With
  // 8-beat patterns the span is 32, so a loop of 4 starts eight times. With a 4-beat pattern at
  // beat 2 the span ends at 18, so a loop of 6 starts at 2, 8 and 14, and 20 is too late.
  const std::vector<Case> cases{
      {"loop of 4 over two bars: bar 1 never plays",
       {bar_of({note_at(0.0f)}), bar_of({note_at(1.0f)})},
       clip(1, 0.0f, 4.0f, true),
       {0, 4, 8, 12, 16, 20, 24, 28}},
      {"loop of 6 over one bar, inside four pattern lengths",
       {bar_of({note_at(0.0f)})},
       clip(1, 2.0f, 6.0f, true),
       {2, 8, 14}},
      {"repeat without a length plays once", {bar_of({note_at(1.0f)})}, clip(1, 0.0f, 0.0f, true), {1}},
      {"non-repeating clip stops at its length",
       {bar_of({note_at(0.0f), note_at(1.0f), note_at(3.0f)})},
       clip(1, 0.0f, 2.0f),
       {0, 1}},
      {"non-repeating clip without a length plays its pattern",
       {bar_of({note_at(0.0f)}), bar_of({note_at(3.0f)})},
       clip(1, 8.0f, 0.0f),
       {8, 15}},
  };
  for (const auto& c : cases) {
    auto doc = one_pattern_doc(c.bars, {c.clip});
    std::vector<std::uint64_t> expected;
    // Expected frames use the renderer's own beat conversion, so this table tests which beats play
    // and not how they are rounded.
    for (double b : c.beats) expected.push_back(beat_to_frame(b, kSpb120));
    EXPECT_EQ(start_frames(build_note_events(doc, kSpb120, 10'000'000)), expected) << c.name;
  }
}

// [SECTION] plug-in notes

model::SequencerState plugin_doc(std::vector<model::PatternBar> bars, model::PatternClip c,
                                 model::MicrotonalMidiMode mode = model::MicrotonalMidiMode::PitchBend) {
  auto doc = one_pattern_doc(std::move(bars), {c});
  // Passing an element of the document along with the document is fine here, because the helper
  // grows only the descriptor list and the instrument reference stays valid.
  make_plugin_instrument(doc, doc.instruments[0], mode);
  return doc;
}

// (frame, release) pairs in list order, in beats.
std::vector<std::pair<double, bool>> timeline(const std::vector<ScheduledHit>& hits) {
  std::vector<std::pair<double, bool>> out;
  // The beats used in the release table are multiples of a half, 12000 frames, so this division is
  // exact and the pairs can be compared with ==.
  for (const auto& h : hits) out.emplace_back(static_cast<double>(h.frame) / kSpb120, h.release);
  return out;
}

TEST(NoteEvents, PluginReleasesTable) {
  using T = std::vector<std::pair<double, bool>>;
  struct Case {
    const char* name;
    std::vector<model::PatternBar> bars;
    model::PatternClip clip;
    T expected;
  };
  // A release comes at the note's end or at the first limit before it: 3 + 2 = 5 passes the bar
  // line, 7 + 4 is cut to the pattern end at 8, and 1 + 3 to the clip length of 2. On a shared
  // frame, the release of an earlier note precedes a new start, or it could silence the new note;
  // a note's own release still follows its start.
  const std::vector<Case> cases{
      {"negative duration: released at its start, after it", {bar_of({note_at(1.0f, 0, -1.0f)})}, clip(1, 0.0f),
       T{{1, false}, {1, true}}},
      {"across the bar line", {bar_of({note_at(3.0f, 0, 2.0f)}), bar_of({})}, clip(1, 0.0f),
       T{{3, false}, {5, true}}},
      {"at the pattern end", {bar_of({}), bar_of({note_at(3.0f, 0, 4.0f)})}, clip(1, 0.0f), T{{7, false}, {8, true}}},
      {"at the clip's length", {bar_of({note_at(1.0f, 0, 3.0f)})}, clip(1, 0.0f, 2.0f), T{{1, false}, {2, true}}},
      {"at the loop's wrap, before the next start",
       {bar_of({note_at(0.0f, 0, 0.5f), note_at(3.0f, 0, 3.0f)})},
       clip(1, 0.0f, 4.0f, true),
       T{{0, false}, {0.5, true}, {3, false}, {4, true}, {4, false}, {4.5, true}, {7, false}, {8, true},
         {8, false}, {8.5, true}, {11, false}, {12, true}, {12, false}, {12.5, true}, {15, false}, {16, true}}},
  };
  for (const auto& c : cases) {
    auto doc = plugin_doc(c.bars, c.clip);
    EXPECT_EQ(timeline(build_note_events(doc, kSpb120, 10'000'000)), c.expected) << c.name;
  }
}

TEST(NoteEvents, MpeChannelsRotateAndIdsCountFromOne) {
  std::vector<model::SequencedNote> notes;
  // Notes lasting 0.1 beat at a spacing of 0.2 do not overlap, so starts and releases alternate.
  // The last begins at 3.6, still inside the bar.
  for (int i = 0; i < 19; ++i) notes.push_back(note_at(0.2f * static_cast<float>(i), 0, 0.1f));
  auto doc = plugin_doc({bar_of(notes)}, clip(1, 0.0f), model::MicrotonalMidiMode::Mpe);
  std::vector<int> channels;
  std::vector<int> bundle_channels;
  std::vector<std::uint32_t> ids;
  for (const auto& h : build_note_events(doc, kSpb120, 1'000'000)) {
    const auto bundle = plugin_bundle_for(h);
    if (h.release) {
      EXPECT_EQ(h.note_id, ids.back());  // each release follows its own start here
      EXPECT_EQ(bundle.velocity, 0);
      continue;
    }
    channels.push_back(*h.mpe_channel);
    bundle_channels.push_back(bundle.channel);
    ids.push_back(h.note_id);
  }
  std::vector<int> expected_channels;
  std::vector<std::uint32_t> expected_ids;
  for (int i = 0; i < 19; ++i) {
    // Member channels run from 2 to 16 and then wrap: note 14 gets 16, note 15 gets 2 again and
    // note 18 gets 5.
    expected_channels.push_back(2 + i % 15);
    expected_ids.push_back(static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(channels, expected_channels);
  EXPECT_EQ(ids, expected_ids);
  // The bundle counts channels from 0 while the hit counts from 1, so 2, 16 and 5 become 1, 15 and
  // 4.
  EXPECT_EQ(bundle_channels.front(), 1);
  EXPECT_EQ(bundle_channels[14], 15);
  EXPECT_EQ(bundle_channels.back(), 4);
}

TEST(NoteEvents, PluginVelocityAndModeOutsideMpe) {
  auto doc = plugin_doc({bar_of({note_at(0.0f, 0, 1.0f, 0, 0.0f), note_at(1.0f, 0, 1.0f, 0, 2.0f),
                                 note_at(2.0f, 0, 1.0f, 0, 0.5f)})},
                        clip(1, 0.0f));
  std::vector<int> velocities;
  for (const auto& h : build_note_events(doc, kSpb120, 1'000'000)) {
    if (h.release) continue;
    EXPECT_EQ(h.note_id, 0u);
    EXPECT_FALSE(h.mpe_channel.has_value());
    EXPECT_EQ(plugin_bundle_for(h).channel, 0);
    velocities.push_back(plugin_bundle_for(h).velocity);
  }
  // Volume 0 still gives velocity 1, since MIDI reads a note-on of velocity 0 as a release. Volume
  // 2 is capped at 127, and 0.5 x 127 = 63.5 rounds up to 64.
  EXPECT_EQ(velocities, (std::vector<int>{1, 127, 64}));
}

// [SECTION] block-wise production

TEST(NoteEventStream, BlocksGiveTheSameListAsOneCall) {
  std::vector<model::SequencedNote> notes;
  for (int i = 0; i < 12; ++i) {
    // Durations cycle through 0, 0.7, 1.4 and 2.1 beats, so the list mixes zero-length notes with
    // ones that overlap later starts and outlast small blocks.
    auto n = note_at(0.33f * static_cast<float>(i), static_cast<std::int16_t>(i), 0.7f * static_cast<float>(i % 4));
    n.start_offset_ticks = 37.0 * i;
    notes.push_back(n);
  }
  // The 3-beat loop cuts notes at its wrap and the second clip overlaps it, so pending releases of
  // both clips must interleave. MPE mode matters because note ids stay 0 outside it.
  auto doc = plugin_doc({bar_of(notes)}, clip(1, 0.5f, 3.0f, true), model::MicrotonalMidiMode::Mpe);
  doc.playlist.clips.push_back(clip(1, 1.25f));
  const std::uint64_t total = 24000 * 20;
  const auto whole = build_note_events(doc, kSpb120, total);
  ASSERT_GT(whole.size(), 40u);
  for (std::uint64_t block : {1u, 777u, 4096u}) {
    NoteEventStream stream(doc, kSpb120, total);
    std::vector<ScheduledHit> parts;
    // The last call must reach the total even when the block does not divide it: with 777 the
    // final end is 480186 for a total of 480000, and the stream must still stop at its own total.
    for (std::uint64_t end = block; end < total + block; end += block) stream.produce_until(end, parts);
    // Stops here on a mismatch, because the loop below indexes both lists with one counter.
    ASSERT_EQ(parts.size(), whole.size()) << block;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(parts[i].frame, whole[i].frame) << block << " " << i;
      EXPECT_EQ(parts[i].release, whole[i].release) << block << " " << i;
      EXPECT_EQ(parts[i].note_id, whole[i].note_id) << block << " " << i;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) EXPECT_LE(parts[i - 1].frame, parts[i].frame);
  }
}

}  // namespace
}  // namespace quorindel::render
