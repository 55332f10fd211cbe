/*
 * Draws the shell's side panels, central panel and dialogs as frame steps, then carries out what
 * the user asked for in them. Each step works on the shared application object. Edits to the
 * document are made under its lock in an inner scope, and the transport commands that tell the
 * engine to reload are pushed after that scope has closed. WAV and preset files are read before a
 * lock is taken, and the outcome goes to the status text. Values such as the selected pattern live
 * in the application object, so they carry over from one frame to the next.
 */
#include "ui/shell/side_panels.hpp"

// The side panels (Patterns, Assets, Sample Library), the central panel, the
// Edit Scale window and the settings window, with what the shell does with
// their results.
//
// Sections: [Patterns] [Asset browser] [Sample Library] [Central panel]
//           [Edit Scale] [Settings]

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "audio/wav_loader.hpp"
#include "ui/panels/preset_reader.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/edit_scale.hpp"
#include "ui/shell/note_capture.hpp"
#include "ui/shell/pattern_list.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/text_input.hpp"

namespace quorindel::ui::shell {

namespace {

// Tests the item submitted last, so it has to be called directly after the widget it describes.
// The "%s" keeps a percent sign in the text from being read as a format.
void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

}  // namespace

// [Patterns] ----------------------------------------------------------------------

void draw_patterns_panel(ZozedeRoredo& app) {
  if (!app.document) return;
  widgets::styled_text(widgets::TextStyle::heading(), "Patterns");
  // ImGui wants EndChild even when BeginChild returns false, and this way out is taken before the
  // document is locked.
  if (!ImGui::BeginChild("##patterns_scroll")) {
    ImGui::EndChild();
    return;
  }
  // Declared outside the lock's scope so that the reload at the end can be pushed once the
  // document is unlocked.
  bool deleted = false;
  {
    // Held for the whole list, because the rows refer to the patterns in place and the rename
    // field edits the name string itself.
    auto doc = app.document->lock();
    if (ImGui::Button("New Pattern")) {
      const auto started = std::chrono::steady_clock::now();
      app.selected_pattern = add_new_pattern(*doc, app.undo_stack);
      std::fprintf(stderr, "new pattern: undo+push %s (no transport reload)\n",
                   format_debug_duration(std::chrono::steady_clock::now() - started).c_str());
    }
    tooltip("Create empty pattern");
    if (ImGui::Selectable("None", !app.selected_pattern)) app.selected_pattern.reset();
    tooltip("Deselect pattern — allows placing time signatures on the playlist");

    // Read after the "New Pattern" button, so a pattern added in this frame is already counted.
    const std::size_t count = doc->patterns.size();
    const float row = ImGui::GetTextLineHeightWithSpacing();
    ImGuiListClipper clipper;
    // A pattern takes two lines, the name with "Del" and below it "Dup", and the clipper needs
    // that exact height to place the rows it skips. With a 17 pixel line an item is 34 pixels, so
    // 100 patterns scroll over 3400.
    clipper.Begin(static_cast<int>(count), 2.0f * row);
    // Only noted inside the loop and carried out after it: growing the list there would invalidate
    // the `pattern` reference and the clipper's count.
    std::optional<std::size_t> duplicate;
    while (!deleted && clipper.Step()) {
      for (int n = clipper.DisplayStart; n < clipper.DisplayEnd; ++n) {
        const auto i = static_cast<std::size_t>(n);
        // The button labels repeat in every row and pattern names may be equal, so the index keeps
        // the ImGui IDs apart.
        ImGui::PushID(n);
        const model::Pattern& pattern = doc->patterns[i];
        // Leaves 40 pixels for "Del" but keeps at least 20 to click on: 200 available gives 160,
        // 50 gives 20. Allowing overlap lets the button beside it take the mouse. An empty
        // selection compares unequal to every index.
        if (ImGui::Selectable(pattern.name.c_str(), app.selected_pattern == i, ImGuiSelectableFlags_AllowItemOverlap,
                              ImVec2(std::max(ImGui::GetContentRegionAvail().x - 40.0f, 20.0f), 0.0f))) {
          app.selected_pattern = selection_after_click(app.selected_pattern, i);
        }
        tooltip("Select for piano roll · click again to deselect");
        ImGui::SameLine();
        // The click is stored first so that the tooltip still belongs to this button and the row
        // is finished before the pattern goes.
        const bool remove = ImGui::SmallButton("Del");
        tooltip("Delete pattern");
        if (remove) {
          // From here `pattern` no longer refers to the deleted entry and `count` is out of date,
          // so the row ends at once and both loops stop. The remaining rows are missing for this
          // one frame.
          delete_pattern(*doc, app.undo_stack, i, app.selected_pattern);
          app.selected_pattern_clip.reset();
          if (app.side_panel_hooks.reset_bar_selection) app.side_panel_hooks.reset_bar_selection();
          // Leaving by break skips the PopID at the end of the row, so the ID stack is balanced
          // here.
          ImGui::PopID();
          deleted = true;
          break;
        }
        if (ImGui::SmallButton("Dup")) duplicate = i;
        tooltip("Duplicate pattern");
        ImGui::PopID();
      }
    }
    clipper.End();
    if (duplicate) {
      const auto started = std::chrono::steady_clock::now();
      // Without a copy the selection stays where it was.
      if (const std::optional<std::size_t> copy = duplicate_pattern(*doc, app.undo_stack, *duplicate)) {
        app.selected_pattern = copy;
      }
      std::fprintf(stderr, "dup pattern: %s (no transport reload)\n",
                   format_debug_duration(std::chrono::steady_clock::now() - started).c_str());
    }
    // The bounds check comes before the name is accessed, since the stored index could lie past
    // the end of the list.
    if (app.selected_pattern && *app.selected_pattern < doc->patterns.size()) {
      ImGui::Separator();
      ImGui::TextUnformatted("Rename:");
      // A rename is a pattern edit: the arrangement's clip labels follow.
      if (widgets::input_text("##rename_pattern", doc->patterns[*app.selected_pattern].name)) {
        ++doc->pattern_revision;
      }
    }
  }
  ImGui::EndChild();
  // Only a deletion reloads everything; adding and duplicating send no reload from here.
  if (deleted) app.push_transport(audio::TransportCommand::reload_all());
}

// [Asset browser] -----------------------------------------------------------------

PresetLoadOutcome load_preset_into_instrument(ZozedeRoredo& app, const std::filesystem::path& path,
                                              std::optional<std::uint64_t> instrument_id) {
  PresetLoadOutcome outcome;
  core::Result<panels::PresetValues> values = panels::read_preset_file(path);
  if (!values) {
    outcome.message = values.error();
    return outcome;
  }
  if (!app.document) return outcome;
  auto doc = app.document->lock();
  // An explicit id finds its instrument even if the selection has changed meanwhile; without one
  // the current selection decides.
  model::Instrument* inst = instrument_id ? doc->instrument_by_id(*instrument_id) : doc->selected_instrument_entry();
  if (inst == nullptr) {
    // A rack instrument removed while its dialog was open takes nothing.
    // Nothing changes, so no checkpoint: the redo history stays.
    if (!instrument_id) outcome.message = "Select an instrument before loading a preset";
    return outcome;
  }
  // A preset load can be undone: the checkpoint is the document just before
  // the edit, taken under the same lock.
  app.undo_stack.push(*doc);
  outcome.reload_instruments = panels::apply_preset(*values, *inst).reload_instruments();
  // Copied while the lock is held, so the caller can send the channel after unlocking. A filled
  // value also marks that the preset was applied.
  outcome.changed = *inst;
  outcome.message = panels::preset_loaded_message(path);
  return outcome;
}

void load_preset_into_selected(ZozedeRoredo& app, const std::filesystem::path& path) {
  PresetLoadOutcome outcome = load_preset_into_instrument(app, path, std::nullopt);
  if (outcome.changed) app.push_instrument_channel(*outcome.changed);
  // Sent directly, not through the coalescer that scale drags use, and after the channel itself.
  if (outcome.reload_instruments) app.push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels));
  if (!outcome.message.empty()) app.set_transient_status(std::move(outcome.message));
}

