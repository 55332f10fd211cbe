// The screens as a musician uses them, in real frames of the application
// object: what takes the mouse while MIDI record is armed, the toolbar's
// float controls, the UI default zooms, a pattern rename reaching the
// arrangement, "Edit" while the audio editor records, the recovery prompt's
// modality, notes clicked at the pattern's end, the side panels' splitter and
// scrollbars, and the toolbar's order.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <map>
#include <string>

#include "audio/commands.hpp"
#include "dsp/clip_export.hpp"
#include "project/project_writer.hpp"
#include "shell_fixture.hpp"
#include "song_fixture.hpp"
#include "ui/editors/playlist_view.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;

// One 4/4 bar split into quarters, on an instrument, with the piano roll shown.
struct Song {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  ImGuiFixture ui{ImVec2(1600.0f, 1000.0f)};
  ImGuiFixture::Draw draw = [this] { app.update({}); };

  Song() {
    app.midi_recording.midi = std::make_shared<quorindel::testing::NoMidi>();
    quorindel::testing::add_keys_and_quartered_verse(*rig.document->lock());
    app.selected_pattern = 0;
    app.show_piano_roll = true;
    app.show_playlist = false;
    app.show_instrument_rack = false;
  }
  std::vector<model::SequencedNote> notes() { return rig.document->lock()->patterns[0].bars[0].notes; }
  ImVec2 canvas_point(float beat, float degree) {
    const ImRect r = ui.item("piano_roll_canvas").rect;
    const ui::editors::PianoRollGeometry g = app.pattern_editor.piano_roll.geometry(r.Min, r.Max);
    return ImVec2(g.x_of_beat(beat), g.y_of_degree(degree + 0.5f));
  }
};

// Armed MIDI record keeps its row of controls; everything below it still
// takes the mouse.
TEST(MusicianScreens, ArmedMidiRecordLeavesTheWorkspaceClickable) {
  Song s;
  s.app.midi_record_armed = true;
  s.ui.frames(3, s.draw);
  ASSERT_TRUE(s.ui.has_item("Simulate MIDI C4 (map using current inst tuning)"));
  s.ui.click_at(s.canvas_point(1.1f, 3.0f), s.draw);
  ASSERT_EQ(s.notes().size(), 1u);
  EXPECT_EQ(s.notes()[0].start_beat, 1.0f);
  const ImRect row = s.ui.item("Reset rec head").rect;
  EXPECT_GE(s.app.workspace_rect.Min.y, row.Max.y);
  ASSERT_TRUE(s.ui.click("Reset rec head", s.draw));
  s.app.midi_record_armed = false;
  s.ui.frame(s.draw);
}

// The toolbar's "Piano Roll" float button and the "Piano Roll" panel switch
// are distinct controls; no two controls of one window share an id.
TEST(MusicianScreens, ToolbarFloatButtonsAreReachableAndIdsAreUnique) {
  Song s;
  s.app.show_playlist = true;
  s.app.show_instrument_rack = true;
  s.app.show_mixer = true;
  s.ui.frames(3, s.draw);
  std::map<std::pair<std::string, ImGuiID>, int> seen;
  for (const quorindel::testing::ImGuiItem& item : s.ui.items()) {
    if (item.id != 0) ++seen[{item.window, item.id}];
  }
  for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << "two controls share an id in " << key.first;

  ASSERT_TRUE(s.ui.click("Piano Roll##float", s.draw, ImGuiMouseButton_Left, "panel_toggles_foreground"));
  EXPECT_EQ(s.app.detachable, ui::shell::DetachablePanels::FloatPianoRoll);
  s.ui.frames(2, s.draw);
  EXPECT_TRUE(s.ui.has_item("#CLOSE", "Piano Roll (floating)"));
  EXPECT_TRUE(s.app.show_piano_roll);  // the panel switch was not toggled off by the same click

  ASSERT_TRUE(s.ui.click("Piano Roll", s.draw, ImGuiMouseButton_Left, "panel_toggles_foreground"));
  EXPECT_FALSE(s.app.show_piano_roll);
  EXPECT_EQ(s.app.detachable, ui::shell::DetachablePanels::FloatPianoRoll);
}

// The toolbar reads File, Help, Scale, the float controls, Undo, Redo,
// Panic, then the panel switches.
TEST(MusicianScreens, ToolbarOrderPutsTheFloatControlsAfterScale) {
  Song s;
  s.ui.frames(3, s.draw);
  const char* order[] = {"File", "Help", "Scale", "Mixer##float", "Piano Roll##float", "Editor##float",
                         "Undo", "Redo",  "Panic", "Sidebar",      "Playlist",          "Piano Roll"};
  float previous = -1.0f;
  for (const char* label : order) {
    const float x = s.ui.item(label, "panel_toggles_foreground").rect.Min.x;
    EXPECT_GT(x, previous) << label;
    previous = x;
  }
}

// "Edit" in the asset browser while the audio editor records loads nothing
// and says why.
TEST(MusicianScreens, EditWhileRecordingSaysWhyNothingOpened) {
  Song s;
  std::vector<float> tone(480, 0.25f);
  const core::Result<std::string> bytes = dsp::encode_wav_mono16(tone, 48000);
  ASSERT_TRUE(bytes.ok());
  s.rig.dir.write("assets/kick.wav", *bytes);
  s.app.asset_browser.rescan({s.rig.dir / "assets", s.rig.dir / "presets", s.rig.dir / "none"});
  s.app.show_asset_browser = true;
  s.app.audio_editor.recording = true;
  s.ui.frames(2, s.draw);
  ASSERT_TRUE(s.ui.click("Samples (assets/)", s.draw));
  s.ui.frame(s.draw);
  ASSERT_TRUE(s.ui.click("Edit", s.draw));
  EXPECT_EQ(s.rig.status(), "Cannot open in editor: a recording is running");
  EXPECT_EQ(s.app.audio_editor.clip.len_samples(), 0u);
  s.app.audio_editor.recording = false;
}

