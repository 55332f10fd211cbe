// Layout rules, the workspace's stacking and heights, and the float controls:
// the plain functions without ImGui, then the panels over headless frames.

#include <gtest/gtest.h>

#include "support/imgui_fixture.hpp"
#include "ui/shell/layout.hpp"
#include "ui/shell/workspace_overlay.hpp"

namespace quorindel::ui::shell {
namespace {

using testing::ImGuiFixture;

// Both limits are checked from each side: 1400 by 800 is still roomy, while a width of 1399 or a
// height of 799 is compact on its own, however large the other side is.
TEST(Layout, CompactThresholdsAndSidePanelWidths) {
  EXPECT_FALSE(is_compact(ImVec2(1920, 1080)));
  EXPECT_TRUE(is_compact(ImVec2(1399, 1080)));
  EXPECT_TRUE(is_compact(ImVec2(1920, 799)));
  EXPECT_FALSE(is_compact(ImVec2(1400, 800)));
  EXPECT_EQ(piano_roll_canvas_height(ImVec2(1920, 1080)), 340.0f);
  EXPECT_EQ(piano_roll_canvas_height(ImVec2(1399, 1080)), 280.0f);

  // A row's widths are written as default, minimum, maximum. The right side also depends on how
  // many panels are open there and on whether the default is clamped.
  struct Case {
    ImVec2 screen;
    int right_open;
    bool clamp_default;
    SidePanelWidths left;
    SidePanelWidths right;
  };
  // The expected right maxima fit 38% of the screen shared among the open panels and held within
  // 200 to 400: 1920 * 0.38 / 2 = 364.8, 800 * 0.38 = 304. The left maxima fit 28% held within 180
  // to 300: 800 * 0.28 = 224. The zero screen checks that the widths fall to a floor instead of
  // reaching 0.
  const Case cases[] = {
      {ImVec2(1920, 1080), 1, false, {240, 160, 300}, {360, 160, 400}},
      {ImVec2(1920, 1080), 2, false, {240, 160, 300}, {360, 160, 364.8f}},
      {ImVec2(1280, 800), 1, false, {200, 160, 300}, {360, 160, 400}},
      {ImVec2(1399, 1080), 0, false, {200, 160, 300}, {360, 160, 400}},
      {ImVec2(800, 600), 1, false, {200, 160, 224}, {336, 160, 304}},
      {ImVec2(400, 600), 1, true, {200, 160, 180}, {280, 160, 200}},   // default 180 clamped up to 280
      {ImVec2(0, 0), 3, false, {200, 160, 180}, {180, 160, 200}},
  };
  for (const Case& c : cases) {
    const SidePanelWidths left = SidePanelWidths::left_sidebar(c.screen);
    const SidePanelWidths right = SidePanelWidths::right_panel(c.screen, c.right_open, c.clamp_default);
    // The streamed width, and the open count on the right side, tell which row failed; two rows
    // share the width 1920, so the count is needed there.
    EXPECT_EQ(left.default_width, c.left.default_width) << c.screen.x;
    EXPECT_FLOAT_EQ(left.max_width, c.left.max_width) << c.screen.x;
    EXPECT_EQ(left.min_width, 160.0f);
    EXPECT_FLOAT_EQ(right.default_width, c.right.default_width) << c.screen.x << " n=" << c.right_open;
    EXPECT_FLOAT_EQ(right.max_width, c.right.max_width) << c.screen.x << " n=" << c.right_open;
  }
  // A default above the maximum is kept within the range when shown.
  EXPECT_EQ(SidePanelWidths::right_panel(ImVec2(800, 600), 1).clamp(336.0f), 304.0f);
}

TEST(Layout, WorkspaceStopsAboveTheStatusStrip) {
  // On a screen 800 high the strip begins at 774, so a bottom edge of 774.6 is cut back to it.
  // Only the bottom may move; the sides must come through unchanged.
  const ImRect cut = clamp_workspace_above_status(ImRect(10, 68, 900, 774.6f), 800.0f);
  EXPECT_EQ(cut.Max.y, 774.0f);
  EXPECT_EQ(cut.Min.x, 10.0f);
  EXPECT_EQ(cut.Max.x, 900.0f);
  // An overlap of 0.4 px is tolerated and kept as it is, whereas 0.6 px above was cut.
  EXPECT_EQ(clamp_workspace_above_status(ImRect(10, 68, 900, 774.4f), 800.0f).Max.y, 774.4f);
  EXPECT_EQ(clamp_workspace_above_status(ImRect(10, 68, 900, 500), 800.0f).Max.y, 500.0f);
}

TEST(OverlayZOrder, ListOperations) {
  using enum OverlayPanel;
  OverlayZOrder order;
  // The list runs from back to front. It is seeded with a duplicate on purpose: raising the mixer
  // must remove both entries and append a single one.
  order.entries() = {MixerPanel, RackPanel, MixerPanel, AudioEditorPanel};
  order.bring_to_front(MixerPanel);
  EXPECT_EQ(order.entries(), (std::vector{RackPanel, AudioEditorPanel, MixerPanel}));
  // A listed panel keeps its place here; a missing one is appended. This differs from
  // bring_to_front, which moves a panel that is already listed.
  order.ensure_present(RackPanel);
  order.ensure_present(PluginManagerPanel);
  EXPECT_EQ(order.entries(), (std::vector{RackPanel, AudioEditorPanel, MixerPanel, PluginManagerPanel}));
  order.remove(AudioEditorPanel);
  order.remove(AudioEditorPanel);  // missing: no error
  // The flags stand for rack, mixer, plugin manager, audio editor. This call drops the closed
  // mixer but does not add the audio editor, though it is open and was removed above; adding is
  // left to synchronise.
  order.sync_open({true, false, true, true});
  EXPECT_EQ(order.entries(), (std::vector{RackPanel, PluginManagerPanel}));
  // Open but unlisted panels join at the front in kind order.
  OverlayZOrder fresh;
  fresh.synchronise({true, false, false, true});
  EXPECT_EQ(fresh.entries(), (std::vector{RackPanel, AudioEditorPanel}));
}

TEST(OverlayHeights, DefaultsClampsAndTheThreePanelStack) {
  // The default is half the workspace, raised to 120 and then capped by the workspace itself: 200
  // gives max(100, 120) = 120, but 100 gives 100.
  EXPECT_EQ(default_overlay_height(600), 300.0f);
  EXPECT_EQ(default_overlay_height(200), 120.0f);
  EXPECT_EQ(default_overlay_height(100), 100.0f);
  EXPECT_EQ(clamp_overlay_height(50, 600), 120.0f);
  EXPECT_EQ(clamp_overlay_height(900, 600), 600.0f);
  // When the workspace is lower than the 120 minimum, the maximum wins, so a panel cannot be
  // taller than its workspace.
  EXPECT_EQ(clamp_overlay_height(50, 90), 90.0f);
  // NaN compares false with everything, so an ordinary clamp could let it through; it has to give
  // the default height instead.
  EXPECT_EQ(clamp_overlay_height(NAN, 600), 300.0f);

  ImGuiFixture ui;
  ImGuiContext& context = ui.context();
  const ImRect workspace(ImVec2(0, 100), ImVec2(800, 700));  // 600 px high
  using enum OverlayPanel;
  // The offset is the summed height of the open panels stacked below, measured up from the
  // workspace bottom. Nothing is stored yet, so each counts with its default of 300: rack 0, mixer
  // 300, plugin manager 600.
  EXPECT_EQ(half_height_stack_offset(context, workspace, RackPanel, true, true, true), 0.0f);
  EXPECT_EQ(half_height_stack_offset(context, workspace, MixerPanel, true, true, true), 300.0f);
  const float pm_offset = half_height_stack_offset(context, workspace, PluginManagerPanel, true, true, true);
  EXPECT_EQ(pm_offset, 600.0f);
  // With the rack closed only the mixer's 300 px lies underneath.
  EXPECT_EQ(half_height_stack_offset(context, workspace, PluginManagerPanel, false, true, true), 300.0f);
  // The offset uses up all 600 px, so no room is left and the height falls to the 120 minimum, not
  // to 0. The bottom edge sits at 700 - 600 = 100, which puts the top at -20.
  const OverlayPlacement pm = place_overlay(workspace, read_overlay_height(context, "ws_plugin_manager", 600), pm_offset);
  EXPECT_EQ(pm.height, 120.0f);
  EXPECT_EQ(pm.top_left.y, 100.0f - 120.0f);  // from −120 to 0 above the workspace top
  // Stored values are clamped on read and written back.
  set_overlay_height(context, "ws_mixer", 5000.0f);
  EXPECT_EQ(read_overlay_height(context, "ws_mixer", 600), 600.0f);
}

// The workspace over real frames, with the editor's flags and list.
struct WorkspaceScene {
  // Flags and list live in the scene because draw_workspace works on them from frame to frame; a
  // test changes them between frames to open, close or raise panels.
  WorkspaceFlags flags;
  OverlayZOrder order;
  bool recovery = false;
  // The counters show whether a body callback ran in a frame, which the window list alone would
  // not tell.
  int rack_bodies = 0;
  int mixer_bodies = 0;
  int playlist_bodies = 0;
  ImRect workspace{ImVec2(0, 68), ImVec2(1280, 774)};  // 706 px high

