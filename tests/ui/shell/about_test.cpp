// The About window over real frames: centred on every screen size and every
// opening, closed by "Close", its link only with an address, and independent
// of the help window.

#include "ui/shell/about.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/imgui_fixture.hpp"
#include "ui/shell/help.hpp"

namespace quorindel::ui::shell {
namespace {

using testing::ImGuiFixture;

// Looks the window up by its title, so this text must match the title the window is opened with.
// The result is null until the window has been drawn in the current ImGui context.
ImGuiWindow* about_window() { return ImGui::FindWindowByName("About Quorindel"); }

TEST(AboutWindow, CentredAtEverySizeAndOpening) {
  // One wide and one tall screen, so a position that suits only one shape fails.
  for (const ImVec2 screen : {ImVec2(1280.0f, 800.0f), ImVec2(700.0f, 1000.0f)}) {
    ImGuiFixture ui(screen);
    bool show = true;
    auto draw = [&] { show_about_window(show, {}); };
    // ImGui learns the size of a window's contents only by drawing them, so the position is read
    // after a few frames.
    ui.frames(3, draw);
    ImGuiWindow* w = about_window();
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 420.0f);
    // Position plus half the size; on the 1280 by 800 screen this must come to 640, 400, give or
    // take a pixel of rounding.
    const ImVec2 centre(w->Pos.x + w->Size.x * 0.5f, w->Pos.y + w->Size.y * 0.5f);
    EXPECT_NEAR(centre.x, screen.x * 0.5f, 1.0f);
    EXPECT_NEAR(centre.y, screen.y * 0.5f, 1.0f);

    ASSERT_TRUE(ui.click("Close", draw));
    EXPECT_FALSE(show);
    // Dragging the title bar does not move it (anchored, no move).
    show = true;
    ui.frames(2, draw);
    const ImVec2 before = about_window()->Pos;
    // A point just inside the top left corner, on the title bar. The drag then goes 100 pixels
    // right and down, far beyond the half pixel allowed below.
    ui.move_mouse(ImVec2(before.x + 40.0f, before.y + 5.0f));
    ui.frame(draw);
    ui.mouse_down();
    ui.frame(draw);
    ui.move_mouse(ImVec2(before.x + 140.0f, before.y + 105.0f));
    ui.frames(2, draw);
    ui.mouse_up();
    ui.frame(draw);
    EXPECT_NEAR(about_window()->Pos.x, before.x, 0.5f);
    EXPECT_NEAR(about_window()->Pos.y, before.y, 0.5f);
  }
}

TEST(AboutWindow, LinkOnlyWithAnAddressAndHelpStaysOpen) {
  ImGuiFixture ui;
  bool show_about = true;
  bool show_help = true;
  HelpPage page = HelpPage::UserManual;
  HelpWindow help;
  std::string address;
  int link_clicks = 0;
  // The address is captured by reference, so setting it later makes the link appear in the
  // following frames. Each frame adds its click as 0 or 1.
  auto draw = [&] {
    show_help_window(help, show_help, page, address);
    link_clicks += show_about_window(show_about, address).link_clicked;
  };
  ui.frames(2, draw);
  EXPECT_FALSE(ui.has_item("Website / Support →"));
  address = "https://example.org";
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Website / Support →", draw));
  EXPECT_EQ(link_clicks, 1);
  // Help is open at the same time, so the click is limited to the About window by name.
  ASSERT_TRUE(ui.click("Close", draw, ImGuiMouseButton_Left, "About Quorindel"));
  EXPECT_FALSE(show_about);
  EXPECT_TRUE(show_help);
}

TEST(AboutWindow, CreditsNameSixRolesInOrder) {
  const char* roles[] = {"immediate-mode UI framework", "cross-platform audio I/O", "VST3 plugin hosting",
                         "CLAP plugin hosting",         "WAV import/export",        "MIDI I/O"};
  // The loop runs over the length of kCredits, so a credit added there needs its role added here
  // at the same place.
  for (std::size_t i = 0; i < kCredits.size(); ++i) EXPECT_EQ(kCredits[i].role, roles[i]);
}

}  // namespace
}  // namespace quorindel::ui::shell
