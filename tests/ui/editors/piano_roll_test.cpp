// The piano roll's plain pieces without ImGui: coordinates, snapping, hit
// tests, the drag machine, edit commands, painting rules and audition rates.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ui/editors/piano_roll.hpp"
#include "ui/editors/piano_roll_bars.hpp"

namespace quorindel::ui::editors {
namespace {

model::SequencedNote note_at_beat(double position, float duration, std::int16_t degree,
                                  model::SampleId sample = 0) {
  model::SequencedNote n;
  n.set_start_in_bar(position);
  n.duration = duration;
  n.note = degree;
  n.sample_id = sample;
  return n;
}

std::vector<model::ColoredBeat> beats(std::initializer_list<float> values) {
  std::vector<model::ColoredBeat> out;
  for (float v : values) out.push_back(model::ColoredBeat{v, {0}, 0});
  return out;
}

// A 400 × 480 canvas at (100, 0): 40 px per beat, 12 degrees of 40 px each.
PianoRollGeometry canvas() {
  PianoRollGeometry g;
  g.min = ImVec2(100.0f, 0.0f);
  g.max = ImVec2(500.0f, 480.0f);
  g.degrees = 12.0f;
  return g;
}

ImVec2 point(const PianoRollGeometry& g, float beat, float degree_centre) {
  return ImVec2(g.x_of_beat(beat), g.y_of_degree(degree_centre + 0.5f));
}

widgets::ItemResponse press_drag(ImVec2 press, ImVec2 now, ImVec2 delta, bool started) {
  widgets::ItemResponse r;
  r.drag_started = started;
  r.dragged = true;
  r.press_position = press;
  r.interaction_position = now;
  r.drag_delta = delta;
  return r;
}

widgets::ItemResponse click(ImVec2 at) {
  widgets::ItemResponse r;
  r.clicked = true;
  r.press_position = at;
  r.interaction_position = at;
  return r;
}

TEST(PianoRollGeometry, MapsBeatsAndDegreesBothWays) {
  const PianoRollGeometry g = canvas();
  EXPECT_FLOAT_EQ(g.x_of_beat(2.0f), 180.0f);
  EXPECT_FLOAT_EQ(g.beat_at_x(180.0f), 2.0f);
  const ImRect r = g.note_rect(note_at_beat(1.0, 0.5, 5));
  EXPECT_FLOAT_EQ(r.Min.y, 240.0f);  // y(6)
  EXPECT_FLOAT_EQ(r.Max.y, 280.0f);  // y(5)
  EXPECT_FLOAT_EQ(r.Min.x, 140.0f);
  EXPECT_FLOAT_EQ(r.Max.x, 160.0f);
  EXPECT_EQ(g.degree_at_y(279.0f), 5);
  EXPECT_EQ(g.degree_at_y(481.0f), -1);
  EXPECT_FLOAT_EQ(g.pointer_beat(50.0f), 0.0f);  // never below 0
  // Far outside the 16-bit range the degree saturates.
  PianoRollGeometry far = g;
  far.pitch_scroll = 1e9f;
  EXPECT_EQ(far.degree_at_y(10.0f), std::numeric_limits<std::int16_t>::max());
  // No steps per period: 12 rows per period, never a division by zero.
  EXPECT_FLOAT_EQ(degrees_in_view(0, 1.0f), 12.0f);
  EXPECT_FLOAT_EQ(degrees_in_view(19, 0.01f), 190.0f);
}

TEST(PianoRollSnap, DenominatorFromTheDensestGap) {
  struct Case {
    std::vector<model::ColoredBeat> beats;
    std::uint32_t expected;
  };
  const std::vector<Case> cases{
      {beats({0.0f, 0.5f, 1.0f}), 2},
      {beats({0.0f, 0.00005f, 0.3f}), 3},
      {beats({1.0f}), 4},                                   // one entry: default_subdivision
      {beats({0.0f, 1.3333334f, 2.6666667f, 4.0f}), 1},     // thirds of a 4-beat bar
      {beats({2.0f, 0.0f, 1.0f, 0.25f}), 4},                // unsorted input
  };
  for (const Case& c : cases) {
    PianoRoll roll;
    roll.set_rhythm_beats(c.beats);
    EXPECT_EQ(roll.snap_denominator(), c.expected);
  }
  PianoRoll roll;
  EXPECT_FLOAT_EQ(roll.snap_beat(2.37f), 2.25f);
  EXPECT_FLOAT_EQ(roll.snap_beat(0.125f), 0.25f);  // halves away from zero
  roll.default_subdivision = 0;
  EXPECT_FLOAT_EQ(roll.snap_beat(2.37f), 2.37f);
}

TEST(PianoRollHits, ResizeZoneAndBodyTakeTheLaterNote) {
  const PianoRollGeometry g = canvas();
  // 10 px wide: resized anywhere on it; 3 px wide: never resized.
  const std::vector<model::SequencedNote> narrow{note_at_beat(1.0, 0.25f, 2), note_at_beat(3.0, 0.075f, 2)};
  EXPECT_EQ(resize_hit(narrow, g, ImVec2(141.0f, g.y_of_degree(2.5f))), 0u);
  EXPECT_FALSE(resize_hit(narrow, g, ImVec2(221.0f, g.y_of_degree(2.5f))));
  // Two overlapping notes on one row: the later one wins.
  const std::vector<model::SequencedNote> overlap{note_at_beat(0.0, 2.0f, 4), note_at_beat(1.0, 2.0f, 4)};
  EXPECT_EQ(note_at(overlap, 1.5f, 4), 1u);
  EXPECT_EQ(note_at(overlap, 0.5f, 4), 0u);
  EXPECT_FALSE(note_at(overlap, 3.0f, 4));  // end is exclusive
  EXPECT_FALSE(note_at(overlap, 1.5f, 5));
  // The last 12 px of a wide note resize, the rest moves.
  EXPECT_EQ(resize_hit(overlap, g, ImVec2(g.x_of_beat(3.0f) - 5.0f, g.y_of_degree(4.5f))), 1u);
  EXPECT_FALSE(resize_hit(overlap, g, ImVec2(g.x_of_beat(1.25f), g.y_of_degree(4.5f))));
}

TEST(PianoRollPointer, DragMachineMovesResizesPansAndSnapsOnRelease) {
  const PianoRollGeometry g = canvas();
  PianoRoll roll;
  roll.notes = {note_at_beat(1.0, 1.0f, 3)};

  // Move: grabbed on the body, the start jumps to the snapped pointer beat.
  const ImVec2 press = point(g, 1.3f, 3.0f);
  roll.handle_pointer(g, {press_drag(press, point(g, 2.37f, 5.0f), ImVec2(42.8f, -80.0f), true), true});
  EXPECT_EQ(roll.drag_mode, PianoRollDrag::Move);
  EXPECT_EQ(roll.selected, 0u);
  EXPECT_FLOAT_EQ(roll.notes[0].start_beat, 2.0f);
  EXPECT_DOUBLE_EQ(roll.notes[0].start_offset_ticks, 480.0);
  EXPECT_EQ(roll.notes[0].note, 5);
  roll.handle_pointer(g, {widgets::ItemResponse{}, false});
  EXPECT_EQ(roll.drag_mode, PianoRollDrag::Idle);
  EXPECT_FALSE(roll.drag_note);

  // Resize to 0.1 beat: unsnapped while dragging, snapped on release to 0,
  // then raised to the 0.05 floor.
  const float end_x = g.x_of_beat(note_end(roll.notes[0]));
  const ImVec2 edge(end_x - 2.0f, g.y_of_degree(5.5f));
  roll.handle_pointer(g, {press_drag(edge, ImVec2(edge.x - 36.0f, edge.y), ImVec2(-36.0f, 0.0f), true), true});
  EXPECT_EQ(roll.drag_mode, PianoRollDrag::Resize);
  EXPECT_NEAR(roll.notes[0].duration, 0.1f, 1e-6f);
  roll.handle_pointer(g, {widgets::ItemResponse{}, false});
  EXPECT_FLOAT_EQ(roll.notes[0].duration, kMinNoteDuration);

  // Pan on empty canvas: scroll follows the drag, never below 0.
  roll.scroll_beats = 2.0f;
  const ImVec2 empty = point(g, 6.0f, 9.0f);
  roll.handle_pointer(g, {press_drag(empty, ImVec2(empty.x - 40.0f, empty.y), ImVec2(-40.0f, 0.0f), true), true});
  EXPECT_EQ(roll.drag_mode, PianoRollDrag::Pan);
  EXPECT_FLOAT_EQ(roll.scroll_beats, 3.0f);
  roll.handle_pointer(g, {press_drag(empty, empty, ImVec2(400.0f, 0.0f), false), true});
  EXPECT_FLOAT_EQ(roll.scroll_beats, 0.0f);
  EXPECT_EQ(roll.notes.size(), 1u);
}

TEST(PianoRollPointer, ClickSelectsOrAddsAndAuditionsAtTheTuningsRate) {
  const PianoRollGeometry g = canvas();
  PianoRoll roll;
  roll.notes = {note_at_beat(1.0, 0.5f, 2)};
  // Click at 1.4 snaps to 1.5, outside the note: a new note at 1.5.
  auto trigger = roll.handle_pointer(g, {click(point(g, 1.4f, 2.0f)), false});
  ASSERT_EQ(roll.notes.size(), 2u);
  EXPECT_FLOAT_EQ(roll.notes[1].start_beat, 1.5f);
  EXPECT_FLOAT_EQ(roll.notes[1].duration, 0.5f);
  EXPECT_EQ(roll.notes[1].sample_id, model::kNoSample);
  EXPECT_EQ(roll.selected, 1u);
  EXPECT_FALSE(trigger);  // no sample: no audition
  // Click inside the first note only selects it.
  roll.handle_pointer(g, {click(point(g, 1.2f, 2.0f)), false});
  EXPECT_EQ(roll.selected, 0u);
  EXPECT_EQ(roll.notes.size(), 2u);

  // last_sample is used when there is no default; the rate follows the tuning.
  roll.last_sample = 7;
  roll.tuning = model::Tuning{model::Tuning::EqualDivisions{12, 0}};
  roll.audition_route = 9;
  roll.new_note_volume = 0.5f;
  trigger = roll.handle_pointer(g, {click(point(g, 3.0f, 12.0f)), false});
  ASSERT_TRUE(trigger);
  EXPECT_EQ(trigger->sample, 7u);
  EXPECT_FLOAT_EQ(trigger->rate, 2.0f);
  EXPECT_FLOAT_EQ(trigger->gain, 0.5f);
  ASSERT_NE(trigger->route.instrument_id(), nullptr);
  EXPECT_EQ(*trigger->route.instrument_id(), 9u);
  EXPECT_EQ(roll.notes.back().note, 12);

  // Rhythm hit positions: the nearest one (earlier on a tie) is the start.
  PianoRoll rhythm;
  rhythm.set_rhythm_beats(beats({0.0f, 1.3333334f, 2.6666667f}));
  rhythm.handle_pointer(g, {click(point(g, 1.1f, 0.0f)), false});
  ASSERT_EQ(rhythm.notes.size(), 1u);
  EXPECT_FLOAT_EQ(rhythm.notes[0].start_beat, 1.3333334f);

  // Secondary click deletes the selection; without one it changes nothing.
  widgets::ItemResponse secondary;
  secondary.secondary_clicked = true;
  rhythm.handle_pointer(g, {secondary, false});
  EXPECT_TRUE(rhythm.notes.empty());
  EXPECT_FALSE(rhythm.selected);
  rhythm.notes = {note_at_beat(0.0, 1.0f, 0)};
  rhythm.handle_pointer(g, {secondary, false});
  EXPECT_EQ(rhythm.notes.size(), 1u);
}

TEST(PianoRollAudition, RatesFollowThePlaybackRatio) {
  const std::optional<model::Tuning> equal = model::Tuning{model::Tuning::EqualDivisions{12, 0}};
  const std::optional<model::Tuning> custom = model::Tuning{model::Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, 0}};
  const std::optional<model::Tuning> empty_equal = model::Tuning{model::Tuning::EqualDivisions{0, 0}};
  EXPECT_FLOAT_EQ(audition_rate(equal, 12), 2.0f);
  EXPECT_FLOAT_EQ(audition_rate(equal, -12), 0.5f);
  EXPECT_FLOAT_EQ(audition_rate(custom, -1), 0.75f);
  EXPECT_FLOAT_EQ(audition_rate(empty_equal, 5), 1.0f);
  EXPECT_FLOAT_EQ(audition_rate(std::nullopt, 5), 1.0f);
}

TEST(PianoRollCommands, EditCommandsFollowTheirTable) {
  PianoRoll roll;
  roll.notes = {note_at_beat(0.0, 1.0f, 0), note_at_beat(1.0, 1.0f, 1), note_at_beat(2.0, 1.0f, 2),
                note_at_beat(3.0, 1.0f, 3)};
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::Copy));  // no selection
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::Paste)); // empty clipboard
  roll.selected = 2;
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Cut));
  ASSERT_EQ(roll.notes.size(), 3u);
  EXPECT_EQ(roll.notes[2].note, 3);
  EXPECT_FALSE(roll.selected);

  // Paste: +0.25 beat, split into whole beat and ticks; clipboard unchanged.
  roll.clipboard = {note_at_beat(3.875, 1.0f, 5, 1)};
  roll.default_sample = 2;
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Paste));
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Paste));
  ASSERT_EQ(roll.notes.size(), 5u);
  for (std::size_t i : {3u, 4u}) {
    EXPECT_FLOAT_EQ(roll.notes[i].start_beat, 4.0f);
    EXPECT_DOUBLE_EQ(roll.notes[i].start_offset_ticks, 240.0);
    EXPECT_EQ(roll.notes[i].sample_id, 2u);
  }
  EXPECT_EQ(roll.selected, 4u);
  EXPECT_FLOAT_EQ(roll.clipboard[0].start_beat, 3.0f);

  // Transpose stops at the ends of the 16-bit range.
  roll.notes[4].note = std::numeric_limits<std::int16_t>::max();
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::TransposeUp));
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::TransposeDown));
  EXPECT_EQ(roll.notes[4].note, std::numeric_limits<std::int16_t>::max() - 1);
  roll.notes[4].note = std::numeric_limits<std::int16_t>::min();
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::TransposeDown));
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Delete));
  EXPECT_EQ(roll.notes.size(), 4u);
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::Delete));
}

