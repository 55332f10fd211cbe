// The shared fader and fine slider, the wheel functions over FrameInput and
// the text helpers, driven over real headless frames.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>

#include "support/imgui_fixture.hpp"
#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/sliders.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::widgets {
namespace {

using testing::ImGuiFixture;

// The flags are set by position: the first is Ctrl and the fourth is Command. Swapping fields in
// WheelModifiers would quietly change what these constants mean.
constexpr WheelModifiers kCtrl{true, false, false, false};
constexpr WheelModifiers kCommand{false, false, false, true};
constexpr WheelModifiers kNone{};

// A scrolling window with a fader inside, far enough down that the window
// has something to scroll.
struct FaderScene {
  float value = 0.5f;
  float fine = 0.5f;
  ControlResponse fader_response;
  ControlResponse fine_response;
  float scroll_y = 0.0f;

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_Always);
    ImGui::Begin("Strip");
    fader_response = vertical_fader(value, 0.0f, 1.0f, 0.8f, "Volume");
    fine_response = fine_slider(fine, 0.0f, 1.0f, 0.25f, "Pan", 7);
    ImGui::Dummy(ImVec2(10, 600));  // makes the window scroll
    // Read between Begin and End because GetScrollY reports on the current window.
    scroll_y = ImGui::GetScrollY();
    ImGui::End();
  }
};

// The fader's item is registered as "##fader"; the "Volume" text passed to it is not the label to
// look up.
ImVec2 fader_centre(const ImGuiFixture& ui) { return ui.item("##fader").center(); }

TEST(VerticalFader, CtrlOrCommandWheelStepsOncePerFrameAndTakesTheWheel) {
  ImGuiFixture ui;
  FaderScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ui.move_mouse(fader_centre(ui));
  ui.frame(draw);  // the fader claims its rectangle for the next frame

  ui.wheel_event(3.0f, WheelUnit::Lines, kCtrl);  // size ignored: one step
  ui.frame(draw);
  // One step is 0.002 of this 0..1 range. Three lines in one frame still give one step, so 0.5
  // becomes 0.502 and not 0.506.
  EXPECT_FLOAT_EQ(scene.value, 0.502f);
  EXPECT_TRUE(scene.fader_response.changed);
  EXPECT_EQ(scene.scroll_y, 0.0f) << "the window must not scroll with the fader's Ctrl+wheel";
  // The fader must ask for another frame after a wheel step. Taking the request here reads it from
  // the frame input.
  EXPECT_TRUE(ui.frame_input().take_repaint_request());

  // Command works like Ctrl, and the negative sign steps down, back to 0.5.
  ui.wheel_event(-1.0f, WheelUnit::Lines, kCommand);
  ui.frame(draw);
  EXPECT_FLOAT_EQ(scene.value, 0.5f);

  // At the top of the range it stays there.
  scene.value = 1.0f;
  // A further step would give 1.002, so the clamp has to hold the value at 1.
  ui.wheel_event(1.0f, WheelUnit::Lines, kCtrl);
  ui.frame(draw);
  EXPECT_FLOAT_EQ(scene.value, 1.0f);

  // Without Ctrl the value stays and the surrounding window scrolls.
  ui.wheel_event(-1.0f, WheelUnit::Lines, kNone);
  ui.frame(draw);
  // The extra frame lets the scroll show up in scroll_y, which is read while drawing.
  ui.frame(draw);
  EXPECT_FLOAT_EQ(scene.value, 1.0f);
  EXPECT_FALSE(scene.fader_response.changed);
  EXPECT_GT(scene.scroll_y, 0.0f);
}

TEST(VerticalFader, DoubleClickRestoresTheDefault) {
  ImGuiFixture ui;
  FaderScene scene;
  scene.value = 0.1f;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  const ImVec2 at = fader_centre(ui);
  ui.move_mouse(at);
  ui.frame(draw);
  bool changed_on_double = false;
  // Two press and release pairs at one spot form the double-click. The flag is read right after
  // the press frame, since the next draw replaces the response.
  for (int click = 0; click < 2; ++click) {
    ui.mouse_down();
    ui.frame(draw);
    changed_on_double = changed_on_double || scene.fader_response.double_clicked;
    ui.mouse_up();
    ui.frame(draw);
  }
  EXPECT_TRUE(changed_on_double);
  EXPECT_FLOAT_EQ(scene.value, 0.8f);
}

TEST(VerticalFader, DrawingLeavesAStoredValueBeyondTheRangeAlone) {
  ImGuiFixture ui;
  FaderScene scene;
  scene.value = 3.0f;   // a fader over 0..1 showing a louder stored volume
  scene.fine = -2.0f;
  // No input is sent, so the checks below compare exactly: drawing may show a value at the nearer
  // end but must not write the clamped value back.
  ui.frames(3, [&] { scene.draw(); });
  EXPECT_EQ(scene.value, 3.0f);
  EXPECT_EQ(scene.fine, -2.0f);
  EXPECT_FALSE(scene.fader_response.changed);
}