void draw_asset_browser_panel(ZozedeRoredo& app) {
  panels::AssetRequests requests;
  {
    // This guard ends with the scope, before the import below adds to the same library.
    auto library = app.sample_library->read();  // the panel lists paths only; held as the host promises
    app.asset_browser.draw(app.sample_drags, requests);
  }
  if (requests.import_sample) {
    core::Result<model::Sample> sample = audio::load_wav(*requests.import_sample);
    if (!sample) {
      app.set_transient_status(fmt::format("Import failed: {}", sample.error()));
    } else {
      // The sample is moved into the library, so the message is built from the id and the path
      // alone.
      const model::SampleId id = app.sample_library->add(std::move(*sample));
      app.set_transient_status(fmt::format("Imported sample #{} from {}", id, requests.import_sample->string()));
    }
  }
  if (requests.open_in_editor) {
    // The file is loaded before the hook is looked at, so an unreadable WAV is reported as such
    // even when there is no audio editor.
    core::Result<model::Sample> sample = audio::load_wav(*requests.open_in_editor);
    if (!sample) {
      app.set_transient_status(fmt::format("Cannot open in editor: {}", sample.error()));
    } else if (!app.side_panel_hooks.load_into_audio_editor) {
      app.set_transient_status("Cannot open in editor: no audio editor");
    } else if (!app.side_panel_hooks.load_into_audio_editor(*sample)) {
      // The editor keeps its recording; nothing was loaded.
      app.set_transient_status("Cannot open in editor: a recording is running");
    } else {
      // The flag and the notification go together, and only after the editor has accepted the
      // sample, so a refused load opens no panel.
      app.show_audio_editor = true;
      app.on_overlay_panel_toggled(OverlayPanel::AudioEditorPanel, true);
      app.set_transient_status(fmt::format("Opened {} in Audio Editor", requests.open_in_editor->string()));
    }
  }
  if (requests.load_preset) load_preset_into_selected(app, *requests.load_preset);
}