TEST(PianoRollCommands, QuantizeSnapsAndKeepsTheLengthFloor) {
  PianoRoll roll;
  roll.notes = {note_at_beat(1.03, 0.1f, 0)};
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Quantize));
  EXPECT_FLOAT_EQ(note_position(roll.notes[0]), 1.0f);
  EXPECT_FLOAT_EQ(roll.notes[0].duration, kMinNoteDuration);  // never 0: it stays clickable
  // Already on the grid within 0.0001: nothing moves.
  roll.notes = {note_at_beat(1.00005, 0.5f, 0)};
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::Quantize));
  roll.notes.clear();
  EXPECT_FALSE(roll.apply_edit_command(PianoRollEditCommand::Quantize));
}

TEST(PianoRollView, ZoomFitFollowAndHeight) {
  PianoRoll roll;
  // Ctrl + one wheel line at 300 px from the left keeps beat 7.5 in place.
  roll.zoom_by(1.0f, 400.0f, 100.0f);
  EXPECT_FLOAT_EQ(roll.zoom_x, 1.12f);
  EXPECT_NEAR(roll.scroll_beats, 0.80357f, 1e-4f);
  // A fast wheel stays within 0.05..64.
  roll.zoom_by(500.0f, 400.0f, 100.0f);
  EXPECT_FLOAT_EQ(roll.zoom_x, kMaxPianoRollZoom);
  roll.zoom_by(-5000.0f, 400.0f, 100.0f);
  EXPECT_FLOAT_EQ(roll.zoom_x, kMinPianoRollZoom);
  roll.zoom_by(std::nanf(""), 400.0f, 100.0f);
  EXPECT_FLOAT_EQ(roll.zoom_x, kMinPianoRollZoom);
  // Plain wheel: one line scrolls pitch down by 0.5.
  roll.apply_wheel(PianoRollWheel{0.0f, 1.0f, std::nullopt}, 0.0f, 100.0f);
  EXPECT_FLOAT_EQ(roll.pitch_scroll, -0.5f);

  roll.view_length_beats = 0.5f;
  roll.fit_pending = true;
  roll.fit_to_width(600.0f);
  EXPECT_FLOAT_EQ(roll.zoom_x, 15.0f);
  EXPECT_FLOAT_EQ(roll.scroll_beats, 0.0f);
  EXPECT_FALSE(roll.fit_pending);

  roll.zoom_x = 1.0f;
  roll.scroll_beats = 0.0f;
  roll.playhead_beat = 20.0f;  // 400 px canvas: 10 beats in view, margin 1.5
  roll.follow(400.0f);
  EXPECT_FLOAT_EQ(roll.scroll_beats, 11.5f);
  roll.playhead_beat = 11.0f;
  roll.follow(400.0f);
  EXPECT_FLOAT_EQ(roll.scroll_beats, 9.5f);

  EXPECT_FLOAT_EQ(automatic_canvas_height(300.0f, 56.0f, true, false), 162.0f);
  EXPECT_FLOAT_EQ(automatic_canvas_height(1000.0f, 56.0f, true, false), 440.0f);
  EXPECT_FLOAT_EQ(automatic_canvas_height(0.0f, 56.0f, false, true), 120.0f);
  EXPECT_TRUE(is_compact_screen(ImVec2(1366.0f, 768.0f)));
  EXPECT_FALSE(is_compact_screen(ImVec2(1400.0f, 800.0f)));

  roll.user_canvas_height = 500.0f;
  roll.reset_view(true);
  EXPECT_FLOAT_EQ(roll.canvas_height, 280.0f);
  EXPECT_FALSE(roll.user_canvas_height);
}

