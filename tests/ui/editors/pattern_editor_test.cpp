// The pattern editor and its piano roll in real headless frames, driven by
// label and pointer as a user drives them.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/sample_library.hpp"
#include "model/sequencer_state.hpp"
#include "model/tree_tools.hpp"
#include "render/export.hpp"
#include "support/imgui_fixture.hpp"
#include "support/signal_checks.hpp"
#include "support/sound_file.hpp"
#include "support/temp_dir.hpp"
#include "ui/editors/pattern_editor.hpp"

namespace quorindel::ui::editors {
namespace {

struct Harness {
  testing::ImGuiFixture ui;
  PatternEditor editor;
  model::Pattern pattern;
  model::Tuning global;
  std::vector<model::Instrument> instruments;
  std::vector<InstrumentChoice> choices;
  std::vector<PianoRollEditCommand> commands;  // this frame's shortcut commands
  std::vector<model::SequencedNote> ghosts;
  std::vector<PatternEditorOutput> outputs;
  std::string text;  // everything the last frame printed
  bool roll_only = false;

  explicit Harness(ImVec2 screen = ImVec2(1600.0f, 1800.0f)) : ui(screen) {
    pattern.name = "Verse";
    model::Instrument keys;
    keys.id = 5;
    keys.name = "Keys";
    keys.sample_id = 3;
    keys.tuning = model::Tuning{model::Tuning::EqualDivisions{19, 0}};
    instruments.push_back(keys);
    choices.push_back(InstrumentChoice{5, "Keys"});
  }

