// The toolbar row and its menus over real frames: File with scripted dialogs,
// the passphrase field, recent entries, Help, Scale, More panels and the
// float controls; and the overlay stacking rule on its own.

#include "ui/shell/toolbar.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/file_dialogs_scripted.hpp"
#include "support/imgui_fixture.hpp"

namespace quorindel::ui::shell {
namespace {

using platform::FileDialogKind;
using platform::ScriptedFileDialogs;
using testing::ImGuiFixture;
using testing::ImGuiItem;

// Stands in for the shell around the toolbar: it owns the state the row edits, draws the row in a
// window and keeps what each frame asked for. A test notes outputs.size(), acts, and then reads
// the merged result from since().
struct ToolbarScreen {
  ImGuiFixture ui;
  bool show_patterns_panel = true, show_playlist = true, show_piano_roll = false;
  bool show_instrument_rack = true, show_mixer = false, show_plugin_manager = false, show_audio_editor = false;
  bool show_asset_browser = false, show_sample_library = true;
  bool show_help = false;
  HelpPage help_page = HelpPage::QuickStart;
  bool show_about = false;
  bool encrypt_on_save = false;
  std::string passphrase;
  float export_tail_seconds = 2.0f;
  bool export_apply_limiter = true;
  std::vector<std::filesystem::path> recent;
  // Empty means that no document is there, which the Scale menu has to handle.
  std::optional<model::Tuning> tuning = model::Tuning{};
  ScriptedFileDialogs dialogs;
  bool float_mixer_now = false;
  bool with_float_controls = false;
  std::vector<ToolbarOutput> outputs;  // one per frame

  // The row writes through these fields into the members above. They are matched by position, and
  // many are bools, so a changed order in ToolbarFields would compile and connect the wrong flags.
  ToolbarFields fields() {
    return {show_patterns_panel, show_playlist,       show_piano_roll,   show_instrument_rack,
            show_mixer,          show_plugin_manager, show_audio_editor, show_asset_browser,
            show_sample_library, show_help,           help_page,         show_about,
            encrypt_on_save,     passphrase,          export_tail_seconds, export_apply_limiter};
  }
  void draw() {
    ToolbarView view;
    view.recent_projects = recent;
    view.global_tuning = tuning;
    view.dialogs = &dialogs;
    if (with_float_controls) {
      // Answers true for one call after float_mixer_now was set and then clears it, like a button
      // that was clicked in one frame.
      view.float_controls = [this] {
        const bool floated = float_mixer_now;
        float_mixer_now = false;
        return floated;
      };
    }
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 40));
    ImGui::Begin("Toolbar", nullptr, ImGuiWindowFlags_NoDecoration);
    ToolbarOutput out = draw_toolbar_row(fields(), view);
    ImGui::End();
    // The shell writes the tuning it is handed; the next frame reads it.
    if (out.tuning) tuning = out.tuning;
    outputs.push_back(std::move(out));
  }
  // The returned function holds a pointer to this object, so the screen must outlive it and stay
  // where it is.
  std::function<void()> drawer() {
    return [this] { draw(); };
  }
  // Everything the frames since `from` asked for, merged.
  ToolbarOutput since(std::size_t from) const {
    ToolbarOutput all;
    for (std::size_t i = from; i < outputs.size(); ++i) {
      const ToolbarOutput& o = outputs[i];
      // Where several frames asked for a path or a tuning the latest wins, flags are joined with
      // OR, and overlay toggles are kept in the order they happened.
      if (o.save_to) all.save_to = o.save_to;
      if (o.load_from) all.load_from = o.load_from;
      if (o.export_to) all.export_to = o.export_to;
      all.undo |= o.undo;
      all.redo |= o.redo;
      all.panic |= o.panic;
      if (o.tuning) all.tuning = o.tuning;
      all.overlay_toggles.insert(all.overlay_toggles.end(), o.overlay_toggles.begin(), o.overlay_toggles.end());
    }
    return all;
  }
  // Clicks a menu button and lets its popup lay itself out.
  bool open_menu(const char* label) {
    const auto draw = drawer();
    const bool hovered = ui.click(label, draw);
    // The result is that of the click. The extra frames let the popup appear, so its entries can
    // be found by label right after this call.
    ui.frames(2, draw);
    return hovered;
  }
  // AnyPopupId matches whichever popup is open, so the same check serves all the menus.
  bool menu_open() const { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId); }
};