// [Sample Library] ----------------------------------------------------------------

void draw_sample_library_panel(ZozedeRoredo& app) {
  widgets::styled_text(widgets::TextStyle::heading(), "Sample Library");
  ImGui::TextDisabled("Legacy import — prefer Asset Browser");
  ImGui::Separator();
  const bool import = ImGui::Button("Import Sample...");
  tooltip("Import a WAV into the sample library and asset browser");
  // Without a dialog provider the button does nothing, and a dialog closed without a choice
  // changes nothing either.
  if (import && app.file_dialogs) {
    const platform::FileFilter filters[] = {platform::FileFilter{"WAV", {"wav"}}};
    if (std::optional<std::filesystem::path> path = app.file_dialogs->open_file(filters)) {
      core::Result<model::Sample> sample = audio::load_wav(*path);
      if (!sample) {
        app.set_transient_status(fmt::format("Import failed: {}", sample.error()));
      } else {
        const model::SampleId id = app.sample_library->add(std::move(*sample));
        app.set_transient_status(fmt::format("Imported sample #{} from {}", id, path->string()));
      }
    }
  }
  ImGui::Separator();
  if (ImGui::BeginChild("##sample_library_list")) {
    // Taken after the import above, so the library is not added to under this guard and a new
    // sample is listed in the same frame.
    auto library = app.sample_library->read();
    const auto samples = library->samples();
    ImGuiListClipper clipper;
    // With no height given, the clipper measures the first row, which works because each row is
    // one line of text.
    clipper.Begin(static_cast<int>(samples.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const model::Sample& s = samples[static_cast<std::size_t>(i)];
        // The limit of 28 covers the whole label, not just the name: "[3] Kick (44100 Hz)" has 19
        // characters and fits. The number is the position in the list, while the import message
        // shows the id returned by the library.
        const std::string text = widgets::truncate_label(fmt::format("[{}] {} ({} Hz)", i, s.name, s.sample_rate), 28);
        ImGui::TextUnformatted(text.c_str());
      }
    }
  }
  ImGui::EndChild();
}

// [Central panel] -----------------------------------------------------------------

