#pragma once
// The settings window: working copies of the audio and UI settings, edited in
// three tabs (Audio, Interface, General), saved as global defaults or marked
// to travel with the project. The window returns what the shell applies in
// the same frame.
//
//   SettingsPanelState settings = SettingsPanelState::create();   // loads both global files
//   draw_settings_button(settings);                                // "Settings" opens it
//   SettingsWindowOutput out = show_settings_window(settings, status, has_project_path);
//   if (out.theme_changed) apply_theme(settings.ui.theme);  ...
//
// The device lists are read when the window first opens (listing devices
// blocks on the audio host) and again on "Refresh device list".
//
// Sections: [State] [Window] [Actions]

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/devices.hpp"
#include "core/result.hpp"
#include "model/audio_settings.hpp"
#include "model/ui_settings.hpp"

namespace quorindel::ui::panels {

// [State] -------------------------------------------------------------------------

enum class SettingsSaveScope : std::uint8_t { Global, Project };
enum class SettingsTab : std::uint8_t { Audio, Interface, General };

// What the running audio stream really uses (not the working copy).
struct AudioRuntimeStatus {
  std::string output_device;           // the device the stream runs on
  std::optional<std::string> error;    // the stream's failure, when it failed
  std::uint32_t sample_rate = 0;       // Hz
  std::uint32_t buffer_frames = 0;
  std::uint32_t channels = 0;
};

// Where "Save settings" writes (tests replace them).
struct SettingsWriters {
  std::function<core::Result<void>(const model::AudioSettings&)> save_audio;  // audio_settings.json
  std::function<core::Result<void>(const model::UiSettings&)> save_ui;        // ui_settings.json
  static SettingsWriters global_files();
};

struct SettingsPanelState {
  audio::DeviceLists devices;
  bool devices_listed = false;        // the lists were read once
  model::AudioSettings audio;         // working copy (Audio tab)
  model::UiSettings ui;               // working copy (Interface tab)
  bool open = false;
  SettingsSaveScope save_scope = SettingsSaveScope::Global;
  SettingsTab tab = SettingsTab::Audio;
  std::function<audio::DeviceLists()> enumerate_devices;  // the platform's host by default
  SettingsWriters writers = SettingsWriters::global_files();

  // The global audio and UI settings as working copies.
  static SettingsPanelState create();
};

// What the shell applies after the window, in the field order.
struct SettingsWindowOutput {
  std::optional<std::string> message;  // "Save settings" was pressed
  bool apply_audio = false;            // a device, rate, buffer or channel entry, or "Apply audio changes"
  bool apply_ui_defaults = false;      // a default zoom changed, or "Apply UI defaults now"
  bool theme_changed = false;
  bool sync_project = false;           // "Save settings" with the project scope
  bool empty() const noexcept {
    return !message && !apply_audio && !apply_ui_defaults && !theme_changed && !sync_project;
  }
};

// [Window] ------------------------------------------------------------------------

// A plain "Settings" button; a click opens the window.
void draw_settings_button(SettingsPanelState& state);

// The window, when open; an empty output when closed.
SettingsWindowOutput show_settings_window(SettingsPanelState& state, const AudioRuntimeStatus& status,
                                          bool has_project_path);

// [Actions] -----------------------------------------------------------------------

// "Save settings": the project scope marks both copies save_with_project and
// asks for the sync ("Settings will be saved with this project"); the global
// scope writes audio then UI settings ("Saved global settings", or "Failed to
// save global settings" when either write fails; a failed audio write leaves
// the UI file alone).
void save_settings(SettingsPanelState& state, SettingsWindowOutput& out);

// "Low (~128 frames)", "Medium (~512 frames)", "High (~2048 frames)".
const char* buffer_latency_label(model::BufferLatency latency) noexcept;

}  // namespace quorindel::ui::panels