TEST(FineSlider, StepsAHundredthOfItsRangePerWheelFrame) {
  ImGuiFixture ui;
  FaderScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ImVec2 at;
  // Finds the slider by shape, wider than 100 px and lower than 40. The last match wins, and with
  // no match the point stays at (0, 0), so a change of layout or size can break this test.
  for (const auto& item : ui.items()) {
    if (item.rect.GetWidth() > 100.0f && item.rect.GetHeight() < 40.0f) at = item.center();  // the slider
  }
  ui.move_mouse(at);
  ui.frame(draw);
  // 120 points also make a single step, here a hundredth of the range: 0.5 becomes 0.51.
  ui.wheel_event(120.0f, WheelUnit::Points, kCtrl);
  ui.frame(draw);
  EXPECT_FLOAT_EQ(scene.fine, 0.51f);
  EXPECT_TRUE(scene.fine_response.changed);
  // The pointer is over the slider, so the fader must ignore the same wheel event.
  EXPECT_FLOAT_EQ(scene.value, 0.5f);
  // Unlike the fader, the fine slider leaves no repaint request after its step.
  EXPECT_FALSE(ui.frame_input().take_repaint_request());
}

TEST(WheelDeltaWithModifiers, SumsTakenEventsByUnitAndKeepsTheRest) {
  ImGuiFixture ui;
  const ImRect area(ImVec2(10, 10), ImVec2(200, 200));
  std::optional<float> result;
  std::size_t left_after = 0;
  // Captured by reference, so changing it further down affects the next draw.
  bool active = true;
  auto draw = [&] {
    result = wheel_delta_with_modifiers(area, active, true);
    left_after = ui.frame_input().events().size();
  };
  // The maximum corner counts as inside, which ImRect::Contains on its own would refuse.
  ui.move_mouse(ImVec2(200, 200));  // on the edge: inside
  ui.frame(draw);
  ui.wheel_event(3.0f, WheelUnit::Lines, kCtrl);
  ui.wheel_event(120.0f, WheelUnit::Points, kCtrl);
  ui.wheel_event(1.0f, WheelUnit::Lines, kNone);
  ui.frame(draw);
  ASSERT_TRUE(result.has_value());
  // Lines count as they are and points count a hundredth each: 3 + 120 / 100 = 4.2. The plain line
  // is not added.
  EXPECT_NEAR(*result, 4.2f, 1e-5f);
  // The two Ctrl events were taken out of the frame; the plain one stays for whoever handles
  // scrolling.
  EXPECT_EQ(left_after, 1u);
  EXPECT_FALSE(ui.frame_input().events().front().modifiers.ctrl);

  // Pages count ten.
  ui.wheel_event(-0.5f, WheelUnit::Pages, kCommand);
  ui.frame(draw);
  ASSERT_TRUE(result.has_value());
  // Half a page back is -0.5 * 10 = -5, and Command is accepted like Ctrl.
  EXPECT_FLOAT_EQ(*result, -5.0f);

  // Outside the rectangle: none, nothing removed.
  ui.move_mouse(ImVec2(300, 300));
  ui.wheel_event(2.0f, WheelUnit::Lines, kCtrl);
  ui.frame(draw);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(left_after, 1u);

  // Inactive: none and nothing touched, even inside.
  active = false;
  ui.move_mouse(ImVec2(50, 50));
  ui.wheel_event(2.0f, WheelUnit::Lines, kCtrl);
  ui.frame(draw);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(left_after, 1u);
}

TEST(WheelDeltaWithModifiers, ClaimedRectanglesWithholdTheWheelFromImGuiNextFrame) {
  ImGuiFixture ui;
  float canvas_scroll = 0.0f;
  std::optional<float> zoom_steps;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_Always);
    ImGui::Begin("Canvas");
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(250, 800));
    // The rectangle starts at the cursor position taken before the Dummy and has the same size, so
    // it covers the whole canvas and moves with it when the window scrolls.
    zoom_steps = wheel_delta_with_modifiers(ImRect(min, ImVec2(min.x + 250, min.y + 800)), true, true);
    canvas_scroll = ImGui::GetScrollY();
    ImGui::End();
  };
  ui.frames(2, draw);
  ui.move_mouse(ImVec2(100, 100));
  // Draws once with the pointer in place before the wheel turns: the claim made in this frame is
  // what keeps the next wheel event from ImGui.
  ui.frame(draw);
  ui.wheel_event(-2.0f, WheelUnit::Lines, kCtrl);
  ui.frame(draw);
  ASSERT_TRUE(zoom_steps.has_value());
  EXPECT_FLOAT_EQ(*zoom_steps, -2.0f);
  // The zoom used the wheel, so the window must not have scrolled as well.
  EXPECT_EQ(canvas_scroll, 0.0f);
  // A plain wheel is not claimed: ImGui scrolls the window.
  ui.wheel_event(-1.0f, WheelUnit::Lines, kNone);
  ui.frame(draw);
  ui.frame(draw);
  // The result is worked out afresh on each draw, so the earlier -2 must not linger once a plain
  // wheel arrives.
  EXPECT_FALSE(zoom_steps.has_value());
  EXPECT_GT(canvas_scroll, 0.0f);
}