  void draw() {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(screen);
    ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    ImGui::LogToBuffer(0);  // depth 0: collapsed sections stay collapsed
    const PatternEditorInputs inputs{global, instruments, choices, commands, ghosts, 0.0f};
    outputs.push_back(roll_only ? editor.draw_piano_roll_only(pattern, inputs) : editor.draw(pattern, inputs));
    text = ImGui::GetCurrentContext()->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    commands.clear();
  }
  testing::ImGuiFixture::Draw fn() {
    return [this] { draw(); };
  }
  bool changed_since(std::size_t from) const {
    for (std::size_t i = from; i < outputs.size(); ++i) {
      if (outputs[i].changed) return true;
    }
    return false;
  }
  bool shows(std::string_view s) const { return text.find(s) != std::string::npos; }
  // A frame with the pointer parked off every item: a tooltip window would
  // end the frame's text log early.
  void look() {
    ui.move_mouse(ImVec2(2.0f, ui.io().DisplaySize.y - 2.0f));
    ui.frame(fn());
  }
  ImRect canvas() { return ui.item("piano_roll_canvas").rect; }
  // Screen point of a beat and the middle of a degree's row.
  ImVec2 at(float beat, float degree) {
    const ImRect r = canvas();
    PianoRollGeometry g = editor.piano_roll.geometry(r.Min, r.Max);
    return ImVec2(g.x_of_beat(beat), g.y_of_degree(degree + 0.5f));
  }
};

TEST(PatternEditorFrames, ModesBarsAndOverrides) {
  Harness h;
  h.ui.frames(2, h.fn());
  ASSERT_EQ(h.pattern.bars.size(), 1u);  // an empty bar-mode pattern gets one 4/4 bar
  EXPECT_EQ(h.pattern.bars[0].head_rhythms.size(), 2u);
  EXPECT_TRUE(h.outputs.front().changed);
  // Quiet frames report nothing: no reload every frame.
  std::size_t mark = h.outputs.size();
  h.ui.frames(2, h.fn());
  EXPECT_FALSE(h.changed_since(mark));

  ASSERT_TRUE(h.ui.click("+##add_bar", h.fn()));
  EXPECT_EQ(h.pattern.bars.size(), 2u);
  EXPECT_EQ(h.editor.selected_bar, 0u);  // the selection does not move
  h.ui.frame(h.fn());  // the new bar's label shows from the next frame
  ASSERT_TRUE(h.ui.click("2##bar1", h.fn()));
  EXPECT_EQ(h.editor.selected_bar, 1u);
  h.look();
  EXPECT_TRUE(h.shows("Bar 2 Rhythm"));
  EXPECT_TRUE(h.shows("Time Signature: 4/4"));

  // Bar override: on at 12, then "19"; the bar label carries its steps.
  ASSERT_TRUE(h.ui.click("Bar scale override", h.fn()));
  ASSERT_TRUE(h.pattern.bars[1].tuning);
  EXPECT_EQ(*h.pattern.bars[1].tuning, (model::Tuning{model::Tuning::EqualDivisions{12, 0}}));
  mark = h.outputs.size();
  ASSERT_TRUE(h.ui.click("19", h.fn()));
  EXPECT_TRUE(h.changed_since(mark));
  EXPECT_EQ(h.pattern.bars[1].tuning->equal_divisions()->divisions, 19u);
  h.look();
  EXPECT_TRUE(h.ui.has_item("2*19##bar1"));
  EXPECT_TRUE(h.shows("Scale: Equal 19 (bar)"));
  ASSERT_TRUE(h.ui.click("Bar scale override", h.fn()));
  EXPECT_FALSE(h.pattern.bars[1].tuning);

  // Free Length keeps the first bar and hands back the two-bar pattern.
  h.pattern.bars[1].notes.push_back(model::SequencedNote{});
  const model::Pattern before = h.pattern;
  mark = h.outputs.size();
  ASSERT_TRUE(h.ui.click("Free Length", h.fn()));
  EXPECT_EQ(h.pattern.length_mode, model::PatternLengthMode::FreeLength);
  ASSERT_EQ(h.pattern.bars.size(), 1u);
  EXPECT_EQ(h.pattern.bars[0].time_signature.beats_per_bar, 16u);
  bool undo_seen = false;
  for (std::size_t i = mark; i < h.outputs.size(); ++i) {
    if (h.outputs[i].undo_before) {
      EXPECT_EQ(*h.outputs[i].undo_before, before);
      undo_seen = true;
    }
  }
  EXPECT_TRUE(undo_seen);
  h.look();
  EXPECT_TRUE(h.shows("Free-length rhythm timeline"));
  ASSERT_TRUE(h.ui.click("Bar Mode", h.fn()));
  EXPECT_EQ(h.pattern.length_mode, model::PatternLengthMode::BarMode);
  EXPECT_EQ(h.pattern.bars.size(), 1u);
}

TEST(PatternEditorFrames, TreeToolsHeadsChildrenAndApply) {
  Harness h;
  h.ui.frames(2, h.fn());
  model::RhythmNode expected = h.pattern.bars[0].head_rhythms[0];
  ASSERT_TRUE(h.ui.click("Randomize", h.fn()));
  model::randomize_tree(expected, 12346, 3);
  EXPECT_EQ(h.pattern.bars[0].head_rhythms[0], expected);
  ASSERT_TRUE(h.ui.click("Randomize", h.fn()));
  model::randomize_tree(expected, 12347, 3);
  EXPECT_EQ(h.pattern.bars[0].head_rhythms[0], expected);

  ASSERT_TRUE(h.ui.click("Presets", h.fn()));
  ASSERT_TRUE(h.ui.click("5-7 Nested", h.fn()));
  EXPECT_EQ(h.pattern.bars[0].head_rhythms[0], model::default_presets()[1].root);

  // Copy the head, change it, paste it back.
  ASSERT_TRUE(h.ui.click("Copy tree", h.fn()));
  ASSERT_TRUE(h.ui.click("Randomize", h.fn()));
  ASSERT_TRUE(h.ui.click("Paste tree", h.fn()));
  EXPECT_EQ(h.pattern.bars[0].head_rhythms[0], model::default_presets()[1].root);

  ASSERT_TRUE(h.ui.click("+ Add Head Rhythm", h.fn()));
  ASSERT_EQ(h.pattern.bars[0].head_rhythms.size(), 3u);
  EXPECT_EQ(h.editor.head_visible, (std::vector<bool>{true, true, true}));
  // The third head's "+ child" (the last one laid out).
  h.ui.frame(h.fn());
  const std::vector<testing::ImGuiItem> plus = h.ui.find_items("+ child");
  ASSERT_FALSE(plus.empty());
  h.ui.click_at(plus.back().center(), h.fn());
  EXPECT_EQ(h.pattern.bars[0].head_rhythms[2].children.size(), 1u);
  // A hidden head keeps its tree but drops its lines from the piano roll.
  h.ui.frame(h.fn());
  ASSERT_GE(h.ui.find_items("##head_visible").size(), 3u);
  h.ui.click_at(h.ui.find_items("##head_visible")[2].center(), h.fn());
  h.ui.frame(h.fn());
  EXPECT_EQ(h.editor.piano_roll.head_visible, (std::vector<bool>{true, true, false}));

  h.editor.tree_view.apply_bar_count = 3;
  const model::RhythmNode head = h.pattern.bars[0].head_rhythms[0];
  ASSERT_TRUE(h.ui.click("Apply", h.fn()));
  ASSERT_EQ(h.pattern.bars.size(), 3u);
  for (const model::PatternBar& bar : h.pattern.bars) {
    EXPECT_EQ(bar.head_rhythms, std::vector<model::RhythmNode>{head});
    EXPECT_EQ(bar.time_signature.note_value, 4u);
  }
  bool undo_seen = false;
  for (const PatternEditorOutput& out : h.outputs) undo_seen |= out.undo_before.has_value();
  EXPECT_TRUE(undo_seen);
}

TEST(PatternEditorFrames, CanvasAddsAuditionsMovesResizesAndEditsVelocity) {
  Harness h;
  auto queue = audio::AudioCommandQueue::create();
  h.pattern.bars.resize(1);
  h.pattern.bars[0].time_signature = {4, 4};
  model::RhythmNode quarters;
  quarters.divisions = 4;
  h.pattern.bars[0].head_rhythms = {quarters};
  h.editor.piano_roll.command_queue = queue.producer;
  h.ui.frames(2, h.fn());

  // Picking the instrument sets the roll's sample, tuning and route.
  ASSERT_TRUE(h.ui.click("Instrument", h.fn()));
  ASSERT_TRUE(h.ui.click("Keys", h.fn()));
  EXPECT_EQ(h.pattern.instrument_id, 5u);
  EXPECT_EQ(h.editor.piano_roll.default_sample, 3u);
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.editor.piano_roll.steps_per_period, 19u);