ImRect draw_central_panel(ZozedeRoredo& app, const ImRect& rect) {
  ImRect workspace = rect;
  const bool any_panel = app.show_patterns_panel || app.show_playlist || app.show_piano_roll ||
                         app.show_instrument_rack || app.show_mixer || app.show_asset_browser ||
                         app.show_plugin_manager || app.show_audio_editor || app.show_sample_library;
  // The window exists only when it has something to show: the record row, the welcome text, or
  // both. Otherwise the workspace gets the whole rectangle.
  if (app.midi_record_armed || !any_panel) {
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoBackground;
    // With panels shown, the record row takes only its own height: the
    // layers below it keep the mouse.
    ImVec2 size = rect.GetSize();
    // With padding 8, frame height 19 and spacing 4 this gives 8 + 19 + 8 + 1 = 36 pixels, or the
    // rectangle's own height if that is less.
    if (any_panel) {
      const ImGuiStyle& style = ImGui::GetStyle();
      // Top padding, the button row, the separator: where the workspace starts.
      size.y = std::fmin(size.y, style.WindowPadding.y + ImGui::GetFrameHeight() + 2.0f * style.ItemSpacing.y + 1.0f);
    }
    ImGui::SetNextWindowPos(rect.Min);
    ImGui::SetNextWindowSize(size);
    if (ImGui::Begin("##central_panel", nullptr, kFlags | (any_panel ? ImGuiWindowFlags_NoScrollbar : 0))) {
      if (app.midi_record_armed) {
        if (ImGui::Button("Simulate MIDI C4 (map using current inst tuning)")) {
          simulate_midi_note(app, kSimulatedMidiNote);
        }
        ImGui::SameLine();
        if (ImGui::SmallButton("Reset rec head")) app.record_head_beat = 0.0f;
        // The cursor below this separator becomes the top of the workspace. The cap at the bottom
        // edge keeps a short rectangle from turning inside out: a row ending at 36 in a rectangle
        // ending at 20 leaves zero height.
        ImGui::Separator();
        // The workspace starts below the row, so the layers never cover it.
        workspace.Min.y = std::min(ImGui::GetCursorScreenPos().y, workspace.Max.y);
      }
      if (!any_panel) {
        ImGui::Dummy(ImVec2(0.0f, 48.0f));
        // Measures with the style it draws in. Text 300 wide in a window of 800 starts at 250; in
        // a window of 200 the result would be -50, so it starts at 0.
        const auto centred = [](const widgets::TextStyle& style, const char* text) {
          const float width = style.measure(text).x;
          ImGui::SetCursorPosX(std::max((ImGui::GetWindowWidth() - width) / 2.0f, 0.0f));
          widgets::styled_text(style, text);
        };
        centred(widgets::TextStyle::heading(), "Quorindel");
        centred(widgets::TextStyle::body(),
                "Toggle panels from the toolbar to begin — Sidebar, Playlist, Piano Roll, Mixer, Assets.");
      }
    }
    // Unlike most Begin/End pairs in ImGui, this call is required whatever Begin returned.
    ImGui::End();
  }
  // Checked outside the window code, so captured notes are handled even when no window is drawn,
  // and after the button, so a simulated note is heard of in the same frame. Several notes share
  // one reload.
  if (app.midi_recording.notes_added) {
    app.midi_recording.notes_added = false;
    app.push_transport(audio::TransportCommand::reload(audio::ReloadScope::kPatterns));
  }
  return workspace;
}

// [Edit Scale] --------------------------------------------------------------------

void draw_edit_scale(ZozedeRoredo& app) {
  if (!app.edit_scale_target || !app.document) return;
  bool changed = false;
  {
    auto doc = app.document->lock();
    changed = show_edit_scale_window(*doc, app.edit_scale_target);
  }
  // Drags send their first change at once, then one reload per 100 ms.
  if (changed && app.reload_coalescer.offer(audio::ReloadScope::kChannels)) {
    app.push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels));
  }
}

// [Settings] ----------------------------------------------------------------------

namespace {

panels::AudioRuntimeStatus runtime_status(const ZozedeRoredo& app) {
  panels::AudioRuntimeStatus status;
  // A running stream reports what it really uses, which can differ from the settings being edited.
  if (app.audio_status_source) {
    const audio::AudioOutputStatus running = app.audio_status_source();
    status.output_device = running.device_name;
    status.sample_rate = running.sample_rate;
    status.buffer_frames = running.buffer_frames;
    status.channels = running.channels;
    // An empty error text is not copied, so the status keeps its initial error value.
    if (!running.last_error.empty()) status.error = running.last_error;
    return status;
  }
  // No stream attached (headless): what the working copy asks for.
  const model::AudioSettings& wanted = app.settings_panel.audio;
  status.output_device = wanted.output_device.value_or("System default");
  // The rate comes from the application, not from the working copy like the other values here.
  status.sample_rate = app.stream_sample_rate;
  status.buffer_frames = audio::buffer_frames_for(wanted.buffer_latency);
  status.channels = wanted.channel_mode == model::ChannelMode::Mono ? 1 : 2;
  return status;
}

}  // namespace

void draw_settings_window(ZozedeRoredo& app) {
  if (!app.settings_panel.open) return;
  const panels::SettingsWindowOutput out =
      panels::show_settings_window(app.settings_panel, runtime_status(app), app.current_project_path.has_value());
  // The window edits the working copy in place, so the new theme is already in it when the flag is
  // seen.
  if (out.theme_changed) apply_theme(app.settings_panel.ui.theme);
  if (out.apply_ui_defaults) app.apply_default_zooms(app.settings_panel.ui);
  if (out.sync_project && app.document) {
    auto doc = app.document->lock();
    ZozedeRoredo::sync_project_settings_into(*doc, app.settings_panel);
  }
  if (out.apply_audio) {
    const auto& save = app.settings_panel.writers.save_audio;
    // A missing writer counts as a failed save, and the check before the call keeps an empty
    // function from being invoked.
    const bool saved = save && save(app.settings_panel.audio).ok();
    app.set_transient_status(saved ? "Audio settings saved — restart the app to apply device / buffer changes"
                                   : "Failed to save audio settings");
  }
  // Comes last, so the window's own message is set after the result of saving the audio settings.
  if (out.message) app.set_transient_status(*out.message);
}

}  // namespace quorindel::ui::shell
