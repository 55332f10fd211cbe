// The settings window through real headless frames: the button, tabs, combo
// entries and their output flags, scopes, and "Save settings" with writers
// that fail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/imgui_fixture.hpp"
#include "ui/panels/settings_window.hpp"

namespace quorindel::ui::panels {
namespace {

// Drives the button and the window together, with device listing and both writers replaced by
// counting lambdas. Those lambdas and `draw` capture `this`, so a rig must stay where it was built
// and not be copied or moved.
struct SettingsRig {
  SettingsPanelState state;
  AudioRuntimeStatus status{"system", std::nullopt, 48000, 256, 2};
  bool has_project = false;
  SettingsWindowOutput out;  // everything the frames reported, OR-ed
  int audio_writes = 0;
  int ui_writes = 0;
  bool audio_fails = false;
  bool ui_fails = false;
  int enumerations = 0;
  testing::ImGuiFixture ui;
  // One frame of the test. The button comes first, so the window code that follows in the same
  // frame already sees what a click did to the state. Status and has_project are read anew each
  // time, so a test can change them between frames.
  testing::ImGuiFixture::Draw draw = [this] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("Transport");
    draw_settings_button(state);
    ImGui::End();
    const SettingsWindowOutput o = show_settings_window(state, status, has_project);
    // A click spans frames, and most frames bring no message, so the last one is kept. The flags
    // below stay set once raised; a check that one is false therefore covers the rig's whole life
    // so far.
    if (o.message) out.message = o.message;
    out.apply_audio |= o.apply_audio;
    out.apply_ui_defaults |= o.apply_ui_defaults;
    out.theme_changed |= o.theme_changed;
    out.sync_project |= o.sync_project;
  };
  SettingsRig() {
    state.enumerate_devices = [this] {
      ++enumerations;
      return audio::DeviceLists{{"Out A", "Out B"}, {"In A"}};
    };
    // The attempt is counted before the failure is returned, so audio_writes includes writes that
    // failed. The UI writer counts the same way.
    state.writers.save_audio = [this](const model::AudioSettings&) -> core::Result<void> {
      ++audio_writes;
      if (audio_fails) return core::Failure{"disk full"};
      return {};
    };
    state.writers.save_ui = [this](const model::UiSettings&) -> core::Result<void> {
      ++ui_writes;
      if (ui_fails) return core::Failure{"disk full"};
      return {};
    };
    // Runs after the hooks are set, and draws the button with the window still closed, so a test
    // can click it straight away.
    ui.frames(2, draw);
  }
  void open_window() {
    EXPECT_TRUE(ui.click("Settings", draw));
    ui.frames(2, draw);
  }
  // The first click opens the combo and the frame after it draws the entries, which can then be
  // clicked. A failed ASSERT leaves only this helper; the calling test goes on.
  void pick(const char* combo, const char* entry) {
    ASSERT_TRUE(ui.click(combo, draw)) << combo;
    ui.frame(draw);
    ASSERT_TRUE(ui.click(entry, draw)) << entry;
    ui.frame(draw);
  }
};

TEST(SettingsWindow, ClosedDrawsNothingAndTheButtonOpensIt) {
  SettingsRig rig;
  EXPECT_FALSE(rig.state.open);
  EXPECT_TRUE(rig.out.empty());
  EXPECT_EQ(rig.enumerations, 0);
  rig.open_window();
  EXPECT_TRUE(rig.state.open);
  // Opening took several frames but listed the devices once, so the list is not read again on each
  // frame.
  EXPECT_EQ(rig.enumerations, 1);
  EXPECT_TRUE(rig.ui.has_item("Auto-select devices"));
  EXPECT_FALSE(rig.ui.has_item("##settings_output_device"));  // hidden while auto-select is on
  EXPECT_TRUE(rig.out.empty());
}

TEST(SettingsWindow, AudioEntriesSetApplyAudio) {
  SettingsRig rig;
  rig.open_window();
  rig.pick("##settings_sample_rate", "48000 Hz");  // the rate already chosen still counts
  EXPECT_TRUE(rig.out.apply_audio);
  EXPECT_EQ(rig.state.audio.sample_rate, 48000u);
  rig.pick("##settings_sample_rate", "96000 Hz");
  EXPECT_EQ(rig.state.audio.sample_rate, 96000u);
  rig.pick("##settings_buffer", "High (~2048 frames)");
  EXPECT_EQ(rig.state.audio.buffer_latency, model::BufferLatency::High);
  rig.pick("##settings_channels", "Mono");
  EXPECT_EQ(rig.state.audio.channel_mode, model::ChannelMode::Mono);

  // The device combos are hidden while auto-select is on, so it has to be switched off before a
  // device can be picked.
  ASSERT_TRUE(rig.ui.click("Auto-select devices", rig.draw));
  rig.ui.frame(rig.draw);
  EXPECT_FALSE(rig.state.audio.auto_select_devices);
  rig.pick("##settings_output_device", "Out B");
  EXPECT_EQ(rig.state.audio.output_device, "Out B");
  rig.pick("##settings_output_device", "System default");
  // "System default" is stored as no device at all, not as a name.
  EXPECT_FALSE(rig.state.audio.output_device);

  // A chosen device that disappears stays chosen after a refresh.
  rig.pick("##settings_input_device", "In A");
  // This replaces the counting hook, so enumerations no longer grows from here on.
  rig.state.enumerate_devices = [] { return audio::DeviceLists{{"Out A"}, {}}; };
  ASSERT_TRUE(rig.ui.click("Refresh device list", rig.draw));
  EXPECT_EQ(rig.state.devices.inputs.size(), 0u);
  EXPECT_EQ(rig.state.audio.input_device, "In A");
  EXPECT_EQ(rig.audio_writes, 0);  // the window itself writes nothing here
}

TEST(SettingsWindow, InterfaceTabThemeAndZooms) {
  SettingsRig rig;
  rig.open_window();
  ASSERT_TRUE(rig.ui.click("Interface", rig.draw));
  rig.ui.frame(rig.draw);
  rig.pick("##settings_theme", "Light");
  EXPECT_TRUE(rig.out.theme_changed);
  EXPECT_EQ(rig.state.ui.theme, model::UiTheme::Light);
  // A theme change has its own flag. This has to be checked before the zoom drag, which raises
  // apply_ui_defaults for good.
  EXPECT_FALSE(rig.out.apply_ui_defaults);
  const float before = rig.state.ui.default_playlist_zoom;
  rig.ui.drag_item("##playlist_zoom", ImVec2(20.0f, 0.0f), rig.draw, 4);
  // Only the direction is checked: dragging to the right must raise the zoom, by whatever step the
  // control uses.
  EXPECT_GT(rig.state.ui.default_playlist_zoom, before);
  EXPECT_TRUE(rig.out.apply_ui_defaults);
}

TEST(SettingsWindow, SaveScopes) {
  SettingsRig rig;
  rig.open_window();
  ASSERT_TRUE(rig.ui.click("General", rig.draw));
  rig.ui.frame(rig.draw);
  // Without a project path "This project" cannot be chosen.
  rig.ui.click("This project", rig.draw);
  // The click's result is not checked, since a disabled item may refuse it; what counts is that
  // the scope has not moved.
  EXPECT_EQ(rig.state.save_scope, SettingsSaveScope::Global);

  ASSERT_TRUE(rig.ui.click("Save settings", rig.draw));
  EXPECT_EQ(rig.out.message, "Saved global settings");
  EXPECT_EQ(rig.audio_writes, 1);
  EXPECT_EQ(rig.ui_writes, 1);

  // Audio is written first, so its failure stops the save before the UI writer is called and
  // ui_writes stays at 1.
  rig.audio_fails = true;
  ASSERT_TRUE(rig.ui.click("Save settings", rig.draw));
  EXPECT_EQ(rig.out.message, "Failed to save global settings");
  EXPECT_EQ(rig.ui_writes, 1);  // untouched after the audio write failed
  rig.audio_fails = false;
  // Now the audio write succeeds and the UI write after it fails. The save as a whole still counts
  // as failed, with the same message.
  rig.ui_fails = true;
  ASSERT_TRUE(rig.ui.click("Save settings", rig.draw));
  EXPECT_EQ(rig.out.message, "Failed to save global settings");

  rig.has_project = true;
  rig.ui.frame(rig.draw);
  ASSERT_TRUE(rig.ui.click("This project", rig.draw));
  EXPECT_EQ(rig.state.save_scope, SettingsSaveScope::Project);
  // Three audio attempts by now: one good save, one failed audio write and one save that failed at
  // the UI write. The project save must not add a fourth.
  const int writes = rig.audio_writes;
  ASSERT_TRUE(rig.ui.click("Save settings", rig.draw));
  // ui_fails is still on, yet the project scope reports success: it only marks both settings
  // groups and asks for a sync.
  EXPECT_EQ(rig.out.message, "Settings will be saved with this project");
  EXPECT_TRUE(rig.out.sync_project);
  EXPECT_TRUE(rig.state.audio.save_with_project);
  EXPECT_TRUE(rig.state.ui.save_with_project);
  EXPECT_EQ(rig.audio_writes, writes);
}

}  // namespace
}  // namespace quorindel::ui::panels