TEST(PianoRollPaint, LineNoteAndVelocityRules) {
  EXPECT_EQ(degree_line_colour(19, 19), IM_COL32(140, 140, 140, 255));
  EXPECT_EQ(degree_line_colour(-19, 19), IM_COL32(140, 140, 140, 255));
  EXPECT_EQ(degree_line_colour(3, 19), IM_COL32(75, 75, 75, 255));
  EXPECT_EQ(degree_line_colour(1, 12), IM_COL32(95, 95, 95, 255));
  EXPECT_EQ(degree_line_colour(5, 0), IM_COL32(95, 95, 95, 255));  // no steps: 12 per period

  const model::ColoredBeat both{1.0f, {0, 2}, 0};
  EXPECT_FALSE(rhythm_line_hidden(both, {false, true}));
  EXPECT_TRUE(rhythm_line_hidden(both, {false, true, false}));
  EXPECT_FALSE(rhythm_line_hidden(model::ColoredBeat{1.0f, {}, 0}, {false}));

  EXPECT_EQ(note_fill_colour(IM_COL32(100, 180, 255, 255), 0.0f), IM_COL32(28, 51, 73, 255));
  EXPECT_EQ(note_fill_colour(IM_COL32(100, 180, 255, 255), 1.0f), IM_COL32(100, 180, 255, 255));

  // Velocity lane: top edge 1, bottom edge 0, past the note's end nothing.
  const PianoRollGeometry g = canvas();
  PianoRoll roll;
  roll.notes = {note_at_beat(1.0, 1.0f, 0)};
  roll.notes[0].volume = 0.5f;
  EXPECT_FALSE(roll.velocity_drag(g, ImVec2(g.x_of_beat(1.5f), 500.0f), 500.0f, 56.0f));  // no selection
  roll.selected = 0;
  EXPECT_TRUE(roll.velocity_drag(g, ImVec2(g.x_of_beat(1.5f), 500.0f), 500.0f, 56.0f));
  EXPECT_FLOAT_EQ(roll.notes[0].volume, 1.0f);
  EXPECT_TRUE(roll.velocity_drag(g, ImVec2(g.x_of_beat(2.0f), 556.0f), 500.0f, 56.0f));
  EXPECT_FLOAT_EQ(roll.notes[0].volume, 0.0f);
  EXPECT_FALSE(roll.velocity_drag(g, ImVec2(g.x_of_beat(2.2f), 520.0f), 500.0f, 56.0f));
}

