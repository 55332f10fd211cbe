// The rotary knob: its drag, angle and value-text rules, and the knob driven
// over real headless frames (drag up, drag past the end, double-click).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/imgui_fixture.hpp"
#include "ui/widgets/param_knob.hpp"

namespace quorindel::ui::widgets {
namespace {

using testing::ImGuiFixture;

TEST(ParamKnobBehaviour, DragStepsTwoHundredPointsPerRangeAndClamps) {
  // A negative distance is upward, since screen y grows downward: 0.25 + 100 / 200 = 0.75.
  EXPECT_FLOAT_EQ(knob_drag_step(0.25f, 0.0f, 1.0f, -100.0f), 0.75f);     // up 100 px: half the range
  EXPECT_FLOAT_EQ(knob_drag_step(1000.0f, 20.0f, 20000.0f, 1.0f), 900.1f);      // down 1 px: −0.5 % of 19980
  // Ten pixels are 5 % of 19980, or 999, which would give 1 and so stops at the minimum of 20.
  EXPECT_FLOAT_EQ(knob_drag_step(1000.0f, 20.0f, 20000.0f, 10.0f), 20.0f);      // clamped at the bottom
  EXPECT_FLOAT_EQ(knob_drag_step(0.9f, 0.0f, 1.0f, -50.0f), 1.0f);        // clamped at the top
  EXPECT_FLOAT_EQ(knob_drag_step(5.0f, 0.0f, 1.0f, 0.0f), 1.0f);          // out of range: first drag clamps
  // NaN cannot be stepped or clamped by comparison, so it falls to the minimum.
  EXPECT_FLOAT_EQ(knob_drag_step(NAN, 0.0f, 1.0f, 0.0f), 0.0f);
}

TEST(ParamKnobBehaviour, PointerAngleCoversMinusToPlusTwoPointFour) {
  EXPECT_FLOAT_EQ(knob_pointer_angle(0.0f, 0.0f, 1.0f), -2.4f);
  EXPECT_FLOAT_EQ(knob_pointer_angle(1.0f, 0.0f, 1.0f), 2.4f);
  // Uses an absolute tolerance because EXPECT_FLOAT_EQ allows almost no error around zero.
  EXPECT_NEAR(knob_pointer_angle(0.5f, 0.0f, 1.0f), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(knob_pointer_angle(7.0f, 0.0f, 1.0f), 2.4f);   // stored beyond the range: nearest end
  EXPECT_FLOAT_EQ(knob_pointer_angle(NAN, 0.0f, 1.0f), -2.4f);
  EXPECT_FLOAT_EQ(knob_pointer_angle(3.0f, 3.0f, 3.0f), -2.4f);  // empty range
  const ImVec2 up = knob_pointer_end(ImVec2(100, 100), 20.0f, 0.5f, 0.0f, 1.0f);
  EXPECT_NEAR(up.x, 100.0f, 1e-4f);
  EXPECT_NEAR(up.y, 85.0f, 1e-4f);  // 0.75 r straight up
}

// Hz switches to thousands with one decimal from 1000 on; below that it shows two decimals.
// Milliseconds show none, so 0.1 becomes "0". The other units here, "dB linear" included, show two
// decimals.
TEST(ParamKnobBehaviour, ValueTextByUnit) {
  struct Case {
    float value;
    const char* unit;
    const char* text;
  };
  const Case cases[] = {
      {999.9f, "Hz", "999.90"}, {1000.0f, "Hz", "1.0k"}, {1500.0f, "Hz", "1.5k"}, {4000.0f, "Hz", "4.0k"},
      {0.8f, "Hz", "0.80"},     {120.0f, "ms", "120"},   {0.1f, "ms", "0"},       {1.0f, "dB linear", "1.00"},
      {0.35f, "", "0.35"},      {-12.0f, "dB", "-12.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(knob_value_text(c.value, c.unit), c.text) << c.value << " " << c.unit;
}

// Draws one knob in a window of fixed place and size, so its centre stays valid between frames.
// The changed flag is overwritten on each draw and so describes the last frame alone.
struct KnobScene {
  float value = 0.5f;
  bool changed = false;
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_Always);
    ImGui::Begin("Knobs");
    changed = param_knob("Mix", value, 0.0f, 1.0f, 0.4f, "");
    ImGui::End();
  }
};

TEST(ParamKnob, DraggingUpRaisesAndEveryDraggedFrameReportsAChange) {
  ImGuiFixture ui;
  KnobScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  const ImVec2 centre = ui.item("Mix").center();
  EXPECT_FLOAT_EQ(ui.item("Mix").rect.GetWidth(), kKnobSize);

  ui.move_mouse(centre);
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  EXPECT_FALSE(scene.changed) << "a press alone changes nothing";
  // 40 px up is 40 / 200 of the range, so 0.5 becomes 0.7.
  ui.move_mouse(ImVec2(centre.x, centre.y - 40.0f));
  ui.frame(draw);
  EXPECT_TRUE(scene.changed);
  EXPECT_NEAR(scene.value, 0.7f, 1e-5f);
  // Another 360 px would add 1.8, far past the end, so the value stops at 1.
  ui.move_mouse(ImVec2(centre.x, centre.y - 400.0f));
  ui.frame(draw);
  EXPECT_FLOAT_EQ(scene.value, 1.0f);
  ui.frame(draw);  // held still at the top: still a change
  EXPECT_TRUE(scene.changed);
  EXPECT_FLOAT_EQ(scene.value, 1.0f);
  ui.mouse_up();
  ui.frame(draw);
  // A second frame after the release, because the check is about the knob at rest and not the
  // frame that saw the button go up.
  ui.frame(draw);
  EXPECT_FALSE(scene.changed);
}

TEST(ParamKnob, DoubleClickRestoresTheDefault) {
  ImGuiFixture ui;
  KnobScene scene;
  scene.value = 0.9f;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  // This click is also the first half of the double-click: the press below follows at the same
  // spot, close enough in time for ImGui to pair them.
  ui.click("Mix", draw);
  EXPECT_FLOAT_EQ(scene.value, 0.9f) << "a single click changes nothing";
  bool reset = false;
  ui.mouse_down();
  ui.frame(draw);
  // Gathered over the press and release frames because the next draw overwrites the flag, so the
  // test does not depend on which of the two reports the reset.
  reset = reset || scene.changed;
  ui.mouse_up();
  ui.frame(draw);
  reset = reset || scene.changed;
  EXPECT_TRUE(reset);
  EXPECT_FLOAT_EQ(scene.value, 0.4f);
}

}  // namespace
}  // namespace quorindel::ui::widgets