// Renaming the selected pattern reaches the arrangement's pattern list in
// the same frame.
TEST(MusicianScreens, RenamingAPatternReachesTheArrangement) {
  Song s;
  s.app.show_playlist = true;
  {
    auto doc = s.rig.document->lock();
    model::PatternClip clip;
    clip.pattern_id = 0;
    clip.length_beats = 4.0f;
    doc->playlist.clips.push_back(clip);
  }
  s.ui.frames(3, s.draw);
  ASSERT_EQ(s.app.pattern_list_cache.patterns->at(0).name, "Verse");
  ASSERT_TRUE(s.ui.click("##rename_pattern", s.draw));
  s.ui.type_text(" 2");
  s.ui.frames(2, s.draw);
  EXPECT_EQ(s.rig.document->lock()->patterns[0].name, "Verse 2");
  EXPECT_EQ(s.app.pattern_list_cache.patterns->at(0).name, "Verse 2");
}

// While the recovery prompt is up, the strips raised every frame and the
// keyboard shortcuts take nothing.
TEST(MusicianScreens, TheRecoveryPromptIsModal) {
  ShellRig rig;
  std::filesystem::create_directories(rig.autosave().parent_path());
  model::SequencerState saved;
  saved.bpm = 77.0f;
  ASSERT_TRUE(project::save_state_to_path(rig.autosave(), saved).ok());
  auto& app = rig.make_app();
  ASSERT_TRUE(app.show_recovery_prompt);
  ImGuiFixture ui{ImVec2(1600.0f, 1000.0f)};
  const auto draw = [&] { app.update({}); };
  ui.frames(3, draw);
  EXPECT_FALSE(ui.click("Help", draw, ImGuiMouseButton_Left, "panel_toggles_foreground"));
  EXPECT_FALSE(ui.click("\xE2\x96\xB6", draw));  // Play
  ui.frames(2, draw);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  ui.press_key(GLFW_KEY_SPACE, draw);
  for (const audio::TransportCommand& c : rig.transport_commands()) {
    EXPECT_NE(c.kind, audio::TransportCommandKind::Play);
  }
  EXPECT_TRUE(app.show_recovery_prompt);
  ASSERT_TRUE(ui.click("Discard", draw));
  EXPECT_FALSE(app.show_recovery_prompt);
  ui.frames(2, draw);
  EXPECT_TRUE(ui.click("Help", draw, ImGuiMouseButton_Left, "panel_toggles_foreground"));
}

// A click near the end of the bar, where the nearest rhythm hit is the bar's
// end, and a note dragged past the end both land on the last hit before it.
TEST(MusicianScreens, NotesNeverStartAtThePatternsEnd) {
  Song s;
  s.ui.frames(3, s.draw);
  s.ui.click_at(s.canvas_point(3.9f, 2.0f), s.draw);
  ASSERT_EQ(s.notes().size(), 1u);
  EXPECT_EQ(s.notes()[0].start_beat, 3.0f);

  s.ui.click_at(s.canvas_point(1.0f, 5.0f), s.draw);
  ASSERT_EQ(s.notes().size(), 2u);
  s.ui.drag(s.canvas_point(1.1f, 5.0f), s.canvas_point(4.4f, 5.0f), s.draw, 6);
  ASSERT_EQ(s.notes().size(), 2u);
  EXPECT_LT(ui::editors::note_position(s.notes()[1]), 4.0f);
  EXPECT_EQ(s.notes()[1].start_beat, 3.0f);
}

// The splitter takes a drag from its whole 6 px strip, the half over the
// workspace too; no side panel shows a scrollbar it does not need.
TEST(MusicianScreens, SplitterDragsFromTheVisibleEdgeAndPanelsHaveNoNeedlessScrollbar) {
  Song s;
  s.app.show_playlist = true;
  s.app.show_asset_browser = true;
  s.ui.frames(3, s.draw);
  for (const char* name : {"Patterns##side_panel", "Assets##side_panel"}) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    ASSERT_NE(window, nullptr) << name;
    EXPECT_FALSE(window->ScrollbarY) << name;
  }
  const float width = s.app.patterns_panel_width;
  const ImRect grip = s.ui.item("##splitter", "Patterns##side_panel").rect;
  const float edge = grip.GetCenter().x;
  const float y = grip.GetCenter().y;
  // From 2 px outside the panel, over the playlist.
  s.ui.drag(ImVec2(edge + 2.0f, y), ImVec2(edge + 42.0f, y), s.draw, 4);
  EXPECT_FLOAT_EQ(s.app.patterns_panel_width, width + 40.0f);
  s.ui.frame(s.draw);
  // And from its inner half back.
  const float moved = s.ui.item("##splitter", "Patterns##side_panel").rect.GetCenter().x;
  s.ui.drag(ImVec2(moved - 2.0f, y), ImVec2(moved - 22.0f, y), s.draw, 4);
  EXPECT_FLOAT_EQ(s.app.patterns_panel_width, width + 20.0f);
}

}  // namespace