TEST(ToolbarFileMenu, SaveLoadStemsExportAndCancelAllCloseTheMenu) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);

  // The answer has to be queued before the click, because the dialog is asked while the click's
  // frames are drawn.
  s.dialogs.push_answer("/tmp/song");
  ASSERT_TRUE(s.open_menu("File"));
  std::size_t from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("Save Project…", draw));
  // Saving adds the project extension when the answer has none. Loading, further down, takes the
  // path as it is, here with .json.
  EXPECT_EQ(s.since(from).save_to, std::filesystem::path("/tmp/song.quorindel"));
  EXPECT_FALSE(s.menu_open());

  s.dialogs.push_answer("/tmp/old.json");
  ASSERT_TRUE(s.open_menu("File"));
  from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("Load Project…", draw));
  EXPECT_EQ(s.since(from).load_from, std::filesystem::path("/tmp/old.json"));
  EXPECT_FALSE(s.menu_open());

  s.dialogs.push_answer("/tmp/mix");
  ASSERT_TRUE(s.open_menu("File"));
  from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("Export / Bounce WAV (Stems + Mixdown)…", draw));
  EXPECT_EQ(s.since(from).export_to, (ExportChoice{"/tmp/mix", true}));  // as the dialog returned it
  EXPECT_FALSE(s.menu_open());
  const platform::FileDialogRequest wav{FileDialogKind::SaveFile, {{"WAV", {"wav"}}}, ""};
  EXPECT_EQ(s.dialogs.requests().back(), wav);

  s.dialogs.push_cancel();
  ASSERT_TRUE(s.open_menu("File"));
  from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("Export / Bounce WAV (Mixdown)…", draw));
  // A cancelled dialog asks for no export but still closes the menu, and it counts among the four
  // requests checked below.
  EXPECT_FALSE(s.since(from).export_to);
  EXPECT_FALSE(s.menu_open());
  EXPECT_EQ(s.dialogs.requests().size(), 4u);
}

TEST(ToolbarFileMenu, PassphraseFieldFollowsTheCheckboxInTheSameFrame) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("File"));
  EXPECT_FALSE(s.ui.has_item("##passphrase"));
  ASSERT_TRUE(s.ui.click("Encrypt project (AES)", draw));
  EXPECT_TRUE(s.encrypt_on_save);
  // Checked without drawing another frame, so the field must have appeared within the frames of
  // the click itself.
  EXPECT_TRUE(s.ui.has_item("##passphrase"));
  ASSERT_TRUE(s.ui.click("##passphrase", draw));
  // The "%s" shows that the passphrase is kept as plain text and never treated as a format string.
  s.ui.type_text("s3cret %s");
  s.ui.frame(draw);
  EXPECT_EQ(s.passphrase, "s3cret %s");
  ASSERT_TRUE(s.ui.click("Encrypt project (AES)", draw));
  EXPECT_FALSE(s.encrypt_on_save);
  EXPECT_FALSE(s.ui.has_item("##passphrase"));
  EXPECT_EQ(s.passphrase, "s3cret %s");  // kept
}

TEST(ToolbarFileMenu, RecentEntriesLoadTheirPathAndCloseTheMenu) {
  ToolbarScreen s;
  // The first name holds "%d" and "##", which ImGui would read as a format and as the start of a
  // hidden id. The entries are therefore found by an id with their index, and the loaded path must
  // come back unchanged.
  s.recent = {"/music/a%d##b.quorindel", "/"};
  for (int i = 0; i < 8; ++i) s.recent.emplace_back("/music/p" + std::to_string(i) + ".quorindel");
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("File"));
  // Two entries above and eight from the loop make ten, so the last index is 9.
  EXPECT_TRUE(s.ui.has_item("##recent9"));
  const std::size_t from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("##recent0", draw));
  EXPECT_EQ(s.since(from).load_from, std::filesystem::path("/music/a%d##b.quorindel"));
  EXPECT_FALSE(s.menu_open());
}

