// Typed values in the shared controls: Ctrl+click, a number typed, Enter —
// the stored value is inside the control's range whatever was typed, as it
// is after a drag.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/imgui_fixture.hpp"
#include "ui/widgets/sliders.hpp"

namespace quorindel::ui::widgets {
namespace {

using testing::ImGuiFixture;

TEST(BoundedEdit, ClampsKeepsTheValueBeforeANaNAndPinsAnEmptyRange) {
  EXPECT_EQ(bounded_edit(50.0f, 0.5f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(bounded_edit(-1.0f, 0.5f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(bounded_edit(0.25f, 0.5f, 0.0f, 1.0f), 0.25f);
  EXPECT_EQ(bounded_edit(INFINITY, 0.5f, 0.0f, 1.5f), 1.5f);
  EXPECT_EQ(bounded_edit(NAN, 0.5f, 0.0f, 1.0f), 0.5f);
  EXPECT_EQ(bounded_edit(NAN, NAN, -1.0f, 1.0f), -1.0f);
  EXPECT_EQ(bounded_edit(3.0f, 0.5f, 0.0f, 0.0f), 0.0f);  // a fade over a clip of no length
}

// Ctrl+click on the item, the text typed over the selection, Enter.
void type_into(ImGuiFixture& ui, const std::string& label, const std::string& text,
               const ImGuiFixture::Draw& draw) {
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.click_at(ui.item(label).center(), draw);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(draw);
  ui.press_key(GLFW_KEY_A, draw, {GLFW_KEY_LEFT_CONTROL});
  ui.type_text(text);
  ui.frame(draw);
  ui.press_key(GLFW_KEY_ENTER, draw);
  ui.frame(draw);
}

TEST(BoundedControls, TypedValuesLandInsideTheRange) {
  ImGuiFixture ui;
  float slider = 0.5f;
  float drag = 0.5f;
  float fine = 0.0f;
  float empty = 0.0f;
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Always);
    ImGui::Begin("Controls");
    bounded_slider("##slider", slider, 0.0f, 1.0f);
    bounded_drag("##drag", drag, 0.01f, 0.0f, 1.5f);
    fine_slider(fine, -1.0f, 1.0f, 0.0f, "Pan", 3);
    bounded_drag("##empty", empty, 0.01f, 0.0f, 0.0f);
    ImGui::End();
  };
  ui.frames(2, draw);
  struct Case {
    std::string label;
    float* value;
    std::string typed;
    float expected;
  };
  const Case cases[] = {
      {"##slider", &slider, "50", 1.0f},  {"##slider", &slider, "-1", 0.0f}, {"##slider", &slider, "0.75", 0.75f},
      {"##drag", &drag, "1.9", 1.5f},     {"##drag", &drag, "-3", 0.0f},     {"##drag", &drag, "1e9", 1.5f},
      {"##fine", &fine, "7", 1.0f},       {"##fine", &fine, "-7", -1.0f},    {"##empty", &empty, "4", 0.0f},
  };
  for (const Case& c : cases) {
    type_into(ui, c.label, c.typed, draw);
    EXPECT_EQ(*c.value, c.expected) << c.label << " typed " << c.typed;
  }

  // A value stored outside the range is drawn at the nearer end but kept.
  slider = 3.0f;
  ui.frames(2, draw);
  EXPECT_EQ(slider, 3.0f);
}

}  // namespace
}  // namespace quorindel::ui::widgets
