// Themes: each call starts from ImGui's preset, the table's colours land in
// their slots, and buttons are at least 28 points high.

#include <gtest/gtest.h>

#include "support/imgui_fixture.hpp"
#include "ui/shell/theme.hpp"

namespace {

using namespace quorindel;
using ui::shell::apply_theme;
using ui::shell::theme_palette;
using ui::shell::to_imvec4;

bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(Theme, SwitchingBackRestoresExactlyTheDarkLook) {
  ImGuiStyle first;
  apply_theme(first, model::UiTheme::Dark, 15.0f);
  ImGuiStyle style;
  style.WindowRounding = 7.0f;  // set earlier; stays
  apply_theme(style, model::UiTheme::Dark, 15.0f);
  apply_theme(style, model::UiTheme::Light, 15.0f);
  EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], to_imvec4({236, 238, 242, 255})));
  apply_theme(style, model::UiTheme::Dark, 15.0f);
  for (int i = 0; i < ImGuiCol_COUNT; ++i) EXPECT_TRUE(same(style.Colors[i], first.Colors[i])) << "colour " << i;
  EXPECT_EQ(style.WindowRounding, 7.0f);
  EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], to_imvec4({22, 24, 28, 255})));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_PopupBg], to_imvec4({28, 30, 36, 255})));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonActive], to_imvec4({64, 120, 200, 255})));
  EXPECT_TRUE(same(style.Colors[ImGuiCol_TextSelectedBg], to_imvec4({64, 120, 200, 80})));
  EXPECT_EQ(style.ItemSpacing.x, 8.0f);
  EXPECT_EQ(style.ItemSpacing.y, 6.0f);
}

TEST(Theme, AnyByteOtherThanDarkGivesTheLightLook) {
  EXPECT_EQ(theme_palette(static_cast<model::UiTheme>(2)), theme_palette(model::UiTheme::Light));
  EXPECT_EQ(theme_palette(model::UiTheme::Light).selection_background, (ui::shell::Rgba8{64, 120, 200, 60}));
}

TEST(Theme, ButtonsAreAtLeast28PointsHighInEitherLook) {
  for (model::UiTheme theme : {model::UiTheme::Dark, model::UiTheme::Light}) {
    quorindel::testing::ImGuiFixture ui;
    apply_theme(theme);
    EXPECT_EQ(ui::shell::current_theme_palette(), theme_palette(theme));
    auto draw = [] {
      ImGui::Begin("Row");
      ImGui::Button("OK");
      ImGui::End();
    };
    ui.frames(2, draw);
    EXPECT_GE(ui.item("OK").rect.GetHeight(), 28.0f);
  }
}

}  // namespace

namespace {

// At start-up the theme is applied before the renderer builds the font atlas,
// when the fonts' sizes still read 0: buttons must still come out 28 high,
// not 28 + 2 x 14.
TEST(Theme, AppliedBeforeTheAtlasIsBuiltUsesTheFontsOwnSize) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  quorindel::ui::widgets::load_fonts(io);
  ASSERT_FALSE(io.Fonts->IsBuilt());
  apply_theme(quorindel::model::UiTheme::Dark);
  EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.y, (28.0f - quorindel::ui::widgets::kFontSizePixels) / 2.0f);
  ImGui::DestroyContext(context);
}

}  // namespace