TEST(ToolbarFileMenu, RecentLabels) {
  EXPECT_EQ(recent_project_label("/music/a%d##b.quorindel"), "a%d##b.quorindel");
  // The root path has no file name to show, so the label falls back to a fixed word.
  EXPECT_EQ(recent_project_label("/"), "Project");
#ifndef _WIN32  // names of bytes that are not UTF-8 exist on Linux only
  EXPECT_EQ(recent_project_label("/music/\xff\xfe.quorindel"), "Project");
#endif
}

TEST(ToolbarFileMenu, TailStaysWithinZeroToThirtySeconds) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("File"));
  const ImGuiItem tail = s.ui.item("##export_tail");
  s.ui.move_mouse(tail.center());
  s.ui.frame(draw);
  s.ui.mouse_down();
  s.ui.frame(draw);
  s.ui.move_mouse(ImVec2(tail.center().x + 900.0f, tail.center().y));  // +90 s at 0.1 per pixel
  s.ui.frames(2, draw);
  s.ui.mouse_up();
  s.ui.frame(draw);
  // Starting from 2 s the drag asks for about 92, so the value has to stop at the upper limit.
  EXPECT_FLOAT_EQ(s.export_tail_seconds, 30.0f);
}

TEST(ToolbarHelpMenu, RaisesTheWindowFlagsAndCloses) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("Help"));
  ASSERT_TRUE(s.ui.click("Keyboard Shortcuts…", draw));
  EXPECT_TRUE(s.show_help);
  EXPECT_EQ(s.help_page, HelpPage::KeyboardShortcuts);
  EXPECT_FALSE(s.menu_open());
  // The menu has to be opened again, since choosing an entry closed it.
  ASSERT_TRUE(s.open_menu("Help"));
  ASSERT_TRUE(s.ui.click("About Quorindel…", draw));
  EXPECT_TRUE(s.show_about);
}

TEST(ToolbarScaleMenu, DragFrom12To19ReportsEachChangedFrameOnly) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("Scale"));
  const ImGuiItem edo = s.ui.item("##edo");
  s.ui.move_mouse(edo.center());
  s.ui.frame(draw);
  s.ui.mouse_down();
  s.ui.frame(draw);
  // Taken after the press, so the frames counted below are those of the drag and the release.
  const std::size_t from = s.outputs.size();
  // Move right a pixel a frame (1 step per pixel past ImGui's drag
  // threshold) until the field reads 19.
  for (int step = 1; step <= 40 && s.tuning->equal_divisions()->divisions < 19; ++step) {
    s.ui.move_mouse(ImVec2(edo.center().x + static_cast<float>(step), edo.center().y));
    s.ui.frame(draw);
  }
  s.ui.mouse_up();
  // These frames come after the release, so the last output belongs to a frame in which nothing
  // moved.
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.tuning && s.tuning->equal_divisions());
  EXPECT_EQ(s.tuning->equal_divisions()->divisions, 19u);
  EXPECT_EQ(s.tuning->equal_divisions()->offset, 0);
  int changed_frames = 0;
  for (std::size_t i = from; i < s.outputs.size(); ++i) changed_frames += s.outputs[i].tuning.has_value();
  EXPECT_GE(changed_frames, 1);
  EXPECT_FALSE(s.outputs.back().tuning);  // a frame without a change reports none
  EXPECT_TRUE(s.menu_open());             // the Scale menu never closes itself
}