  // A click adds a note on the nearest hit position and plays it.
  h.ui.click_at(h.at(1.1f, 10.0f), h.fn());
  ASSERT_EQ(h.pattern.bars[0].notes.size(), 1u);
  const model::SequencedNote added = h.pattern.bars[0].notes[0];
  EXPECT_FLOAT_EQ(added.start_beat, 1.0f);
  EXPECT_EQ(added.note, 10);
  EXPECT_EQ(added.sample_id, 3u);
  std::optional<audio::AudioCommand> command = queue.consumer.pop();
  ASSERT_TRUE(command);
  const auto* trigger = std::get_if<audio::AudioCommand::Trigger>(&*command);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->sample, 3u);
  EXPECT_FLOAT_EQ(trigger->rate, std::pow(2.0f, 10.0f / 19.0f));
  ASSERT_NE(trigger->route.instrument_id(), nullptr);
  EXPECT_EQ(*trigger->route.instrument_id(), 5u);
  EXPECT_FALSE(queue.consumer.pop());

  // Move by the body: the start lands on the snapped pointer beat.
  h.ui.drag(h.at(1.05f, 10.0f), h.at(3.2f, 12.0f), h.fn(), 4);
  h.ui.frame(h.fn());
  ASSERT_EQ(h.pattern.bars[0].notes.size(), 1u);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[0]), 3.0f);
  EXPECT_EQ(h.pattern.bars[0].notes[0].note, 12);
  EXPECT_FALSE(queue.consumer.pop());  // moves play nothing

  // Resize from the right edge: free while dragging, snapped on release.
  const ImVec2 edge(h.at(3.5f, 12.0f).x - 3.0f, h.at(3.5f, 12.0f).y);
  h.ui.drag(edge, ImVec2(edge.x + 50.0f, edge.y), h.fn(), 5);
  h.ui.frame(h.fn());
  EXPECT_FLOAT_EQ(h.pattern.bars[0].notes[0].duration, 2.0f);
  EXPECT_EQ(h.editor.piano_roll.drag_mode, PianoRollDrag::Idle);

  // Velocity lane: dragged on the selected note down to the bottom edge.
  const ImRect lane = h.ui.item("velocity_lane").rect;
  const float x = h.at(4.0f, 12.0f).x;
  h.ui.drag(ImVec2(x, lane.Min.y + 10.0f), ImVec2(x, lane.Max.y - 1.0f), h.fn(), 4);
  h.ui.frame(h.fn());
  EXPECT_LT(h.pattern.bars[0].notes[0].volume, 0.05f);
  h.look();
  EXPECT_TRUE(h.shows(" | Sel #0 v=0.02 p=0.00"));
  EXPECT_TRUE(h.ui.has_item("##sel_vel"));

  // Shortcut commands: cut, then paste a quarter beat later.
  const std::size_t mark = h.outputs.size();
  h.commands = {PianoRollEditCommand::Cut};
  h.ui.frame(h.fn());
  EXPECT_TRUE(h.pattern.bars[0].notes.empty());
  EXPECT_TRUE(h.changed_since(mark));
  h.commands = {PianoRollEditCommand::Paste};
  h.ui.frame(h.fn());
  ASSERT_EQ(h.pattern.bars[0].notes.size(), 1u);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[0]), 3.25f);

  // Right click deletes the selection.
  h.ui.click_at(h.at(0.5f, 2.0f), h.fn(), ImGuiMouseButton_Right);
  EXPECT_TRUE(h.pattern.bars[0].notes.empty());
}