  void draw() {
    WorkspaceContent content;
    content.instrument_rack = [&] {
      ++rack_bodies;
      ImGui::Button("rack body");
    };
    content.mixer = [&] {
      ++mixer_bodies;
      ImGui::Button("mixer body");
    };
    content.playlist = [&] { ++playlist_bodies; };
    draw_workspace(workspace, flags, order, recovery, content);
  }
};

ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }

// ImGui keeps its windows in display order from back to front, so a higher index means drawn on
// top. An unknown name gives -1.
int display_index(ImGuiContext& context, const char* name) {
  for (int i = 0; i < context.Windows.Size; ++i) {
    if (std::string_view(context.Windows[i]->Name) == name) return i;
  }
  return -1;
}

TEST(Workspace, StartUpListsTheRackOnTheWorkspaceBottom) {
  ImGuiFixture ui;
  WorkspaceScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frame(draw);
  // The scene sets no flags itself: the rack is open by default, and the first frame puts it in
  // the empty list.
  EXPECT_EQ(scene.order.entries(), std::vector{OverlayPanel::RackPanel});
  ui.frame(draw);
  ImGuiWindow* rack = window_named("ws_instrument_rack");
  ASSERT_NE(rack, nullptr);
  EXPECT_EQ(rack->Size.y, 353.0f);  // min(706, max(353, 120))
  EXPECT_EQ(rack->Pos.y + rack->Size.y, 774.0f);
  EXPECT_TRUE(ui.has_item("rack body"));
  EXPECT_GT(display_index(ui.context(), "ws_instrument_rack"), display_index(ui.context(), "ws_playlist"));

  // With the recovery prompt up no overlay is drawn, the layers are.
  scene.recovery = true;
  // Earlier frames have already run the bodies, so the counts are compared with a snapshot and not
  // with fixed numbers.
  const int rack_before = scene.rack_bodies;
  const int playlist_before = scene.playlist_bodies;
  ui.frame(draw);
  EXPECT_EQ(scene.rack_bodies, rack_before);
  EXPECT_EQ(scene.playlist_bodies, playlist_before + 1);
  // The list survives the prompt, so the rack keeps its entry while it is not drawn.
  EXPECT_EQ(scene.order.entries(), std::vector{OverlayPanel::RackPanel});
}

TEST(Workspace, MixerStacksAboveTheRackAndPressesRaise) {
  ImGuiFixture ui;
  WorkspaceScene scene;
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  scene.flags.show_mixer = true;
  scene.order.bring_to_front(OverlayPanel::MixerPanel);  // what the menu does
  ui.frames(2, draw);
  EXPECT_EQ(scene.order.entries(), (std::vector{OverlayPanel::RackPanel, OverlayPanel::MixerPanel}));
  ImGuiWindow* rack = window_named("ws_instrument_rack");
  ImGuiWindow* mixer = window_named("ws_mixer");
  // List order decides what is drawn on top, not the vertical place, which depends on the panel
  // kind. Both panels are 353 px high, so the rack starts at 774 - 353 = 421 and the mixer ends
  // there.
  EXPECT_EQ(mixer->Pos.y + mixer->Size.y, rack->Pos.y);  // directly above the rack
  EXPECT_GT(display_index(ui.context(), "ws_mixer"), display_index(ui.context(), "ws_instrument_rack"));

  // A floating window drawn later stays above the overlays.
  auto with_float = [&] {
    scene.draw();
    // This position falls inside the rack's band from 421 to 774, so the windows really overlap.
    ImGui::SetNextWindowPos(ImVec2(100, 500), ImGuiCond_Always);
    ImGui::Begin("Floating Mixer");
    ImGui::End();
  };
  ui.frames(2, with_float);
  EXPECT_GT(display_index(ui.context(), "Floating Mixer"), display_index(ui.context(), "ws_mixer"));

  // A press on the rack brings it to the front of the list and of the display.
  ui.click("rack body", draw);
  // The click runs on plain draw, without the floating window. The list is already right after the
  // click; one more frame is drawn before the display order is checked.
  EXPECT_EQ(scene.order.entries(), (std::vector{OverlayPanel::MixerPanel, OverlayPanel::RackPanel}));
  ui.frame(draw);
  EXPECT_GT(display_index(ui.context(), "ws_instrument_rack"), display_index(ui.context(), "ws_mixer"));

  // Closing the rack drops the mixer onto the workspace bottom.
  scene.flags.show_instrument_rack = false;
  ui.frames(2, draw);
  EXPECT_EQ(scene.order.entries(), std::vector{OverlayPanel::MixerPanel});
  // With the rack gone the mixer's offset drops from 353 to 0. The window pointer fetched earlier
  // still serves, since ImGui keeps a window between frames.
  EXPECT_EQ(mixer->Pos.y + mixer->Size.y, 774.0f);
}

TEST(Workspace, ResizeStripDragGrowsThePanelWithinItsMaximum) {
  ImGuiFixture ui;
  WorkspaceScene scene;
  scene.workspace = ImRect(ImVec2(0, 68), ImVec2(1280, 668));  // 600 px: rack 300
  auto draw = [&] { scene.draw(); };
  ui.frames(2, draw);
  ImGuiWindow* rack = window_named("ws_instrument_rack");
  ASSERT_EQ(rack->Size.y, 300.0f);
  // The bottom edge stays put, so dragging up by 40 adds 40 to the height: 300 becomes 340. The
  // new height is stored under the window's name.
  ui.drag_item("##resize", ImVec2(0, -40), draw, 1, "ws_instrument_rack");
  ui.frame(draw);
  EXPECT_EQ(rack->Size.y, 340.0f);
  EXPECT_EQ(read_overlay_height(ui.context(), "ws_instrument_rack", 600), 340.0f);
  // Never past M = 600.
  ui.drag_item("##resize", ImVec2(0, -500), draw, 2, "ws_instrument_rack");
  ui.frame(draw);
  // 340 + 500 would be 840, so the cap at the workspace height applies.
  EXPECT_EQ(rack->Size.y, 600.0f);
  // The Audio Editor covers the workspace and has no strip.
  scene.flags.show_audio_editor = true;
  ui.frames(2, draw);
  ImGuiWindow* editor = window_named("ws_audio_editor");
  EXPECT_EQ(editor->Size.y, 600.0f);
  EXPECT_EQ(ui.find_items("##resize", "ws_audio_editor").size(), 0u);
}

TEST(FloatControls, ButtonsSetTheStateAndDockingTheMixerReopensIt) {
  ImGuiFixture ui;
  DetachablePanels state = DetachablePanels::Docked;
  std::optional<DetachablePanels> request;
  bool mixer_docked = false;
  bool show_mixer = true;
  OverlayZOrder order;
  order.entries() = {OverlayPanel::RackPanel, OverlayPanel::MixerPanel};
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600, 80), ImGuiCond_Always);
    ImGui::Begin("Toolbar");
    // The toolbar changes the state, returns this frame's request and reports a docked mixer
    // through the pointer. apply_float_request then turns that into the overlay's flag and list
    // entry, so it has to run after the toolbar in the same frame.
    request = detachable_toolbar(state, &mixer_docked);
    ImGui::End();
    apply_float_request(request == DetachablePanels::FloatMixer, mixer_docked, show_mixer, order);
  };
  ui.frames(2, draw);
  EXPECT_FALSE(ui.has_item("Close float##float"));

  EXPECT_TRUE(ui.click("Piano Roll##float", draw));
  EXPECT_EQ(state, DetachablePanels::FloatPianoRoll);
  EXPECT_TRUE(show_mixer);
  // One float replaces another directly, without docking first. Floating the mixer must also hide
  // its overlay and take it off the list, or it would show twice.
  ui.click("Mixer##float", draw, ImGuiMouseButton_Left, "Toolbar");
  EXPECT_EQ(state, DetachablePanels::FloatMixer);
  EXPECT_FALSE(show_mixer);
  EXPECT_EQ(order.entries(), std::vector{OverlayPanel::RackPanel});
  ui.frame(draw);

  ui.click("Close float##float", draw);
  EXPECT_EQ(state, DetachablePanels::Docked);
  EXPECT_TRUE(show_mixer);
  // Docking appends the mixer, so it returns in front of the rack.
  EXPECT_EQ(order.entries(), (std::vector{OverlayPanel::RackPanel, OverlayPanel::MixerPanel}));
  ui.frame(draw);
  EXPECT_FALSE(ui.has_item("Close float##float"));

  // Docking the editor float leaves the mixer alone.
  show_mixer = false;
  ui.click("Editor##float", draw);
  EXPECT_EQ(state, DetachablePanels::FloatEditor);
  ui.frame(draw);  // "Close float" appears in the frame after the click
  ui.click("Close float##float", draw);
  // mixer_docked was raised by the earlier docking and lives outside the lambda; had it stayed
  // set, show_mixer would have come back on here.
  EXPECT_FALSE(show_mixer);
}