TEST(ToolbarScaleMenu, CustomTuningResetsTo12EdoAndNoDocumentShowsOnlyTheLabel) {
  ToolbarScreen s;
  s.tuning = model::Tuning{model::Tuning::Custom{"Seven", {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f}, 2.0f, 3}};
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("Scale"));
  // A custom tuning has no number of equal divisions to drag, so the menu offers the reset in
  // place of the field.
  EXPECT_FALSE(s.ui.has_item("##edo"));
  ASSERT_TRUE(s.ui.click("Reset to 12 EDO", draw));
  EXPECT_EQ(*s.tuning, model::Tuning(model::Tuning::EqualDivisions{12, 0}));
  // The reset reaches the view through draw(), which stores it after the row was drawn, so the
  // field is expected one frame later.
  s.ui.frame(draw);
  EXPECT_TRUE(s.ui.has_item("##edo"));

  s.tuning.reset();
  s.ui.frame(draw);
  EXPECT_FALSE(s.ui.has_item("##edo"));
  EXPECT_FALSE(s.ui.has_item("Reset to 12 EDO"));
}

TEST(ToolbarMorePanels, OverlayTogglesAndTheAssetBrowserExclusion) {
  ToolbarScreen s;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  ASSERT_TRUE(s.open_menu("More panels ▾"));
  const std::size_t from = s.outputs.size();
  // The mixer starts hidden, so two clicks report on and then off. The two browsers exclude each
  // other through their flags and add nothing to the reported toggles.
  ASSERT_TRUE(s.ui.click("Mixer", draw));
  ASSERT_TRUE(s.ui.click("Mixer", draw));
  ASSERT_TRUE(s.ui.click("Asset Browser", draw));
  EXPECT_TRUE(s.show_asset_browser);
  EXPECT_FALSE(s.show_sample_library);
  ASSERT_TRUE(s.ui.click("Sample Library (legacy)", draw));
  EXPECT_TRUE(s.show_sample_library);
  EXPECT_FALSE(s.show_asset_browser);
  ASSERT_TRUE(s.ui.click("Sample Library (legacy)", draw));  // off: nothing else changes
  EXPECT_FALSE(s.show_sample_library);
  EXPECT_FALSE(s.show_asset_browser);
  EXPECT_EQ(s.since(from).overlay_toggles, (std::vector<OverlayToggle>{{1, true}, {1, false}}));
  EXPECT_TRUE(s.menu_open());
}

TEST(OverlayStacking, CheckboxBringsToTopOrRemoves) {
  std::vector<std::uint8_t> order{0};
  apply_overlay_checkbox<std::uint8_t>(order, 1, true);  // Mixer on over the rack
  EXPECT_EQ(order, (std::vector<std::uint8_t>{0, 1}));
  apply_overlay_checkbox<std::uint8_t>(order, 0, true);  // rack to the top again
  EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 0}));
  // The value 1 stands here twice, and switching it off must remove both and keep the order of the
  // rest.
  order = {1, 2, 1, 3};
  apply_overlay_checkbox<std::uint8_t>(order, 1, false);  // off: gone wherever it stood
  EXPECT_EQ(order, (std::vector<std::uint8_t>{2, 3}));
}

TEST(ToolbarRow, ButtonsReportAndFloatingTheMixerHidesTheOverlay) {
  ToolbarScreen s;
  s.with_float_controls = true;
  s.show_mixer = true;
  const auto draw = s.drawer();
  s.ui.frames(2, draw);
  std::size_t from = s.outputs.size();
  ASSERT_TRUE(s.ui.click("Undo", draw));
  ASSERT_TRUE(s.ui.click("Redo", draw));
  ASSERT_TRUE(s.ui.click("Panic", draw));
  // The three clicks fall in different frames, so the flags can be checked together only after
  // merging.
  const ToolbarOutput out = s.since(from);
  EXPECT_TRUE(out.undo && out.redo && out.panic);
  ASSERT_TRUE(s.ui.click("Piano Roll", draw));
  EXPECT_TRUE(s.show_piano_roll);
  EXPECT_TRUE(s.show_mixer);
  // Until now the float controls answered false and the mixer overlay stayed. One true answer
  // hides it, so the mixer is not shown both floating and as an overlay.
  s.float_mixer_now = true;
  s.ui.frame(draw);
  EXPECT_FALSE(s.show_mixer);
}

}  // namespace
}  // namespace quorindel::ui::shell