TEST(PatternEditorFrames, WheelScrollsPitchAndCtrlWheelZooms) {
  Harness h;
  h.ui.frames(2, h.fn());
  const ImRect r = h.canvas();
  h.ui.move_mouse(ImVec2(r.Min.x + 300.0f, r.GetCenter().y));
  h.ui.frames(2, h.fn());
  h.ui.wheel_event(1.0f, widgets::WheelUnit::Lines, {});
  h.ui.frame(h.fn());
  EXPECT_FLOAT_EQ(h.editor.piano_roll.pitch_scroll, -0.5f);
  h.ui.wheel_event(1.0f, widgets::WheelUnit::Lines, widgets::WheelModifiers{true, false, false, false});
  h.ui.frame(h.fn());
  EXPECT_FLOAT_EQ(h.editor.piano_roll.zoom_x, 1.12f);
  EXPECT_NEAR(h.editor.piano_roll.scroll_beats, 0.80357f, 1e-3f);
}

TEST(PatternEditorFrames, CompactScreenHidesHeightAndStatusLine) {
  Harness wide;
  wide.ui.frames(2, wide.fn());
  EXPECT_TRUE(wide.ui.has_item("##canvas_h"));
  EXPECT_TRUE(wide.shows("Scale 12 | pitch 0–12 | zoom 1.0x | snap 1/4 | notes 0"));
  EXPECT_TRUE(wide.shows("Scale: Equal 12 (global)"));

  Harness compact(ImVec2(1366.0f, 768.0f));
  compact.ui.frames(2, compact.fn());
  EXPECT_FALSE(compact.ui.has_item("##canvas_h"));
  EXPECT_TRUE(compact.shows("Velocity lane — drag on selected note to adjust"));  // the log reached below
  EXPECT_FALSE(compact.shows("| snap 1/"));
  EXPECT_FALSE(compact.shows("Scale: Equal"));
  EXPECT_TRUE(compact.ui.has_item("piano_roll_canvas"));
  // A height set by hand holds until "Reset view".
  compact.editor.piano_roll.user_canvas_height = 150.0f;
  compact.ui.frame(compact.fn());
  EXPECT_FLOAT_EQ(compact.editor.piano_roll.canvas_height, 150.0f);
  ASSERT_TRUE(compact.ui.click("View", compact.fn()));
  ASSERT_TRUE(compact.ui.click("Reset view", compact.fn()));
  EXPECT_FALSE(compact.editor.piano_roll.user_canvas_height);
  EXPECT_LE(compact.editor.piano_roll.canvas_height, 320.0f);
}

