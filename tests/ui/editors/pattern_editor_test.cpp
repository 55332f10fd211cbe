// The pattern editor and its piano roll in real headless frames, driven by
// label and pointer as a user drives them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "model/tree_tools.hpp"
#include "support/imgui_fixture.hpp"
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

}  // namespace
}  // namespace quorindel::ui::editors
