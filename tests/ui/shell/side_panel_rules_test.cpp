// The pure rules behind the side panels, the Edit Scale window, MIDI
// recording and the bounce import: pattern colours and selection, scale
// conversions and inserts, cents text, note and clip maths, freeze
// replacement with its index fix-ups.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "model/clip_removal.hpp"
#include "ui/shell/bounce_import.hpp"
#include "ui/shell/edit_scale.hpp"
#include "ui/shell/note_capture.hpp"
#include "ui/shell/pattern_list.hpp"

namespace quorindel::ui::shell {
namespace {

using model::Tuning;

// The id is set apart from the position in the document, so the tests can tell a lookup by id from
// one by index.
model::Instrument instrument(std::uint64_t id, std::string name = "Instrument 1") {
  model::Instrument inst;
  inst.id = id;
  inst.name = std::move(name);
  return inst;
}

model::AudioPlaylistClip audio_clip_on(std::size_t lane) {
  model::AudioPlaylistClip clip;
  clip.track_index = lane;
  return clip;
}

// Ids count up from 0 and also give the default name and the colour. Each add bumps the pattern
// revision and leaves one undo entry.
TEST(PatternList, NewPatternsTakeIdNameAndColour) {
  model::SequencerState doc;
  UndoStack undo;
  EXPECT_EQ(add_new_pattern(doc, undo), 0u);
  const model::Pattern& first = doc.patterns[0];
  EXPECT_EQ(first.id, 0u);
  EXPECT_EQ(first.name, "Pattern 0");
  EXPECT_EQ(first.color, (std::array<std::uint8_t, 3>{55, 150, 200}));
  EXPECT_FALSE(first.instrument_id);
  EXPECT_TRUE(first.bars.empty());
  EXPECT_EQ(first.free_length_beats, 16.0f);
  EXPECT_EQ(doc.pattern_revision, 1u);
  EXPECT_EQ(undo.undo_size(), 1u);

  doc.instruments.push_back(instrument(7));
  doc.selected_instrument = 0;
  EXPECT_EQ(add_new_pattern(doc, undo), 1u);
  EXPECT_EQ(doc.patterns[1].color[0], 105);
  // The pattern stores the selected instrument's id, 7, and not its index, 0, so the link survives
  // a reordering of the instruments.
  EXPECT_EQ(doc.patterns[1].instrument_id, 7u);
  // The first colour component follows the id in a cycle of four: 55, 105 for id 1, 205 for id 3,
  // and 55 again for id 4.
  EXPECT_EQ(new_pattern_color(4)[0], 55);
  EXPECT_EQ(new_pattern_color(3)[0], 205);
  EXPECT_EQ(new_pattern_color(UINT64_MAX)[0], 205);  // (2^64 - 1) mod 4 == 3
}

TEST(PatternList, DuplicateCopiesEverythingButIdAndName) {
  model::SequencerState doc;
  UndoStack undo;
  add_new_pattern(doc, undo);
  doc.patterns[0].name = "Beat";
  doc.patterns[0].bars.resize(2);
  doc.patterns[0].bars[1].notes.push_back(model::SequencedNote{.note = 3});
  // A tuning that differs from the default is set, so the check on the copy would fail if
  // duplication left the field out.
  doc.patterns[0].tuning = Tuning{Tuning::EqualDivisions{19, 0}};
  EXPECT_EQ(duplicate_pattern(doc, undo, 0), 1u);
  const model::Pattern& copy = doc.patterns[1];
  EXPECT_EQ(copy.name, "Beat copy");
  // The copy takes the next free id, 1, and the counter moves on to 2, so no later pattern can
  // share it.
  EXPECT_EQ(copy.id, 1u);
  EXPECT_EQ(copy.bars, doc.patterns[0].bars);
  EXPECT_EQ(copy.tuning, doc.patterns[0].tuning);
  EXPECT_EQ(copy.color, doc.patterns[0].color);
  EXPECT_EQ(doc.next_pattern_id, 2u);
  // With two patterns index 5 is out of range, and the result is an empty optional instead of a
  // new index.
  EXPECT_FALSE(duplicate_pattern(doc, undo, 5));
}

// The selection is an index, so a deletion above it must shift it down to stay on the same
// pattern. With 2 selected and 0 deleted, the pattern moves to slot 1. Deleting the selected slot
// keeps the index unless it now lies past the end, and then the last remaining slot is taken.
TEST(PatternList, SelectionRules) {
  // (selected, deleted, count left) -> selection
  struct Case {
    std::optional<std::size_t> selected;
    std::size_t deleted;
    std::size_t left;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {2, 2, 2, 1},                       // selected last deleted: the new last one
      {1, 1, 3, 1},                       // selected middle deleted: the same slot
      {2, 0, 2, 1},                       // above the selection: the same pattern stays
      {0, 2, 2, 0},                       // below: unchanged
      {0, 0, 0, std::nullopt},            // the only one
      {std::nullopt, 0, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_after_delete(c.selected, c.deleted, c.left), c.expected);
  }
  // Clicking the selected entry again clears the selection; a click on another entry moves it
  // there.
  EXPECT_EQ(selection_after_click(3, 3), std::nullopt);
  EXPECT_EQ(selection_after_click(std::nullopt, 3), 3u);
  EXPECT_EQ(selection_after_click(1, 3), 3u);
}

TEST(PatternList, DeleteRemovesClipsAndUndoBringsThemBack) {
  model::SequencerState doc;
  UndoStack undo;
  add_new_pattern(doc, undo);
  add_new_pattern(doc, undo);
  // Two clips play pattern 0 and one plays pattern 1, on separate lanes, so the test sees that
  // clips are removed by pattern id and that the one in the middle survives.
  doc.playlist.clips = {{.pattern_id = 0}, {.pattern_id = 1, .track_index = 1}, {.pattern_id = 0, .track_index = 2}};
  const model::Playlist before = doc.playlist;
  std::optional<std::size_t> selected = 1;
  ASSERT_TRUE(delete_pattern(doc, undo, 0, selected));
  ASSERT_EQ(doc.patterns.size(), 1u);
  EXPECT_EQ(doc.patterns[0].id, 1u);
  ASSERT_EQ(doc.playlist.clips.size(), 1u);
  EXPECT_EQ(doc.playlist.clips[0].pattern_id, 1u);
  // Pattern 1 was selected at index 1 and moves to index 0 once the pattern before it is gone, so
  // the selection follows it.
  EXPECT_EQ(selected, 0u);
  // One undo step brings back both the pattern and its clips, so the deletion must save them
  // together before it changes either.
  ASSERT_TRUE(undo.undo(doc));
  EXPECT_EQ(doc.patterns.size(), 2u);
  EXPECT_EQ(doc.playlist, before);
  EXPECT_FALSE(delete_pattern(doc, undo, 9, selected));
}

// The unit is the largest one in which the value is at least 1, and trailing zeros of the fraction
// are dropped: 12,500 ns gives 12.5µs, while 1,000,001 ns keeps all six decimals. Zero falls
// through to ns.
TEST(DebugDuration, NumberWithUnit) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(format_debug_duration(nanoseconds{1'234'000}), "1.234ms");
  EXPECT_EQ(format_debug_duration(nanoseconds{12'500}), "12.5µs");
  EXPECT_EQ(format_debug_duration(nanoseconds{3}), "3ns");
  EXPECT_EQ(format_debug_duration(nanoseconds{2'500'000'000}), "2.5s");
  EXPECT_EQ(format_debug_duration(nanoseconds{1'000'001}), "1.000001ms");
  EXPECT_EQ(format_debug_duration(nanoseconds{0}), "0ns");
}

TEST(EditScale, ConversionsBothWays) {
  const Tuning custom = to_custom(Tuning::EqualDivisions{12, 3});
  ASSERT_NE(custom.custom(), nullptr);
  EXPECT_EQ(custom.custom()->name, "Equal 12");
  ASSERT_EQ(custom.custom()->ratios.size(), 12u);
  // Degree 7 of 12 equal steps over a period of 2 is 2^(7/12), about 1.4983.
  EXPECT_NEAR(custom.custom()->ratios[7], 1.4983, 1e-4);
  EXPECT_EQ(custom.custom()->period, 2.0f);
  // The way back takes the number of ratios as the number of divisions and keeps the second field,
  // 3, so an equal tuning survives the round trip.
  const Tuning back = to_equal(*custom.custom());
  EXPECT_EQ(back, Tuning(Tuning::EqualDivisions{12, 3}));

  // Zero divisions still give one ratio, 1.0, so the list is never empty here, though the name
  // shows the 0. In the other direction an empty ratio list becomes one division.
  const Tuning zero = to_custom(Tuning::EqualDivisions{0, 0});
  EXPECT_EQ(zero.custom()->name, "Equal 0");
  EXPECT_EQ(zero.custom()->ratios, std::vector<float>{1.0f});
  EXPECT_EQ(to_equal(Tuning::Custom{"x", {}, 2.0f, 0}), Tuning(Tuning::EqualDivisions{1, 0}));
}

TEST(EditScale, InsertsAndRemovals) {
  Tuning::Custom c{"J", {1.0f, 9.0f / 8.0f}, 2.0f, 0};
  // A new degree goes halfway to its upper neighbour. After the last degree the period serves as
  // that neighbour: (1.125 + 2) / 2 = 1.5625, the same value append_degree gives. Between the
  // first two it is (1 + 1.125) / 2 = 1.0625.
  insert_after(c, 1);
  EXPECT_EQ(c.ratios, (std::vector<float>{1.0f, 1.125f, 1.5625f}));
  Tuning::Custom d{"J", {1.0f, 9.0f / 8.0f}, 2.0f, 0};
  append_degree(d);
  EXPECT_EQ(d.ratios.back(), 1.5625f);
  insert_after(d, 0);
  EXPECT_EQ(d.ratios[1], 1.0625f);

  // The clamp range is empty below a period of 1.001: 1.0 goes in.
  Tuning::Custom tight{"T", {1.0f}, 1.0005f, 0};
  insert_after(tight, 0);
  append_degree(tight);
  EXPECT_EQ(tight.ratios, (std::vector<float>{1.0f, 1.0f, 1.0f}));
  Tuning::Custom big{"B", {1.0f, 3.0f}, 2.0f, 0};
  append_degree(big);  // (2 + 3) / 2 clamped to 1.999
  EXPECT_EQ(big.ratios.back(), 2.0f - 0.001f);

  // The last remaining degree cannot be removed, so a custom scale keeps at least one ratio.
  Tuning::Custom one{"O", {1.0f}, 2.0f, 0};
  remove_degree(one, 0);
  EXPECT_EQ(one.ratios.size(), 1u);
  Tuning::Custom two{"O", {1.0f, 1.5f}, 2.0f, 0};
  // Removing the first degree leaves the others as they are; 1.5 is not rescaled to 1.0.
  remove_degree(two, 0);
  EXPECT_EQ(two.ratios, std::vector<float>{1.5f});
}

TEST(EditScale, CentsTextAndPresets) {
  // Cents are 1200 * log2(ratio), so 1.5 gives 701.955, shown as 702.0. The number is padded to
  // six characters to keep the labels aligned, and a ratio of 0, whose logarithm is not finite,
  // reads as 0.0.
  EXPECT_EQ(cents_label(1.5f), "( 702.0¢)");
  EXPECT_EQ(cents_label(1.0f), "(   0.0¢)");
  EXPECT_EQ(cents_label(0.0f), "(   0.0¢)");
  EXPECT_EQ(cents_label(2.0f), "(1200.0¢)");
  const auto& presets = scale_presets();
  ASSERT_EQ(presets.size(), 6u);
  EXPECT_EQ(presets[1].ratios.size(), 19u);
  EXPECT_EQ(presets[3].ratios[6], 45.0f / 32.0f);
  EXPECT_EQ(presets[4].ratios.size(), 7u);
  // Editing only the name counts as a change.
  Tuning a = Tuning::Custom{"A", {1.0f}, 2.0f, 0};
  Tuning b = Tuning::Custom{"B", {1.0f}, 2.0f, 0};
  EXPECT_NE(a, b);
  // NaN is unequal to itself, so a tuning that holds one differs even from an unchanged copy, and
  // a comparison used to detect edits will report a change each time.
  Tuning nan = Tuning::Custom{"A", {NAN}, 2.0f, 0};
  EXPECT_NE(nan, nan);
}

TEST(NoteCapture, DegreesPositionsAndVolumes) {
  // The degree is the MIDI note modulo the steps per period: 62 mod 12 = 2, 62 mod 19 = 5 and 60
  // mod 7 = 4. A custom tuning counts its ratios, and zero divisions count as 1 so the modulo
  // never divides by zero.
  EXPECT_EQ(capture_degree(62, steps_per_period(Tuning{})), 2);
  EXPECT_EQ(capture_degree(62, steps_per_period(Tuning::EqualDivisions{19, 0})), 5);
  EXPECT_EQ(capture_degree(60, steps_per_period(Tuning::Custom{"7", std::vector<float>(7, 1.0f), 2.0f, 0})), 4);
  EXPECT_EQ(steps_per_period(Tuning::EqualDivisions{0, 0}), 1u);

  // Beat 9.25 lies in the third four-beat bar, 1.25 beats after its start at 8.
  const double p = position_in_bar(9.25, 4.0);
  EXPECT_EQ(p, 1.25);
  const model::SequencedNote n = recorded_note(2, p, kCapturedNoteBeats, velocity_volume(127));
  EXPECT_EQ(n.start_beat, 1.0f);
  // The position is split into the whole beat, 1, and a remainder in ticks: 0.25 beat is 480
  // ticks, so a beat has 1920.
  EXPECT_EQ(n.start_offset_ticks, 480.0);
  EXPECT_EQ(n.volume, 1.0f);
  EXPECT_EQ(n.duration, 0.35f);
  // Velocity 1 would scale to about 0.008, so the volume is raised to a floor of 0.05 and the
  // softest notes stay audible.
  EXPECT_EQ(velocity_volume(1), 0.05f);
  // A position before zero wraps to the end of the bar instead of going negative, and a bar length
  // of zero gives 0 instead of dividing by it.
  EXPECT_EQ(position_in_bar(-1.0, 4.0), 3.0);
  EXPECT_EQ(position_in_bar(5.0, 0.0), 0.0);

  model::SequencerState doc;
  doc.instruments.push_back(model::Instrument{});
  doc.instruments[0].tuning = Tuning::EqualDivisions{19, 0};
  // With nothing selected the capture uses the default tuning of 12 steps, and so does a selection
  // index past the end, such as 4 with one instrument.
  EXPECT_EQ(steps_per_period(capture_tuning(doc)), 12u);
  doc.selected_instrument = 0;
  EXPECT_EQ(steps_per_period(capture_tuning(doc)), 19u);
  doc.selected_instrument = 4;
  EXPECT_EQ(steps_per_period(capture_tuning(doc)), 12u);
}

TEST(NoteCapture, MidiRecClipMaths) {
  model::Playlist playlist;
  EXPECT_EQ(midi_rec_lane(playlist), 0u);
  playlist.audio_clips = {audio_clip_on(2), audio_clip_on(9)};
  // The lane is one above the highest in use, capped at 7: clips on lanes 2 and 9 would give 10,
  // while a clip on lane 2 alone gives 3.
  EXPECT_EQ(midi_rec_lane(playlist), 7u);
  playlist.audio_clips = {audio_clip_on(2)};
  EXPECT_EQ(midi_rec_lane(playlist), 3u);
  // Length is frames / rate * tempo / 60: 96000 frames at 48000 Hz last 2 seconds, which is 4
  // beats at 120. Anything shorter than 0.25 beat is raised to that, as with the 1025 frames
  // below.
  EXPECT_EQ(midi_rec_length_beats(96000, 48000, 120.0f), 4.0f);
  EXPECT_EQ(midi_rec_length_beats(1025, 48000, 120.0f), 0.25f);
  EXPECT_EQ(midi_rec_length_beats(48000, 48000, 0.0f), 0.25f);  // tempo counts as at least 1
}

TEST(BounceImport, FreezeReplacesTheOldClipAndFixesIndices) {
  model::SequencerState doc;
  doc.instruments = {instrument(10, "Lead"), instrument(11, "Bass")};
  doc.playlist.audio_clips.resize(4);
  doc.playlist.audio_clips[1].name = "old freeze";
  doc.instruments[0].frozen_audio_clip = 1;
  doc.instruments[0].is_frozen = true;
  doc.instruments[1].frozen_audio_clip = 3;
  const render::BounceJobKind::InstrumentBounce kind{.instrument_index = 0, .instrument_id = 10, .freeze = true};
  // The old clip at index 1 is removed before the new one is appended. Four clips become three,
  // Bass's index moves from 3 to 2, and the new clip lands at index 3, which Lead then stores.
  // Skipping the shift would leave Bass pointing at Lead's new clip.
  const BounceImport done = place_bounce(doc, kind, 42, {.lane = 2, .start_beat = 8.0f, .length_beats = 4.0f});
  ASSERT_EQ(doc.playlist.audio_clips.size(), 4u);
  for (const auto& clip : doc.playlist.audio_clips) EXPECT_NE(clip.name, "old freeze");
  const model::AudioPlaylistClip& clip = doc.playlist.audio_clips.back();
  EXPECT_EQ(clip.name, "Lead (frozen)");
  EXPECT_EQ(clip.sample_id, 42u);
  EXPECT_EQ(clip.track_index, 2u);
  EXPECT_EQ(clip.start_beat, 8.0f);
  EXPECT_EQ(clip.length_beats, 4.0f);
  EXPECT_EQ(doc.instruments[0].frozen_audio_clip, 3u);
  EXPECT_EQ(doc.instruments[1].frozen_audio_clip, 2u);  // moved down with its clip
  ASSERT_TRUE(done.instrument);
  EXPECT_TRUE(done.instrument->is_frozen);
  // The message counts lanes from 1 for the reader, so lane 2 is shown as 3.
  EXPECT_EQ(done.message, "Frozen Lead → playlist lane 3");
}

TEST(BounceImport, FindsTheInstrumentById) {
  model::SequencerState doc;
  doc.instruments = {instrument(11, "Bass"), instrument(10, "Lead")};
  // Started on index 0 (Lead); the two were swapped during the render.
  const render::BounceJobKind::InstrumentBounce freeze{.instrument_index = 0, .instrument_id = 10, .freeze = true};
  // The stored index 0 now belongs to Bass, so the id decides, and Lead at index 1 is the one
  // marked as frozen.
  const BounceImport done = place_bounce(doc, freeze, 1, {});
  EXPECT_FALSE(doc.instruments[0].is_frozen);
  EXPECT_TRUE(doc.instruments[1].is_frozen);
  EXPECT_EQ(done.message, "Frozen Lead → playlist lane 1");

  // No instrument has id 99. The clip is still added, so the rendered audio is kept, and its name
  // falls back to the index in the job. There is no instrument to return and no message to show.
  const render::BounceJobKind::InstrumentBounce gone{.instrument_index = 5, .instrument_id = 99, .freeze = false};
  const BounceImport orphan = place_bounce(doc, gone, 2, {});
  EXPECT_EQ(doc.playlist.audio_clips.back().name, "Instrument 5 (bounce)");
  EXPECT_FALSE(orphan.message);
  EXPECT_FALSE(orphan.instrument);

  const render::BounceJobKind::InstrumentBounce bounce{.instrument_index = 0, .instrument_id = 11, .freeze = false};
  const BounceImport plain = place_bounce(doc, bounce, 3, {.lane = 0});
  EXPECT_EQ(plain.message, "Bounced Bass → playlist lane 1");
  // A plain bounce adds its clip but leaves the instrument unfrozen; only a job with freeze set
  // changes that state.
  EXPECT_FALSE(doc.instruments[0].is_frozen);
}

}  // namespace
}  // namespace quorindel::ui::shell