TEST(PianoRollBars, NotesGoToTheBarTheyFallInAndKeepTheirStoredForm) {
  model::Pattern pattern;
  pattern.bars.resize(3);
  pattern.bars[0].time_signature = {4, 4};
  pattern.bars[1].time_signature = {3, 4};
  pattern.bars[2].time_signature = {5, 4};
  model::SequencedNote odd = note_at_beat(0.0, 1.0f, 1);
  odd.start_beat = 0.1f;  // a form a shift by 4 would not keep exactly
  pattern.bars[1].notes = {odd, note_at_beat(2.5, 1.0f, 2)};
  pattern.bars[0].notes = {note_at_beat(3.0, 1.0f, 0)};
  pattern.bars[2].notes = {note_at_beat(6.0, 1.0f, 9)};  // stored past its bar's end
  EXPECT_FLOAT_EQ(pattern_note_end_beats(pattern), 12.0f);
  EXPECT_EQ(pattern_bar_starts(pattern), (std::vector<float>{0.0f, 4.0f, 7.0f}));

  const PatternRollNotes fed = pattern_roll_notes(pattern);
  ASSERT_EQ(fed.notes.size(), 4u);
  EXPECT_FLOAT_EQ(note_position(fed.notes[2]), 6.5f);
  EXPECT_FLOAT_EQ(note_position(fed.notes[3]), 13.0f);
  // Nothing edited: nothing stored.
  model::Pattern same = pattern;
  EXPECT_FALSE(store_roll_notes(same, fed, fed.notes).changed);
  EXPECT_EQ(same, pattern);

  // Bar 1's note moved to 4.25 (into bar 2), bar 2's second note back to
  // 3.5 (into bar 1), a note added at 7.5 (bar 3); the others are kept as
  // they were stored, the untouched note past bar 3's end too.
  std::vector<model::SequencedNote> roll = fed.notes;
  set_note_position(roll[0], 4.25);
  set_note_position(roll[2], 3.5);
  roll.push_back(note_at_beat(7.5, 0.5f, 4));
  const RollStoreResult stored = store_roll_notes(pattern, fed, roll);
  EXPECT_TRUE(stored.changed);
  ASSERT_EQ(pattern.bars[0].notes.size(), 1u);
  EXPECT_FLOAT_EQ(note_position(pattern.bars[0].notes[0]), 3.5f);
  ASSERT_EQ(pattern.bars[1].notes.size(), 2u);
  EXPECT_FLOAT_EQ(note_position(pattern.bars[1].notes[0]), 0.25f);
  EXPECT_EQ(pattern.bars[1].notes[1], odd);
  ASSERT_EQ(pattern.bars[2].notes.size(), 2u);
  EXPECT_FLOAT_EQ(note_position(pattern.bars[2].notes[0]), 6.0f);
  EXPECT_FLOAT_EQ(note_position(pattern.bars[2].notes[1]), 0.5f);
  // The roll's indices follow the notes into bar order.
  EXPECT_EQ(stored.next_index, (std::vector<std::size_t>{1, 2, 0, 3, 4}));

  // Each bar's heads over its own length, at its offset.
  model::Pattern two;
  two.bars.resize(2);
  model::RhythmNode half = model::single_division_head();
  half.divisions = 2;
  for (model::PatternBar& bar : two.bars) bar.head_rhythms = {half};
  two.bars[1].time_signature = {2, 4};
  std::vector<float> hits;
  for (const model::ColoredBeat& b : pattern_rhythm_beats(two)) hits.push_back(b.beat);
  ASSERT_GE(hits.size(), 4u);
  EXPECT_EQ(std::vector<float>(hits.begin(), hits.begin() + 4), (std::vector<float>{0.0f, 2.0f, 4.0f, 5.0f}));
}