TEST(BlockParentScroll, InsideClearsTheFrameOutsideLeavesIt) {
  ImGuiFixture ui;
  const ImRect area(ImVec2(0, 0), ImVec2(100, 100));
  ImVec2 delta_after;
  std::size_t events_after = 0;
  auto draw = [&] {
    block_parent_scroll_over_rect(area);
    delta_after = ui.frame_input().scroll_delta();
    events_after = ui.frame_input().events().size();
  };
  // Outside to the right only: y lies within the rectangle, so x alone has to rule the point out.
  ui.move_mouse(ImVec2(150, 50));
  ui.frame(draw);
  ui.wheel_event(1.0f, WheelUnit::Lines, kNone);
  ui.frame(draw);
  // The frame's scroll delta is in points, so one line arrives as kWheelPointsPerLine.
  EXPECT_FLOAT_EQ(delta_after.y, kWheelPointsPerLine);
  EXPECT_EQ(events_after, 1u);

  // Exactly on the maximum corner, which counts as inside here too.
  ui.move_mouse(ImVec2(100, 100));
  ui.frame(draw);
  ui.wheel_event(1.0f, WheelUnit::Lines, kCtrl);
  ui.frame(draw);
  // Both the summed delta and the event list are emptied, so code that runs later in the frame
  // finds no wheel in either.
  EXPECT_EQ(delta_after.y, 0.0f);
  EXPECT_EQ(events_after, 0u);
  EXPECT_EQ(ui.io().MouseWheel, 0.0f) << "withheld from ImGui: the rectangle was claimed the frame before";
}

TEST(TruncateLabel, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // The limit includes the ellipsis: "Snare_Hit" at 4 keeps three characters and adds one. At 0 a
  // text that is not empty still becomes a lone ellipsis, while an empty text stays empty. Cutting
  // by bytes would split the accented letters and arrows.
  const Case cases[] = {
      {"Kick", 4, "Kick"},
      {"Snare_Hit", 4, "Sna\xE2\x80\xA6"},
      {"Snare", 0, "\xE2\x80\xA6"},
      {"", 0, ""},
      {"\xC3\xA9t\xC3\xA9 \xE2\x86\x92 x", 7, "\xC3\xA9t\xC3\xA9 \xE2\x86\x92 x"},  // 7 characters, 11 bytes
      {"\xC3\xA9t\xC3\xA9 \xE2\x86\x92 x", 5, "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6"},
      {"\xE2\x86\x92\xE2\x86\x92\xE2\x86\x92", 2, "\xE2\x86\x92\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate_label(c.text, c.max), c.expected) << c.text << " / " << c.max;
}

TEST(TextHelpers, StylesMeasureAtTheirSizeAndRowsWrap) {
  ImGuiFixture ui(ImVec2(400, 300));
  std::vector<float> item_y;
  bool pressed = false;
  ImVec2 button_size;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(200, 300), ImGuiCond_Always);
    ImGui::Begin("Row");
    // Emptied on each draw so that the list holds the positions of the last frame alone.
    item_y.clear();
    WrappingRow row;
    for (int i = 0; i < 6; ++i) {
      // Called before the item is drawn, because the row has to decide from the width whether to
      // stay on the line or wrap.
      row.place(50.0f);
      ImGui::Dummy(ImVec2(50, 14));
      item_y.push_back(ImGui::GetItemRectMin().y);
    }
    if (min_size_button("OK", ImVec2(80, 30))) pressed = true;
    // Must directly follow the button, since ImGui reports the size of the last item. "OK" needs
    // less than 80 by 30, so the minimum size is what comes out.
    button_size = ImGui::GetItemRectSize();
    ImGui::End();
  };
  ui.frames(2, draw);
  EXPECT_EQ(item_y[0], item_y[1]);
  EXPECT_EQ(item_y[1], item_y[2]);
  EXPECT_GT(item_y[3], item_y[2]) << "a 200 px window holds three 50 px items per row";
  EXPECT_EQ(button_size.x, 80.0f);
  EXPECT_EQ(button_size.y, 30.0f);
  EXPECT_TRUE(ui.click("OK", draw));
  EXPECT_TRUE(pressed);

  ui.frame([&] {
    EXPECT_EQ(TextStyle::monospace(12.0f).font(), ui.fonts().mono);
    EXPECT_EQ(TextStyle::heading().font(), ui.fonts().bold);
    const float small = TextStyle::small().measure("Voices 3/64").x;
    const float body = TextStyle::body().measure("Voices 3/64").x;
    // Both styles measure the same text, so the ratio of widths follows the font sizes, 12 / 15 =
    // 0.8. The tolerance leaves room for rounded glyph widths.
    EXPECT_NEAR(small / body, 12.0f / 15.0f, 0.01f);
  });
}

}  // namespace
}  // namespace quorindel::ui::widgets
