/*
 * Lays out a frame's fixed parts and feeds them from the application's state. The side panels are
 * placed first, the rectangle left in the shared area becomes the workspace, and the toolbar and
 * status bar are drawn through helpers that keep them on top. Where document values are needed,
 * the lock is held in a small scope that ends before follow-up work or drawing of the status bar.
 * The transport strip also turns a finished tempo edit into an undo step.
 */
#include "ui/shell/app.hpp"

// The frame's window chrome: the transport strip, the side panels, the
// central rectangle and the workspace, then the toolbar and status strips
// raised on top.
//
// Sections: [Transport] [Panels and workspace] [Strips on top]

#include <imgui.h>

#include <optional>

namespace quorindel::ui::shell {

// [Transport] -------------------------------------------------------------------

void ZozedeRoredo::draw_transport_panel() {
  show_transport_strip([&] {
    // Returning here leaves only the content callback, so without a producer or a document the
    // strip has no controls.
    if (!transport_producer || !document) return;
    audio::TransportCommandProducer* producer = &*transport_producer;
    const double beat = current_transport_beat().value_or(0.0);
    TransportBarBindings bindings{&piano_roll_loop_start, &piano_roll_loop_end, &midi_record_armed,
                                  &midi_record_to_clip, current_project_path.has_value(), settings_button};
    // Declared outside the locked block so that the outcome survives it: the panic, the save
    // request and finish_transport_step() all run after the document is released.
    TransportStepResult result;
    {
      auto doc = document->lock();
      result = transport_step_locked(transport_bar, producer, *doc, beat, bindings);
      // A finished tempo edit is one undo step: the document as it was, with
      // the tempo it had before the edit.
      if (const std::optional<float> from = result.output.tempo_edited_from) {
        // For an edit from 120 to 128, bpm goes back to 120 for the push and then to 128 again, so
        // undo returns to 120. All of it happens under the one lock, so no other holder of the
        // lock sees the temporary value.
        const float now = doc->bpm;
        doc->bpm = *from;
        undo_stack.push(*doc);
        doc->bpm = now;
      }
    }
    if (result.stopped_playing) panic_all_notes();
    if (result.output.quick_save) quick_save_requested = true;
    finish_transport_step(producer, result);
  });
}

// [Panels and workspace] --------------------------------------------------------

void ZozedeRoredo::draw_panels_and_workspace() {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // The same area is passed to the side panels in turn and its free part is read afterwards for
  // the workspace, so the panels have to come before draw_central_panel().
  SidePanelArea area = side_panel_area(screen);
  if (show_patterns_panel) {
    const SidePanelWidths widths = SidePanelWidths::left_sidebar(screen);
    // NaN marks a width that has not been chosen yet. The default depends on the screen size, so
    // it is filled in when the panel is first shown, and isnan() is required because NaN never
    // compares equal, even to itself.
    if (std::isnan(patterns_panel_width)) patterns_panel_width = widths.default_width;
    show_side_panel("Patterns##side_panel", PanelSide::Left, widths, patterns_panel_width, area, patterns_panel);
  }
  // The count is 0, 1 or 2 and is taken before either right panel is drawn, so both work with the
  // same limits.
  const int right_open = (show_asset_browser ? 1 : 0) + (show_sample_library ? 1 : 0);
  const SidePanelWidths right = SidePanelWidths::right_panel(screen, right_open);
  if (show_asset_browser) {
    if (std::isnan(asset_browser_width)) asset_browser_width = right.default_width;
    show_side_panel("Assets##side_panel", PanelSide::Right, right, asset_browser_width, area, asset_browser_panel);
  }
  if (show_sample_library) {
    if (std::isnan(sample_library_width)) sample_library_width = right.default_width;
    show_side_panel("Sample Library##side_panel", PanelSide::Right, right, sample_library_width, area,
                    sample_library_panel);
  }
  step_midi_capture(*this);  // notes played into the selected bar
  // The central rectangle is the workspace, kept above the status strip.
  workspace_rect = draw_central_panel(*this, clamp_workspace_above_status(area.free, screen.y));
  WorkspaceFlags flags;
  flags.show_piano_roll = show_piano_roll;
  flags.show_playlist = show_playlist;
  flags.show_instrument_rack = show_instrument_rack;
  flags.show_mixer = show_mixer;
  flags.show_plugin_manager = show_plugin_manager;
  flags.show_audio_editor = show_audio_editor;
  // The callback is installed once and then kept. It captures this, so the object must stay at the
  // same address while workspace_content can be called.
  if (!workspace_content.piano_roll) workspace_content.piano_roll = [this] { draw_workspace_pattern_editor(); };
  draw_workspace(workspace_rect, flags, overlay_order, show_recovery_prompt, workspace_content);
}

// [Strips on top] ---------------------------------------------------------------

void ZozedeRoredo::draw_toolbar_row() { draw_toolbar(); }

bool ZozedeRoredo::draw_float_controls() {
  bool mixer_docked_back = false;
  const std::optional<DetachablePanels> request = detachable_toolbar(detachable, &mixer_docked_back);
  const bool float_mixer = request == DetachablePanels::FloatMixer;
  apply_float_request(float_mixer, mixer_docked_back, show_mixer, overlay_order);
  // This tests the current detachable state, not the request of this frame, so the piano roll is
  // switched back on in every frame while it or the editor floats.
  if (detachable == DetachablePanels::FloatPianoRoll || detachable == DetachablePanels::FloatEditor) {
    show_piano_roll = true;
  }
  return float_mixer;
}

void ZozedeRoredo::draw_status_bar_content() {
  StatusBarSources sources;
  sources.sample_rate = stream_sample_rate;
  sources.meters = &meter_view;
  sources.ui_load_percent = performance.load_percent();
  if (document) {
    // Only three values are copied under the lock, which ends with this block, so gathering and
    // drawing the status bar do not hold the document.
    auto doc = document->lock();
    sources.document = StatusBarSources::DocumentValues{doc->bpm, doc->patterns.size(), doc->instruments.size()};
  }
  sources.playing = transport_bar.playing;
  sources.transient = transient_status;
  sources.now = std::chrono::steady_clock::now();
  // The message is fetched through a callback that captures this, so sources must not outlive the
  // call; without an error list the callback stays empty.
  if (plugin_load_errors) {
    sources.first_plugin_error = [this] { return plugin_load_errors->first_error_message(); };
  }
  const StatusBarData data = gather_status_bar_data(sources);
  const bool listed_view_shown = show_patterns_panel || show_playlist || show_piano_roll || show_instrument_rack ||
                                 show_mixer || show_asset_browser || show_plugin_manager || show_audio_editor;
  status_bar::draw(status_bar_compact(ImGui::GetContentRegionAvail().x, listed_view_shown), data);
}

void ZozedeRoredo::draw_top_strips() {
  show_panel_toggles_on_top([&] { draw_toolbar_row(); });
  show_status_bar_on_top([&] { draw_status_bar_content(); });
}

}  // namespace quorindel::ui::shell
