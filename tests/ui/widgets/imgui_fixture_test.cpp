// The headless ImGui fixture drives real widgets: items found by label,
// clicked over real frames, keys seen by ImGui.

#include "support/imgui_fixture.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace quorindel::testing {
namespace {

TEST(ImGuiFixture, ClicksAButtonAndACheckboxByLabel) {
  ImGuiFixture ui;
  int presses = 0;
  bool loop = false;
  auto draw = [&] {
    ImGui::Begin("Transport");
    if (ImGui::Button("Press me")) ++presses;
    ImGui::Checkbox("Loop", &loop);
    ImGui::End();
  };
  // Items are found from what was drawn, so draw has to run before the first lookup.
  ui.frames(2, draw);
  ASSERT_TRUE(ui.has_item("Press me"));
  EXPECT_EQ(ui.item("Loop", "Transport").window, "Transport");

  EXPECT_TRUE(ui.click("Press me", draw));
  EXPECT_EQ(presses, 1);
  EXPECT_FALSE(loop);

  EXPECT_TRUE(ui.click("Loop", draw));
  EXPECT_TRUE(loop);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(ui.click("Loop", draw));
  EXPECT_FALSE(loop);

  // A press that starts off the button and is released on it does not count.
  const ImGuiItem button = ui.item("Press me");
  // Starts 200 px right of and below the button. ImGui counts a click when the press began on the
  // item, so moving onto the button with the mouse already down must not raise the count.
  ui.move_mouse(ImVec2(button.rect.Max.x + 200.0f, button.rect.Max.y + 200.0f));
  ui.mouse_down();
  // A frame runs after each mouse change so that ImGui sees press, move and release as separate
  // steps.
  ui.frame(draw);
  ui.move_mouse(button.center());
  ui.frame(draw);
  ui.mouse_up();
  ui.frame(draw);
  EXPECT_EQ(presses, 1);
}

TEST(ImGuiFixture, FindsLabelsThroughIdScopesAndWindows) {
  ImGuiFixture ui;
  int left_deletes = 0;
  int right_deletes = 0;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10.0f, 10.0f), ImGuiCond_Always);
    ImGui::Begin("Left");
    // The pushed ID changes the button's ImGui id but not its label, so a lookup by label must
    // still find it.
    ImGui::PushID("row 3");
    if (ImGui::Button("Delete")) ++left_deletes;
    ImGui::PopID();
    // ImGui hides the text after ## but uses it for the id. The fixture matches the full label,
    // which is why plain "Same text" finds nothing below.
    ImGui::Button("Same text##first");
    ImGui::Button("Same text##second");
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(400.0f, 10.0f), ImGuiCond_Always);
    ImGui::Begin("Right");
    if (ImGui::Button("Delete")) ++right_deletes;
    ImGui::End();
  };
  ui.frames(2, draw);

  EXPECT_EQ(ui.find_items("Delete").size(), 2u);
  EXPECT_THROW(ui.item("Delete"), std::runtime_error);  // ambiguous
  EXPECT_THROW(ui.item("Missing"), std::runtime_error);
  EXPECT_NE(ui.item("Same text##first").id, ui.item("Same text##second").id);
  EXPECT_FALSE(ui.has_item("Same text"));

  // The window name settles which of the two equal labels is meant; without it the lookup throws,
  // as checked above.
  EXPECT_TRUE(ui.click("Delete", draw, ImGuiMouseButton_Left, "Right"));
  EXPECT_EQ(right_deletes, 1);
  EXPECT_TRUE(ui.click("Delete", draw, ImGuiMouseButton_Left, "Left"));
  EXPECT_EQ(left_deletes, 1);
}

TEST(ImGuiFixture, KeysUseTheGlfwKeyCodes) {
  ImGuiFixture ui;
  int q_presses = 0;
  int undo_presses = 0;
  auto draw = [&] {
    // Passing false turns key repeat off, so a key held over several frames counts once.
    if (ImGui::IsKeyPressed(GLFW_KEY_Q, false)) ++q_presses;
    // Q is looked up by its raw GLFW code and Z through ImGui's own key map, so the test covers
    // both routes.
    if (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Z), false)) ++undo_presses;
  };
  ui.frame(draw);
  ui.press_key(GLFW_KEY_Q, draw);
  EXPECT_EQ(q_presses, 1);
  EXPECT_EQ(undo_presses, 0);

  ui.press_key(GLFW_KEY_Z, draw);
  EXPECT_EQ(undo_presses, 0);
  ui.press_key(GLFW_KEY_Z, draw, {GLFW_KEY_LEFT_CONTROL});
  EXPECT_EQ(undo_presses, 1);
  // press_key must release its modifiers too, or Ctrl would leak into the next key.
  EXPECT_FALSE(ui.io().KeyCtrl);
}

TEST(ImGuiFixture, DrawThatThrowsLeavesTheContextUsable) {
  ImGuiFixture ui;
  // The throw comes between Begin and End, so the window is left open in ImGui. The fixture has to
  // pass the exception on and still close the frame, or the next one would start with an
  // unbalanced window stack.
  EXPECT_THROW(ui.frame([] {
    ImGui::Begin("Half drawn");
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  bool pressed = false;
  auto draw = [&] {
    ImGui::Begin("Whole");
    // Button comes first in the expression so that it is drawn even once pressed is true. Keeping
    // the old value matters because frames after the click return false.
    pressed = ImGui::Button("OK") || pressed;
    ImGui::End();
  };
  ui.frame(draw);
  EXPECT_TRUE(ui.click("OK", draw));
  EXPECT_TRUE(pressed);
}

}  // namespace
}  // namespace quorindel::testing