TEST(PatternEditorFrames, PianoRollOnlyView) {
  Harness h;
  h.roll_only = true;
  h.ui.frames(2, h.fn());
  EXPECT_TRUE(h.shows("No bars in this pattern."));
  EXPECT_TRUE(h.pattern.bars.empty());  // not normalized here
  EXPECT_FALSE(h.outputs.back().changed);

  h.pattern.bars.resize(1);
  h.pattern.bars[0].time_signature = {4, 4};
  h.pattern.bars[0].notes.push_back(model::SequencedNote{});
  h.editor.selected_bar = 7;
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.editor.selected_bar, 0u);
  EXPECT_TRUE(h.ui.has_item("Show Grid Lines"));
  EXPECT_FALSE(h.changed_since(0));
  // A toolbar edit reaches the bar in the same frame.
  h.editor.piano_roll.selected = 0;
  ASSERT_TRUE(h.ui.click("Del", h.fn()));
  EXPECT_TRUE(h.pattern.bars[0].notes.empty());
  EXPECT_TRUE(h.outputs.back().changed || h.changed_since(h.outputs.size() - 3));
}

// [SECTION] notes land where they play --------------------------------------------------

model::RhythmNode head_of(std::uint32_t divisions) {
  model::RhythmNode head = model::single_division_head();
  head.divisions = divisions;
  return head;
}