TEST(SidePanels, SplitterDragResizesWithinTheWidths) {
  ImGuiFixture ui(ImVec2(1280, 800));
  const SidePanelWidths widths = SidePanelWidths::left_sidebar(ImVec2(1280, 800));
  // The caller owns the width; the panel reads it for layout and the splitter writes the dragged
  // value back.
  float width = widths.default_width;  // 200 (compact)
  ImRect central;
  auto draw = [&] {
    // The area is rebuilt from the display size in each frame, and the panel takes its width out
    // of it. What is left in free is copied out for the checks.
    SidePanelArea area = side_panel_area(ImGui::GetIO().DisplaySize);
    show_side_panel("Patterns##side", PanelSide::Left, widths, width, area, [] { ImGui::TextUnformatted("list"); });
    central = area.free;
  };
  ui.frames(2, draw);
  EXPECT_EQ(central.Min.x, 200.0f);
  EXPECT_EQ(central.Min.y, 68.0f);
  EXPECT_EQ(central.Max.y, 774.0f);
  ui.drag(ImVec2(198.0f, 300.0f), ImVec2(238.0f, 300.0f), draw);  // grabbed just inside the edge
  // The width follows the distance dragged, not the pointer's position: 200 + 40 = 240, although
  // the pointer ended at 238.
  EXPECT_EQ(width, 240.0f);
  ui.frame(draw);
  EXPECT_EQ(central.Min.x, 240.0f);
  // The edge is now at 240, so the grab point moves along to 238. The drag asks for 240 + 662 =
  // 902 and stops at the maximum of 300.
  ui.drag(ImVec2(238.0f, 300.0f), ImVec2(900.0f, 300.0f), draw);
  EXPECT_EQ(width, widths.max_width);
}

}  // namespace
}  // namespace quorindel::ui::shell
