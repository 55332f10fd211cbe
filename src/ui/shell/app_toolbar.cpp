/*
 * Turns keyboard shortcuts and toolbar clicks into changes of the document, the transport and the
 * panels. Both inputs follow the same pattern: a function outside the class decides or draws and
 * returns a plain result, and the methods here apply that result afterwards. Tuning changes go
 * through reload_coalescer, which either lets a reload out at once or holds it until
 * send_due_reloads() collects it, so that method has to be called regularly. Help and About share
 * one web address, and a failure to open it ends up in the status text.
 */
#include "ui/shell/app.hpp"

// The frame steps of the keyboard shortcuts, the toolbar row, help and About.
//
// Sections: [Shortcuts] [Toolbar row] [Reloads held back] [Help and About]

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "platform/web_address.hpp"
#include "ui/shell/about.hpp"
#include "ui/shell/build_settings.hpp"

namespace quorindel::ui::shell {

// [Shortcuts] -------------------------------------------------------------------

void ZozedeRoredo::step_keyboard() {
  shortcut_flags = shortcuts::handle(*ImGui::GetCurrentContext());
  // While the recovery prompt is up, only the prompt takes input.
  if (show_recovery_prompt) shortcut_flags = ShortcutFlags{};
  ShortcutSituation situation;
  situation.has_transport = transport_producer.has_value();
  situation.playing = transport_bar.playing;
  situation.show_piano_roll = show_piano_roll;
  situation.piano_roll_note_selected = pattern_editor.piano_roll.has_valid_selection();
  situation.show_playlist = show_playlist;
  const ShortcutPlan plan = plan_shortcuts(shortcut_flags, situation);

  if (plan.toggle_playback) {
    // The producer is dereferenced without a check here, so this relies on plan_shortcuts()
    // setting toggle_playback only when has_transport is true.
    transport_bar.toggle_playback(&*transport_producer);
  }
  // Stopping also seeks to beat 0, so the next start is from the beginning, and the bar's own
  // playing flag is updated by hand to match.
  if (plan.stop) {
    push_transport(audio::TransportCommand::stop());
    push_transport(audio::TransportCommand::seek_beat(0.0f));
    transport_bar.playing = false;
  }
  for (int i = 0; i < plan.panics; ++i) panic_all_notes();
  // Undo wins when a plan holds both, so one key press cannot undo and redo in the same frame.
  if (plan.undo) {
    undo_last_edit();
  } else if (plan.redo) {
    redo_last_edit();
  }
  // The checkpoint has to come before the deletion; taken after it, the undo step would already
  // lack the clip.
  if (plan.checkpoint != ShortcutCheckpoint::None) push_undo_checkpoint();
  if (plan.playlist_delete) delete_selected_playlist_clip();
  // Only a request is recorded here; no save runs inside the keyboard step.
  if (plan.quick_save) quick_save_requested = true;
}

// [Toolbar row] -----------------------------------------------------------------

void ZozedeRoredo::draw_toolbar() {
  // The values are matched by position, and many neighbours are flags of the same kind, so a
  // changed order would compile and silently switch the wrong panel.
  const ToolbarFields fields{show_patterns_panel, show_playlist,       show_piano_roll,   show_instrument_rack,
                             show_mixer,          show_plugin_manager, show_audio_editor, show_asset_browser,
                             show_sample_library, show_help,           help_page,         show_about,
                             encrypt_on_save,     passphrase,          export_tail_seconds, export_apply_limiter};
  ToolbarView view;
  view.recent_projects = recent_projects;
  if (document) view.global_tuning = document->lock()->tuning;
  view.dialogs = file_dialogs.get();
  // The float controls sit after the Scale menu.
  view.float_controls = [this] { return draw_float_controls(); };
  // One row at the toolkit's interaction height, centred in the strip.
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - ImGui::GetFrameHeight()) * 0.5f));
  ToolbarOutput out = shell::draw_toolbar_row(fields, view);
  apply_toolbar_output(std::move(out));
}

void ZozedeRoredo::apply_toolbar_output(ToolbarOutput out) {
  if (out.save_to) save_chosen_path(project::ProjectSaveChoice{std::move(*out.save_to), out.save_replaces_unasked});
  if (out.load_from) open_with_status(*out.load_from);
  if (out.export_to) start_bounce_job(std::move(out.export_to->path), out.export_to->stems);
  if (out.undo) undo_last_edit();
  if (out.redo) redo_last_edit();
  if (out.panic) panic_all_notes();
  if (out.tuning && document) {
    // The lock is a temporary that ends with this statement, so the document is already released
    // when the reload is pushed.
    document->lock()->tuning = std::move(*out.tuning);
    // A drag sends its first change at once, then one per 100 ms.
    if (reload_coalescer.offer(audio::ReloadScope::kChannels)) {
      push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels));
    }
  }
  // The cast expects toggle.kind to use the same numbering as OverlayPanel, so the two must change
  // together.
  for (const OverlayToggle& toggle : out.overlay_toggles) {
    on_overlay_panel_toggled(static_cast<OverlayPanel>(toggle.kind), toggle.shown);
  }
}

// [Reloads held back] -------------------------------------------------------------

void ZozedeRoredo::send_due_reloads() {
  // The loop drains everything that is due in this frame and ends on the first empty optional.
  while (const std::optional<audio::ReloadScope> scope = reload_coalescer.take_due()) {
    push_transport(audio::TransportCommand::reload(*scope));
  }
}

// [Help and About] ----------------------------------------------------------------

void ZozedeRoredo::draw_help_and_about() {
  const std::string_view address = maker_web_address();
  // Both windows are drawn into locals before the test. Calling them inside the || would skip
  // About in the frame when the support link is clicked.
  const bool support = show_help_window(help_window, show_help, help_page, address).support_clicked;
  const bool website = show_about_window(show_about, address).link_clicked;
  if (support || website) open_maker_page();
}

void ZozedeRoredo::open_maker_page() {
  const std::string_view address = maker_web_address();
  // A returned string is the reason for the failure; an empty optional means there is nothing to
  // report.
  if (const std::optional<std::string> failure = platform::open_web_address(address)) {
    set_transient_status(fmt::format("Failed to open {}: {}", address, *failure));
  }
}

}  // namespace quorindel::ui::shell
