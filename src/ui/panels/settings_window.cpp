/*
 * Draws the settings window in immediate mode: the widgets edit the settings held in the panel
 * state, and a fresh output value per frame tells the caller what to carry out. The state is
 * created once from the global files, the button opens the window, and the device list is fetched
 * when the window is first shown. Choosing a setting and saving it are separate: edits raise apply
 * flags, while writing or syncing waits for the save button on the General tab.
 */
#include "ui/panels/settings_window.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <array>
#include <utility>

#include "project/audio_settings_file.hpp"
#include "project/ui_settings_file.hpp"

namespace quorindel::ui::panels {

// [State] -------------------------------------------------------------------------

SettingsWriters SettingsWriters::global_files() {
  return SettingsWriters{
      [](const model::AudioSettings& s) { return project::save_global_audio_settings(s); },
      [](const model::UiSettings& s) { return project::save_global_ui_settings(s); },
  };
}

// Loads both global settings but merely stores the device enumerator. Querying the audio system is
// left to list_devices, so creating the state does not wait for it.
SettingsPanelState SettingsPanelState::create() {
  SettingsPanelState state;
  state.audio = project::load_global_audio_settings();
  state.ui = project::load_global_ui_settings();
  state.enumerate_devices = [] { return audio::enumerate_devices(); };
  return state;
}

// [Actions] -----------------------------------------------------------------------

void save_settings(SettingsPanelState& state, SettingsWindowOutput& out) {
  // Project scope writes no file here. It marks both settings groups and raises sync_project,
  // leaving the actual transfer to the caller.
  if (state.save_scope == SettingsSaveScope::Project) {
    state.audio.save_with_project = true;
    state.ui.save_with_project = true;
    out.sync_project = true;
    out.message = "Settings will be saved with this project";
    return;
  }
  // Testing a writer before the call turns an empty one into a failed save instead of an
  // exception. The chain stops at the first failure: if the audio write fails, the interface
  // settings are not written, and one message covers both.
  const bool saved = state.writers.save_audio && state.writers.save_audio(state.audio).ok() &&
                     state.writers.save_ui && state.writers.save_ui(state.ui).ok();
  out.message = saved ? "Saved global settings" : "Failed to save global settings";
}

const char* buffer_latency_label(model::BufferLatency latency) noexcept {
  switch (latency) {
    case model::BufferLatency::Low: return "Low (~128 frames)";
    case model::BufferLatency::Medium: return "Medium (~512 frames)";
    case model::BufferLatency::High: return "High (~2048 frames)";
  }
  // Reached for a value outside the three enumerators, which then reads as Medium. Leaving out a
  // default case lets compilers warn when a new enumerator lacks a label.
  return "Medium (~512 frames)";
}

// [Window] ------------------------------------------------------------------------

void draw_settings_button(SettingsPanelState& state) {
  if (ImGui::Button("Settings")) state.open = true;
}

namespace {

constexpr std::array<std::uint32_t, 5> kSampleRates{44100, 48000, 88200, 96000, 192000};

// Marks the list as fetched even when no enumerator is set or no device was found; otherwise the
// window would query again on each frame.
void list_devices(SettingsPanelState& state) {
  if (state.enumerate_devices) state.devices = state.enumerate_devices();
  state.devices_listed = true;
}

// One device combo box: "System default" then every listed name.
void device_combo(const char* id, std::optional<std::string>& chosen, const std::vector<std::string>& names,
                  SettingsWindowOutput& out) {
  ImGui::SetNextItemWidth(280.0f);
  // The preview comes from the stored choice, not from the list, so a device that is currently
  // unplugged still shows by name.
  const std::string shown = chosen.value_or("System default");
  if (ImGui::BeginCombo(id, shown.c_str())) {
    if (ImGui::Selectable("System default", !chosen)) {
      chosen.reset();
      out.apply_audio = true;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Two devices may share a name; the index keeps their entries distinct for ImGui.
      ImGui::PushID(static_cast<int>(i));
      // An empty choice compares unequal to a name, so with the system default no listed device is
      // highlighted.
      if (ImGui::Selectable(names[i].c_str(), chosen == names[i])) {
        chosen = names[i];
        out.apply_audio = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void audio_tab(SettingsPanelState& state, const AudioRuntimeStatus& status, SettingsWindowOutput& out) {
  model::AudioSettings& a = state.audio;
  ImGui::Checkbox("Auto-select devices", &a.auto_select_devices);
  // Automatic selection hides the combos but does not clear the names, so unticking brings the
  // earlier choices back.
  if (!a.auto_select_devices) {
    device_combo("##settings_output_device", a.output_device, state.devices.outputs, out);
    device_combo("##settings_input_device", a.input_device, state.devices.inputs, out);
  }
  ImGui::TextUnformatted("Sample rate");
  ImGui::SameLine();
  if (ImGui::BeginCombo("##settings_sample_rate", fmt::format("{} Hz", a.sample_rate).c_str())) {
    // A stored rate outside this table, say 22050, still appears in the preview, with no entry
    // highlighted. Picking the current rate again also raises apply_audio.
    for (const std::uint32_t rate : kSampleRates) {
      if (ImGui::Selectable(fmt::format("{} Hz", rate).c_str(), a.sample_rate == rate)) {
        a.sample_rate = rate;
        out.apply_audio = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Buffer");
  ImGui::SameLine();
  if (ImGui::BeginCombo("##settings_buffer", buffer_latency_label(a.buffer_latency))) {
    for (const auto latency : {model::BufferLatency::Low, model::BufferLatency::Medium, model::BufferLatency::High}) {
      if (ImGui::Selectable(buffer_latency_label(latency), a.buffer_latency == latency)) {
        a.buffer_latency = latency;
        out.apply_audio = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Channels");
  ImGui::SameLine();
  const char* channels = a.channel_mode == model::ChannelMode::Mono ? "Mono" : "Stereo";
  if (ImGui::BeginCombo("##settings_channels", channels)) {
    if (ImGui::Selectable("Stereo", a.channel_mode == model::ChannelMode::Stereo)) {
      a.channel_mode = model::ChannelMode::Stereo;
      out.apply_audio = true;
    }
    if (ImGui::Selectable("Mono", a.channel_mode == model::ChannelMode::Mono)) {
      a.channel_mode = model::ChannelMode::Mono;
      out.apply_audio = true;
    }
    ImGui::EndCombo();
  }
  // Replaces the lists, not the chosen names.
  if (ImGui::Button("Refresh device list")) list_devices(state);
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 3.0f));
  // These numbers come from the runtime status passed in, not from the settings edited above, so
  // the two can differ.
  ImGui::TextUnformatted(fmt::format("Active: {} @ {} Hz · {} frames", status.output_device, status.sample_rate,
                                     status.buffer_frames)
                             .c_str());
  // The error goes through "%s" so that a percent sign in it is not read as a format.
  if (status.error) ImGui::TextColored(ImVec4(1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f), "%s", status.error->c_str());
  // Raises the request without altering a setting, which also covers the auto-select box, since
  // ticking that raises no flag itself.
  if (ImGui::Button("Apply audio changes")) out.apply_audio = true;
}

void interface_tab(SettingsPanelState& state, SettingsWindowOutput& out) {
  model::UiSettings& u = state.ui;
  ImGui::TextUnformatted("Theme");
  ImGui::SameLine();
  if (ImGui::BeginCombo("##settings_theme", u.theme == model::UiTheme::Light ? "Light" : "Dark")) {
    if (ImGui::Selectable("Dark", u.theme == model::UiTheme::Dark)) {
      u.theme = model::UiTheme::Dark;
      out.theme_changed = true;
    }
    if (ImGui::Selectable("Light", u.theme == model::UiTheme::Light)) {
      u.theme = model::UiTheme::Light;
      out.theme_changed = true;
    }
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Playlist zoom");
  ImGui::SameLine();
  // AlwaysClamp holds typed values to the range too: entering 20 gives 8.0. The flag is raised on
  // each frame the drag changes the value, so the caller may see a run of requests.
  if (ImGui::DragFloat("##playlist_zoom", &u.default_playlist_zoom, 0.05f, 0.1f, 8.0f, "%.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    out.apply_ui_defaults = true;
  }
  ImGui::TextUnformatted("Piano roll zoom");
  ImGui::SameLine();
  if (ImGui::DragFloat("##piano_roll_zoom", &u.default_piano_roll_zoom, 0.05f, 0.1f, 8.0f, "%.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    out.apply_ui_defaults = true;
  }
  if (ImGui::Button("Apply UI defaults now")) out.apply_ui_defaults = true;
}

void general_tab(SettingsPanelState& state, bool has_project_path, SettingsWindowOutput& out) {
  ImGui::TextUnformatted("Save scope");
  if (ImGui::RadioButton("Global defaults", state.save_scope == SettingsSaveScope::Global)) {
    state.save_scope = SettingsSaveScope::Global;
  }
  // has_project_path does not change within the call, so this begin and the end below stay paired.
  // Without a project path the choice is greyed out and the extra condition refuses it as well.
  if (!has_project_path) ImGui::BeginDisabled();
  if (ImGui::RadioButton("This project", state.save_scope == SettingsSaveScope::Project) && has_project_path) {
    state.save_scope = SettingsSaveScope::Project;
  }
  if (!has_project_path) ImGui::EndDisabled();
  if (ImGui::Button("Save settings")) save_settings(state, out);
}

}  // namespace

// Returns an output with nothing raised while the window is closed. The output is not kept between
// frames, so the caller must act on it after the call that returned it.
SettingsWindowOutput show_settings_window(SettingsPanelState& state, const AudioRuntimeStatus& status,
                                          bool has_project_path) {
  SettingsWindowOutput out;
  if (!state.open) return out;
  // Done before drawing, so the device combos are filled on the first visible frame.
  if (!state.devices_listed) list_devices(state);
  bool open = true;
  ImGui::SetNextWindowSize(ImVec2(520.0f, 480.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(400.0f, 320.0f), ImVec2(FLT_MAX, FLT_MAX));
  const std::string title = fmt::format("{} — Settings", "Quorindel");
  // Begin returns false when the window is collapsed; the contents are then skipped, but End must
  // still run. EndChild below follows the same rule.
  if (ImGui::Begin(title.c_str(), &open)) {
    const std::pair<const char*, SettingsTab> tabs[] = {
        {"Audio", SettingsTab::Audio}, {"Interface", SettingsTab::Interface}, {"General", SettingsTab::General}};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      // Limits the selectable to its label's width. The default would span the rest of the row and
      // leave no room for the tabs that follow on the same line.
      if (ImGui::Selectable(tabs[i].first, state.tab == tabs[i].second, 0,
                            ImGui::CalcTextSize(tabs[i].first))) {
        state.tab = tabs[i].second;
      }
    }
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 3.0f));
    if (ImGui::BeginChild("##settings_tab")) {
      // The tab row above has already stored a click, so the newly chosen tab is drawn in the same
      // frame.
      switch (state.tab) {
        case SettingsTab::Audio: audio_tab(state, status, out); break;
        case SettingsTab::Interface: interface_tab(state, out); break;
        case SettingsTab::General: general_tab(state, has_project_path, out); break;
      }
    }
    ImGui::EndChild();
  }
  ImGui::End();
  // The close button clears the local flag; copying it back makes the next call return early. The
  // edited settings stay in the state.
  if (!open) state.open = false;
  return out;
}

}  // namespace quorindel::ui::panels