// The pattern played by an instrument whose sample is a one-frame click,
// exported through the real mixdown at 120 BPM (24000 frames a beat): the
// frames where clicks start.
std::vector<std::size_t> exported_onsets(const model::Pattern& pattern) {
  model::SequencerState doc;
  doc.bpm = 120.0f;
  model::Instrument keys;
  keys.id = 5;
  keys.name = "Keys";
  keys.sample_id = 0;
  doc.instruments.push_back(keys);
  model::Pattern placed = pattern;
  placed.id = 1;
  placed.instrument_id = 5;
  doc.patterns.push_back(placed);
  model::PatternClip clip;
  clip.pattern_id = 1;
  doc.playlist.clips.push_back(clip);
  audio::SampleLibrary library;
  library.add(model::Sample::from_mono("click", {1.0f}, 48000));
  quorindel::testing::TempDir dir;
  const render::BounceResult result = render::bounce_with_options(doc, library, dir / "pattern.wav", {}, nullptr);
  EXPECT_TRUE(result.ok()) << result.error();
  SF_INFO info{};
  SNDFILE* file = quorindel::testing::open_sound_file(dir / "pattern.wav", SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  std::vector<float> left;
  for (std::size_t i = 0; i < frames.size(); i += static_cast<std::size_t>(info.channels)) left.push_back(frames[i]);
  return quorindel::testing::onsets(left);
}

// Every stored note lies inside its bar, and the export starts a click at
// each stored note's place in the pattern (and nowhere else).
void expect_every_note_heard(const model::Pattern& pattern) {
  std::vector<std::size_t> expected;
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) {
    const double length = pattern.bars[k].time_signature.beats_per_bar;
    for (const model::SequencedNote& note : pattern.bars[k].notes) {
      const double in_bar = note.start_in_bar_beats();
      EXPECT_TRUE(in_bar >= 0.0 && in_bar < length) << "bar " << k + 1 << " holds a note at " << in_bar;
      expected.push_back(quorindel::testing::frame_of(pattern.note_start_beats(k, note), 24000.0));
    }
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  const std::vector<std::size_t> heard = exported_onsets(pattern);
  EXPECT_EQ(heard, expected);
}

// Pattern beats of the notes, in bar order.
std::vector<float> pattern_positions(const model::Pattern& pattern) {
  std::vector<float> out;
  for (std::size_t k = 0; k < pattern.bars.size(); ++k) {
    for (const model::SequencedNote& note : pattern.bars[k].notes) {
      out.push_back(static_cast<float>(pattern.note_start_beats(k, note)));
    }
  }
  return out;
}

bool holds(const std::vector<float>& beats, float beat) {
  return std::any_of(beats.begin(), beats.end(), [&](float b) { return std::fabs(b - beat) < 1e-4f; });
}

std::size_t note_count(const model::Pattern& pattern) {
  std::size_t n = 0;
  for (const model::PatternBar& bar : pattern.bars) n += bar.notes.size();
  return n;
}

TEST(PatternEditorBars, EveryNoteClickedMovedPastedOrQuantizedIsHeard) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> bar_beats;
    std::vector<std::uint32_t> head_divisions;  // the heads of every bar
    std::vector<float> clicks;                  // beats clicked, one row up each
    float expected_end_hit;                     // a click past the end lands here
    float expected_grid_end;                    // a move, paste or quantize past the end
  };
  const std::vector<Case> cases{
      // Hits 0, 1, ... 7: whole-beat snapping.
      {"two 4/4 bars, one quarter head", {4, 4}, {4}, {0.9f, 3.9f, 4.0f, 6.1f}, 7.0f, 7.0f},
      // A 3-beat bar against a 2-beat bar, thirds and halves of each: hits
      // 0, 1, 1.5, 2 | 3, 3.667, 4, 4.333; the densest gap (1/3) gives a
      // third-beat grid.
      {"three against two", {3, 2}, {3, 2}, {1.4f, 2.9f, 3.6f, 4.2f}, 4.3333335f, 4.6666665f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.pattern.bars.clear();
    for (std::uint32_t beats : c.bar_beats) {
      model::PatternBar bar;
      bar.time_signature = {beats, 4};
      for (std::uint32_t d : c.head_divisions) bar.head_rhythms.push_back(head_of(d));
      h.pattern.bars.push_back(bar);
    }
    h.ui.frames(2, h.fn());

    // Clicks anywhere in the pattern, and one past its end.
    float degree = 1.0f;
    for (float beat : c.clicks) {
      h.ui.click_at(h.at(beat, degree), h.fn());
      degree += 1.0f;
    }
    ASSERT_EQ(note_count(h.pattern), c.clicks.size());
    const float end = static_cast<float>(h.pattern.bar_start_beats(h.pattern.bars.size()));
    h.ui.click_at(h.at(end + 0.4f, degree), h.fn());
    ASSERT_EQ(note_count(h.pattern), c.clicks.size() + 1);
    std::vector<float> at = pattern_positions(h.pattern);
    EXPECT_TRUE(holds(at, c.expected_end_hit));

    // The first note moved across the first bar line, then past the end.
    const float first = at.front();
    const float bar_line = static_cast<float>(h.pattern.bar_start_beats(1));
    h.ui.drag(h.at(first + 0.05f, 1.0f), h.at(bar_line + 0.1f, 1.0f), h.fn(), 4);
    h.ui.frame(h.fn());
    at = pattern_positions(h.pattern);
    EXPECT_TRUE(holds(at, bar_line));
    expect_every_note_heard(h.pattern);
    h.ui.drag(h.at(bar_line + 0.05f, 1.0f), h.at(end + 0.6f, 1.0f), h.fn(), 4);
    h.ui.frame(h.fn());
    at = pattern_positions(h.pattern);
    EXPECT_TRUE(holds(at, c.expected_grid_end));

    // That note copied and pasted a quarter beat on, again and again: the
    // last pastes stay on the grid's last step before the end.
    for (int i = 0; i < 3; ++i) {
      h.commands = {PianoRollEditCommand::Copy, PianoRollEditCommand::Paste};
      h.ui.frame(h.fn());
    }
    at = pattern_positions(h.pattern);
    EXPECT_EQ(note_count(h.pattern), c.clicks.size() + 4);
    for (float beat : at) EXPECT_LT(beat, end);

    // Quantize: every note on the grid, none past the end.
    h.commands = {PianoRollEditCommand::Quantize};
    h.ui.frame(h.fn());
    at = pattern_positions(h.pattern);
    EXPECT_EQ(at.size(), c.clicks.size() + 4);
    for (float beat : at) EXPECT_LE(beat, c.expected_grid_end + 1e-4f);
    expect_every_note_heard(h.pattern);
  }
}