// Move, paste and quantize keep a start before the end on their own grid:
// end 4 with quarter snapping gives 3.75, without a grid one tick before it.
TEST(PianoRollCommands, StartsAtTheEndStayOnTheGridsLastStep) {
  const PianoRollGeometry g = canvas();
  PianoRoll roll;
  roll.note_end_beats = 4.0f;
  roll.notes = {note_at_beat(1.0, 0.5f, 3)};
  roll.handle_pointer(g, {press_drag(point(g, 1.05f, 3.0f), point(g, 4.6f, 3.0f), ImVec2(142.0f, 0.0f), true), true});
  EXPECT_FLOAT_EQ(note_position(roll.notes[0]), 3.75f);
  roll.handle_pointer(g, {widgets::ItemResponse{}, false});
  roll.clipboard = {note_at_beat(3.9, 0.5f, 3)};
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Paste));
  EXPECT_FLOAT_EQ(note_position(roll.notes[1]), 3.75f);
  roll.notes = {note_at_beat(3.9, 0.5f, 3)};
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Quantize));
  EXPECT_FLOAT_EQ(note_position(roll.notes[0]), 3.75f);
  roll.default_subdivision = 0;
  roll.clipboard = {note_at_beat(3.9, 0.5f, 3)};
  EXPECT_TRUE(roll.apply_edit_command(PianoRollEditCommand::Paste));
  EXPECT_NEAR(note_position(roll.notes[1]), 4.0 - 1.0 / 1920.0, 1e-6);
  // A click takes the last rhythm hit before the end.
  PianoRoll hits;
  hits.note_end_beats = 4.0f;
  hits.set_rhythm_beats(beats({0.0f, 1.3333334f, 2.6666667f, 4.0f}));
  hits.handle_pointer(g, {click(point(g, 3.9f, 0.0f)), false});
  ASSERT_EQ(hits.notes.size(), 1u);
  EXPECT_FLOAT_EQ(note_position(hits.notes[0]), 2.6666667f);
}

}  // namespace
}  // namespace quorindel::ui::editors
