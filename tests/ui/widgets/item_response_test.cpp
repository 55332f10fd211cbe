/*
 * Checks how pointer frames become presses, clicks and drags, and how a dragged sample list is
 * matched to its payload. The first tests feed scripted steps through run, which carries one state
 * from frame to frame and returns a response per step. The headless test sends similar gestures
 * through a real ImGui window, drawing after each mouse change so that no press or release is
 * missed. The last test needs no frames: it publishes two drags and checks which payload still
 * finds its samples.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/imgui_fixture.hpp"
#include "ui/widgets/item_response.hpp"
#include "ui/widgets/sample_drag_payload.hpp"

namespace quorindel::ui::widgets {
namespace {

struct Step {
  ImVec2 position;
  bool down;
};

// Feeds frames: the button goes down in the first and follows `down` after.
std::vector<ItemResponse> run(const std::vector<Step>& steps) {
  ItemResponseState state;
  std::vector<ItemResponse> out;
  bool was_down = false;
  for (const Step& step : steps) {
    PointerSample sample;
    sample.position = step.position;
    sample.hovered = true;
    // Press and release are edges between neighbouring steps: down, down, up gives pressed in
    // frame 0 and released in frame 2.
    sample.primary_pressed = step.down && !was_down;
    sample.primary_down = step.down;
    sample.primary_released = !step.down && was_down;
    out.push_back(advance_item_response(state, sample));
    was_down = step.down;
  }
  return out;
}

TEST(ItemResponse, SmallMovementIsAClickNeverADrag) {
  // The farthest point, (13, 12), is about 3.6 px from the press, under the threshold of 6, so the
  // release counts as a click.
  const auto frames = run({{{10, 10}, true}, {{13, 12}, true}, {{12, 11}, false}});
  EXPECT_TRUE(frames[0].pressed);
  for (const ItemResponse& r : frames) {
    EXPECT_FALSE(r.dragged);
    EXPECT_FALSE(r.drag_started);
  }
  EXPECT_TRUE(frames[2].clicked);
}

TEST(ItemResponse, DragStartsPastTheThresholdMeasuredFromThePress) {
  // 4 px then 4 more: the second frame is 8 px from the press (past 6) although
  // each step alone is under the threshold.
  const auto frames = run({{{10, 10}, true}, {{14, 10}, true}, {{18, 10}, true}, {{25, 10}, true}, {{25, 10}, false}});
  EXPECT_FALSE(frames[1].dragged);
  EXPECT_TRUE(frames[2].drag_started);
  EXPECT_TRUE(frames[2].dragged);
  // The delta is measured from the previous frame, not from the press: 18 - 14 = 4 here, then 25 -
  // 18 = 7.
  EXPECT_FLOAT_EQ(frames[2].drag_delta.x, 4.0f);
  EXPECT_FALSE(frames[3].drag_started);
  EXPECT_FLOAT_EQ(frames[3].drag_delta.x, 7.0f);
  EXPECT_FLOAT_EQ(frames[3].press_position.x, 10.0f);
  // Once a drag has started, letting go ends the drag and must not also count as a click.
  EXPECT_FALSE(frames[4].clicked);
  EXPECT_TRUE(frames[4].drag_released);
}

TEST(ItemResponse, HeadlessFramesClickDragAndSecondaryClick) {
  testing::ImGuiFixture ui;
  ItemResponse last;
  std::vector<ItemResponse> seen;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("Area");
    last = interact_area("zone", ImVec2(200, 100));
    seen.push_back(last);
    ImGui::End();
  };
  ui.frames(2, draw);
  const ImVec2 centre = ui.item("zone").center();
  ui.click_at(centre, draw);
  EXPECT_TRUE(last.clicked);

  // Cleared so that the indexes below match the gesture: 0 hover, 1 press, 2 move by 20, 3 move to
  // 30, 4 release.
  seen.clear();
  ui.move_mouse(centre);
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  ui.move_mouse(ImVec2(centre.x + 20, centre.y));
  ui.frame(draw);
  ui.move_mouse(ImVec2(centre.x + 30, centre.y));
  ui.frame(draw);
  ui.mouse_up();
  ui.frame(draw);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(seen[1].pressed);
  EXPECT_TRUE(seen[2].drag_started);
  EXPECT_FLOAT_EQ(seen[3].drag_delta.x, 10.0f);
  EXPECT_FLOAT_EQ(seen[3].press_position.x, centre.x);
  EXPECT_FALSE(seen[4].clicked);

  ui.click_at(centre, draw, ImGuiMouseButton_Right);
  EXPECT_TRUE(last.secondary_clicked);
}

TEST(SampleDragPayload, SerialNamesTheCurrentDragOnly) {
  SampleDragRegistry drags;
  const SampleDragPayload first = drags.publish({"a.wav"});
  const SampleDragPayload second = drags.publish({"kick.wav", "snare.wav"});
  // Publishing the second drag makes the first payload stale, so it finds nothing.
  EXPECT_EQ(drags.peek(first), nullptr);
  ASSERT_NE(drags.peek(second), nullptr);
  // Taking with a stale payload gives an empty list and must leave the current drag in place, as
  // the next line shows.
  EXPECT_EQ(drags.take(first), std::vector<std::string>{});
  EXPECT_EQ(drags.take(second), (std::vector<std::string>{"kick.wav", "snare.wav"}));
  // The first take removed the samples, so a drop handled twice delivers them once.
  EXPECT_EQ(drags.take(second), std::vector<std::string>{});
  EXPECT_EQ(drags.peek(SampleDragPayload{}), nullptr);
}

}  // namespace
}  // namespace quorindel::ui::widgets