TEST(PatternEditorBars, ApplyTreeToTwoBarsThenClickTheHitsOfTheSecondBar) {
  Harness h;
  h.ui.frames(2, h.fn());
  h.pattern.bars[0].head_rhythms[0] = head_of(4);
  h.editor.tree_view.apply_bar_count = 2;
  ASSERT_TRUE(h.ui.click("Apply", h.fn()));
  ASSERT_EQ(h.pattern.bars.size(), 2u);
  h.ui.frame(h.fn());
  // The canvas spans both bars; "Fit width" fits them.
  ASSERT_TRUE(h.ui.click("View", h.fn()));
  ASSERT_TRUE(h.ui.click("Fit width", h.fn()));
  h.ui.click_at(ImVec2(2.0f, h.ui.io().DisplaySize.y - 2.0f), h.fn());  // closes the View popup
  EXPECT_FLOAT_EQ(h.editor.piano_roll.zoom_x, h.canvas().GetWidth() / (8.0f * kPianoRollPixelsPerBeat));
  h.ui.click_at(h.at(4.0f, 3.0f), h.fn());
  h.ui.click_at(h.at(6.0f, 5.0f), h.fn());
  ASSERT_EQ(h.pattern.bars[1].notes.size(), 2u);
  EXPECT_TRUE(h.pattern.bars[0].notes.empty());
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[1].notes[0]), 0.0f);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[1].notes[1]), 2.0f);
  // The roll shows the second bar's notes where they play, selected bar or not.
  h.ui.frame(h.fn());
  ASSERT_EQ(h.editor.piano_roll.notes.size(), 2u);
  EXPECT_FLOAT_EQ(note_position(h.editor.piano_roll.notes[1]), 6.0f);
  expect_every_note_heard(h.pattern);
}

TEST(PatternEditorBars, NearTheEndANoteStaysOnItsGridsLastStep) {
  Harness h;
  h.ui.frames(2, h.fn());  // a new default pattern: one 4/4 bar
  const std::uint32_t n = h.editor.piano_roll.snap_denominator();
  ASSERT_GT(n, 0u);
  const float last_step = 4.0f - 1.0f / static_cast<float>(n);
  h.ui.click_at(h.at(1.0f, 2.0f), h.fn());
  ASSERT_EQ(h.pattern.bars[0].notes.size(), 1u);
  // Dragged past beat 3.5.
  const float start = note_position(h.pattern.bars[0].notes[0]);
  h.ui.drag(h.at(start + 0.1f, 2.0f), h.at(3.9f, 2.0f), h.fn(), 4);
  h.ui.frame(h.fn());
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[0]), last_step);
  // Quantize of a note at 3.6 and one at 3.99.
  model::SequencedNote late;
  late.note = 7;
  late.set_start_in_bar(3.6);
  h.pattern.bars[0].notes = {late};
  late.set_start_in_bar(3.99);
  h.pattern.bars[0].notes.push_back(late);
  h.commands = {PianoRollEditCommand::Quantize};
  h.ui.frame(h.fn());
  const float snapped_36 = std::fmin(std::round(3.6f * static_cast<float>(n)) / static_cast<float>(n), last_step);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[0]), snapped_36);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[1]), last_step);
  // A note at 3.9, clicked (selected), copied and pasted a quarter beat on:
  // the copy takes the last step too.
  late.set_start_in_bar(3.9);
  late.note = 9;
  h.pattern.bars[0].notes = {late};
  h.ui.click_at(h.at(3.95f, 9.0f), h.fn());
  ASSERT_EQ(h.editor.piano_roll.selected, 0u);
  h.commands = {PianoRollEditCommand::Copy, PianoRollEditCommand::Paste};
  h.ui.frame(h.fn());
  ASSERT_EQ(h.pattern.bars[0].notes.size(), 2u);
  EXPECT_FLOAT_EQ(note_position(h.pattern.bars[0].notes[1]), last_step);
}

}  // namespace
}  // namespace quorindel::ui::editors
