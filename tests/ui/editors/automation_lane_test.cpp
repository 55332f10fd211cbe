/*
 * Exercises the automation strip's coordinate mapping, the lane widget that edits points on it,
 * and the playlist panel that adds and removes whole lanes. The widget tests run headless ImGui
 * frames: a draw callback rebuilds the window, the fixture injects mouse or key input, and the
 * assertions then read the model structs the callback edited. Items are found by label from frames
 * already drawn, so each test draws a few frames before its first lookup and another after a
 * change in layout. The UI state objects outlive the frames, which lets a drag or a text edit span
 * several of them.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "support/imgui_fixture.hpp"
#include "ui/editors/automation_lane.hpp"
#include "ui/editors/playlist_automation.hpp"

namespace quorindel::ui::editors {
namespace {

TEST(AutomationStrip, MappingClampsAndFindsTheTopmostPoint) {
  const AutomationStrip strip{ImVec2(0, 0), ImVec2(200, 56), 8.0f};
  // x 50 of 200 over 8 beats gives beat 2. y runs downwards, so 14 of 56 gives 1 - 0.25 = 0.75.
  const model::AutomationPoint added = strip.point_for(ImVec2(50, 14));
  EXPECT_FLOAT_EQ(added.beat, 2.0f);
  EXPECT_FLOAT_EQ(added.value, 0.75f);
  EXPECT_FLOAT_EQ(strip.point_for(ImVec2(-10, -5)).value, 1.0f);
  EXPECT_FLOAT_EQ(strip.point_for(ImVec2(500, 80)).beat, 8.0f);
  // Points stored outside 0..len sit on the edge; later points lie on top.
  const std::vector<model::AutomationPoint> points{{20.0f, 0.5f}, {8.0f, 0.5f}};
  EXPECT_FLOAT_EQ(strip.point_position(points[0]).x, 200.0f);
  // Both points clamp to x = 200 at half height, so a pointer 2 px to the left reaches either one
  // and the higher index has to win.
  EXPECT_EQ(strip.point_at(points, ImVec2(198, 28)), 1u);
  // A length below one beat still spans one beat.
  EXPECT_FLOAT_EQ(AutomationStrip({ImVec2(0, 0), ImVec2(200, 56), 0.5f}).point_for(ImVec2(200, 0)).beat, 1.0f);
}

// Two lanes drawn through one shared UI state, so a drag begun in one lane could leak into the
// other if the state did not tell them apart.
struct LaneHarness {
  testing::ImGuiFixture ui;
  AutomationLaneUi shared;
  model::AutomationLane a, b;
  bool changed = false;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 400));
    ImGui::Begin("Lanes");
    ImGui::PushID(0);
    // The flag accumulates over frames until a test resets it. The compound assignment also
    // evaluates its right side every time, so both lanes are drawn even after a change.
    changed |= shared.draw_sized("Volume", a, 8.0f, 56.0f);
    ImGui::PopID();
    ImGui::PushID(1);
    changed |= shared.draw_sized("", b, 8.0f, 56.0f);
    ImGui::PopID();
    ImGui::End();
  }
  testing::ImGuiFixture::Draw fn() {
    return [this] { draw(); };
  }
};

TEST(AutomationLaneUi, ClickAddsDragMovesOnlyThatLanesPoint) {
  LaneHarness h;
  h.ui.frames(2, h.fn());
  const auto strips = h.ui.find_items("automation_strip");
  ASSERT_EQ(strips.size(), 2u);
  const ImRect first = strips[0].rect;
  // A quarter of the width is beat 2 of 8, and 14 px down the 56 px strip is value 0.75.
  h.ui.click_at(ImVec2(first.Min.x + first.GetWidth() / 4, first.Min.y + 14), h.fn());
  ASSERT_EQ(h.a.points.size(), 1u);
  EXPECT_NEAR(h.a.points[0].beat, 2.0f, 1e-4);
  EXPECT_NEAR(h.a.points[0].value, 0.75f, 1e-4);
  h.b.points = {{2.0f, 0.75f}};  // same place in the second lane
  // A click on a point adds nothing.
  const ImVec2 point(first.Min.x + first.GetWidth() / 4, first.Min.y + 14);
  h.ui.click_at(point, h.fn());
  EXPECT_EQ(h.a.points.size(), 1u);
  // Press on the point and drag it past the bottom edge.
  h.ui.move_mouse(point);
  // Input is queued and takes effect in the next frame, so hover, press, move and release each get
  // a frame of their own.
  h.ui.frame(h.fn());
  h.ui.mouse_down();
  h.ui.frame(h.fn());
  // 100 px down leaves the 56 px strip, so the value clamps to 0, while the 10 px sideways still
  // shift the beat in proportion to the strip's width.
  h.ui.move_mouse(ImVec2(point.x + 10, point.y + 100));
  h.ui.frame(h.fn());
  h.ui.frame(h.fn());
  h.ui.mouse_up();
  h.ui.frame(h.fn());
  EXPECT_FLOAT_EQ(h.a.points[0].value, 0.0f);
  EXPECT_NEAR(h.a.points[0].beat, 2.0f + 10.0f / first.GetWidth() * 8.0f, 1e-4);
  EXPECT_EQ(h.b.points[0], (model::AutomationPoint{2.0f, 0.75f}));
  EXPECT_FALSE(h.shared.dragging);
}

TEST(AutomationLaneUi, PlusAndClear) {
  LaneHarness h;
  h.ui.frames(2, h.fn());
  ASSERT_TRUE(h.ui.click("+", h.fn()));
  ASSERT_TRUE(h.ui.click("+", h.fn()));
  EXPECT_EQ(h.a.points.size(), 2u);
  EXPECT_EQ(h.a.points[1], (model::AutomationPoint{4.0f, 0.8f}));
  // The two additions already set this sticky flag, so it is cleared to make the last check speak
  // for Clear alone.
  h.changed = false;
  ASSERT_TRUE(h.ui.click("Clear", h.fn()));
  EXPECT_TRUE(h.a.points.empty());
  EXPECT_TRUE(h.changed);
}

TEST(PlaylistAutomation, AddsLanesForInstrumentMasterAndPluginAndRemovesOne) {
  testing::ImGuiFixture ui(ImVec2(1600, 900));
  AutomationLaneUi clip_ui, lane_ui;
  std::vector<model::AudioPlaylistClip> audio;
  model::PlaylistAutomation automation;
  std::vector<model::Instrument> instruments(1);
  instruments[0].id = 7;
  instruments[0].name = "Pad";
  instruments[0].plugin_inserts.resize(2);
  // With insert 0 disabled, the new plugin lane has to skip it and target insert 1 and its first
  // parameter, id 9.
  instruments[0].plugin_inserts[0].enabled = false;
  instruments[0].plugin_inserts[0].params = {{3, "x", 0.0, {}}};
  instruments[0].plugin_inserts[1].params = {{9, "cutoff", 0.0, {}}, {10, "q", 0.0, {}}};
  PlaylistAutomationChanges last;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 850));
    ImGui::Begin("Automation");
    PlaylistAutomationInputs in{std::nullopt, clip_ui, lane_ui, {}, {}, audio, automation, instruments, 7, {}, 120.0f};
    last = draw_playlist_automation(in);
    // Runs in every frame, so the length has to stay at 16 beats before, during and after the lane
    // edits.
    EXPECT_FLOAT_EQ(playlist_automation_length(in), 16.0f);
    ImGui::End();
  };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("+ Inst", draw));
  ASSERT_TRUE(ui.click("+ Master", draw));
  ASSERT_TRUE(ui.click("+ Plugin", draw));
  ASSERT_EQ(automation.lanes.size(), 3u);
  EXPECT_EQ(automation.lanes[0].name, "Pad Vol");
  EXPECT_EQ(automation.lanes[1].name, "Master");
  EXPECT_EQ(automation.lanes[2].name, "Pad P0");
  EXPECT_EQ(automation.lanes[2].target, (model::AutomationTarget{model::AutomationTarget::PluginParam{7, 1, 9}}));
  ui.frame(draw);
  const auto removes = ui.find_items("✕");
  ASSERT_EQ(removes.size(), 3u);
  // Removing the middle lane shows that the button acts on its own row: "Pad P0" moves from index
  // 2 to 1 and "Pad Vol" stays at 0.
  ui.click_at(removes[1].center(), draw);
  ASSERT_EQ(automation.lanes.size(), 2u);
  EXPECT_EQ(automation.lanes[1].name, "Pad P0");
}

// Ctrl+click on the clip fader and a typed value: it lands inside 0..1.5.
TEST(PlaylistAutomation, TypedClipFaderValuesStayInItsRange) {
  testing::ImGuiFixture ui(ImVec2(1600, 900));
  AutomationLaneUi clip_ui, lane_ui;
  std::vector<model::AudioPlaylistClip> audio(1);
  audio[0].length_beats = 4.0f;
  model::PlaylistAutomation automation;
  PlaylistAutomationChanges last;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 850));
    ImGui::Begin("Automation");
    PlaylistAutomationInputs in{0, clip_ui, lane_ui, {}, {}, audio, automation, {}, std::nullopt, {}, 120.0f};
    last = draw_playlist_automation(in);
    ImGui::End();
  };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Audio clip envelope", draw));
  ui.frame(draw);
  // One value above the range, one below and one inside: 1.9 becomes 1.5, -3 becomes 0, and 0.8
  // passes unchanged.
  for (const auto& [typed, expected] : {std::pair{"1.9", 1.5f}, {"-3", 0.0f}, {"0.8", 0.8f}}) {
    // Ctrl has to be down during the click, because that is what turns an ImGui slider into a text
    // field.
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.click_at(ui.item("##clip_fader").center(), draw);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.frame(draw);
    // Selecting all the text first makes the typed digits replace the fader's current value
    // instead of being inserted into it.
    ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
    ui.type_text(typed);
    ui.frame(draw);
    ui.press_key(GLFW_KEY_ENTER, draw);
    ui.frame(draw);
    EXPECT_EQ(audio[0].volume, expected) << typed;
  }
}

}  // namespace
}  // namespace quorindel::ui::editors
