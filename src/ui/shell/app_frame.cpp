#include "ui/shell/app.hpp"

// One frame, in this order (steps whose owners are other panels are marked
// where they go):
//    1 frame time (performance tracker)     2 project settings after a load
//    3 repaint pace while playing           4 render job poll
//    5 pending open                         6 dropped project files
//    7 export progress window               8 MIDI-record arming edges
//    9 autosave                            10 keyboard shortcuts
//   11 meter view                       12-15 status, transport, toolbar strips
//   16-19 side panels, MIDI capture     20-21 central panel and workspace
//   22 Edit Scale window                   23 quick save
//   24-27 help, About, floating, unload confirmation, plug-in windows
//   28 status text on top                  29 settings window
//   30 recovery prompt (and the passphrase prompt of an encrypted open)

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/boundary_failure.hpp"
#include "project/project_dialogs.hpp"
#include "project/project_paths.hpp"
#include "ui/shell/theme.hpp"

namespace quorindel::ui::shell {

void ZozedeRoredo::follow_stream_sample_rate() {
  if (!audio_status_source) return;
  const audio::AudioOutputStatus status = audio_status_source();
  if (status.state == audio::AudioOutputState::Running) set_stream_sample_rate(status.sample_rate);
}

FrameRequest ZozedeRoredo::update(const FrameInput& input) {
  // A failure the device callback or the MIDI thread caught: reported here,
  // off the real-time thread (line and emergency autosave).
  if (const char* where = core::take_realtime_boundary_failure()) {
    core::report_boundary_failure(where, "exception caught, the buffer was silenced");
  }
  performance.tick(input.previous_frame_busy_seconds);           // 1
  follow_stream_sample_rate();
  take_project_settings();                                       // 2
  poll_render_job();                                             // 4
  panels::finish_plugin_scan(plugin_manager_panel, panels::SharedSequencerState(document));  // a finished plug-in scan
  if (pending_open) {                                            // 5
    const std::filesystem::path path = std::move(*pending_open);
    pending_open.reset();
    open_with_status(path);
  }
  frame_dropped_paths = input.dropped_paths;                     // WAVs: the arrangement
  for (const std::filesystem::path& path : input.dropped_paths) {  // 6
    if (project::is_project_file(path)) open_with_status(path);
  }
  draw_export_progress(*this);                                   // 7
  step_midi_record_edges(*this);                                 // 8
  step_midi_input(*this);                                        // MIDI input port while armed
  step_autosave();                                               // 9
  step_keyboard();                                               // 10
  step_meter_view();                                             // 11
  // Parameter changes the audio thread had to defer arrive now, not with the
  // next slider move.
  if (plugin_controls) plugin_controls->apply_deferred_parameters();
  step_audio_editor_recording();                                 // recorded audio, shown or not
  draw_transport_panel();                                        // 12-15
  draw_panels_and_workspace();                                   // 16-21
  apply_audio_editor_output();
  draw_edit_scale(*this);                                        // 22
  send_due_reloads();                                            // held-back reloads
  if (quick_save_requested) {                                    // 23
    quick_save_requested = false;
    quick_save();
  }
  draw_help_and_about();                                         // 24-25
  draw_floating_mixer();                                         // 26
  draw_floating_pattern_window();                                // 26 (a detached piano roll or editor)
  draw_unload_confirmation();                                    // 26
  plugin_window_step(input);                                     // 27
  draw_top_strips();                                             // 28
  draw_settings_window(*this);                                   // 29
  draw_passphrase_prompt();                                      // 30
  draw_replace_prompt();
  if (show_recovery_prompt) draw_recovery_prompt();
  // 3: the pace is decided last, so the frame after Space already runs at
  // the playing rate.
  FrameRequest request;
  // The progress window repaints every frame, so its bar moves on its own;
  // so does a recording's waveform.
  if (transport_bar.playing || bounce_job || bounce_import || audio_editor_repaint) {
    request.max_wait = std::chrono::milliseconds{16};
  }
  // A frame at least every 16 ms while something moves without input:
  // - an open plug-in editor draws in its own window, whose events do not
  //   wake the loop, and its timers and file descriptors run from the frame;
  // - a plug-in scan's progress moves, and its end is swapped in;
  // - an editor waiting to open: the hand-over and the editor window count
  //   frames, and nothing else wakes the loop while the mouse is still.
  const bool paced = (plugin_editors && !plugin_editors->open_targets().empty()) ||
                     plugin_manager_panel.scanning() || !plugin_manager_panel.stopping.empty() ||
                     pending_native_editor || !plugin_request_queues.windows.empty();
  if (paced) request.max_wait = std::min(request.max_wait, std::chrono::milliseconds{16});
  // A reload held back by the coalescer goes out when it falls due, even if
  // no input arrives meanwhile.
  if (const auto wait = reload_coalescer.wait_for_due()) {
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(*wait);
    request.max_wait = std::min(request.max_wait, wait_ms);
  }
  return request;
}

void ZozedeRoredo::take_project_settings() {
  if (!project_settings_pending) return;
  project_settings_pending = false;
  if (!document) return;
  std::optional<model::AudioSettings> audio_settings;
  std::optional<model::UiSettings> ui_settings;
  {
    auto doc = document->lock();
    audio_settings = doc->audio_settings;
    ui_settings = doc->ui_settings;
  }
  if (audio_settings) settings_panel.audio = *audio_settings;
  if (ui_settings) {
    settings_panel.ui = *ui_settings;
    apply_theme(ui_settings->theme);
    apply_default_zooms(*ui_settings);
  }
}

void ZozedeRoredo::apply_default_zooms(const model::UiSettings& ui) {
  playlist_zoom = std::fmax(ui.default_playlist_zoom, 0.05f);
  playlist_view.zoom = editors::clamp_zoom(playlist_zoom);
  piano_roll_zoom = std::fmax(ui.default_piano_roll_zoom, 0.05f);
  pattern_editor.piano_roll.zoom_x = piano_roll_zoom;
}

void ZozedeRoredo::open_with_status(const std::filesystem::path& path) {
  switch (load_project_from(path)) {
    case OpenOutcome::Opened:
      break;  // the open set the status ("Opened …" or the missing samples)
    case OpenOutcome::Failed:
      set_transient_status(fmt::format("Failed to open {}", path.string()));
      break;
    case OpenOutcome::NeedsPassphrase:
      break;  // the passphrase prompt is up
  }
}

void ZozedeRoredo::quick_save() {
  if (current_project_path) {
    save_project_to(*current_project_path);
    return;
  }
  // Untitled (new or recovered): ask where to save.
  if (!file_dialogs) return;
  if (std::optional<project::ProjectSaveChoice> chosen = project::choose_project_save_path(*file_dialogs)) {
    save_chosen_path(std::move(*chosen));
  }
}

void ZozedeRoredo::save_chosen_path(project::ProjectSaveChoice choice) {
  // The dialog asked about the name typed, not the file it became: ask here.
  if (choice.replaces_unasked) {
    pending_replace = std::move(choice.path);
    return;
  }
  save_project_to(std::move(choice.path));
}

void ZozedeRoredo::step_meter_view() {
  if (retire_ring) retire_ring->collect();
  if (!shared_meters) return;
  if (auto meters = shared_meters->try_lock()) {
    const audio::MeterSnapshot& shared = **meters;
    meter_view.instrument_levels = shared.instrument_levels;
    meter_view.bus_levels = shared.bus_levels;
    meter_view.send_levels = shared.send_levels;
    meter_view.active_voices = shared.active_voices;
    meter_view.master_peak = shared.master_peak;
    meter_view.cpu_load = shared.cpu_load;
  }
}

}  // namespace quorindel::ui::shell
