#pragma once
// The toolbar row across the top of the main window: the File, Help and Scale
// menus, the float controls, Undo, Redo and Panic, the panel switches and the
// "More panels ▾" menu.
//
//   ToolbarFields fields{app.show_patterns_panel, ...};       // edited in place
//   ToolbarView view{app.recent_projects, tuning_copy, dialogs.get(), float_controls};
//   ToolbarOutput out = draw_toolbar_row(fields, view);
//   // the shell applies `out` after drawing: save/load/export, undo/redo,
//   // panic, the new tuning (reload 0x408 through the coalescer), overlay order
//
// Flags, the passphrase and the export options are edited in place; what
// needs the document, the engine or the disk is returned in the output and
// done by the shell, never here. The dialogs themselves are shown here (they
// are modal), but nothing is opened or written.
//
// Sections: [Fields and view] [Output] [Overlay stacking] [Drawing]

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/tuning.hpp"
#include "platform/file_dialogs.hpp"
#include "ui/shell/help.hpp"

namespace quorindel::ui::shell {

// [Fields and view] -----------------------------------------------------------

// The application-object fields the row changes in place.
struct ToolbarFields {
  bool& show_patterns_panel;   // "Sidebar"
  bool& show_playlist;         // "Playlist"
  bool& show_piano_roll;       // "Piano Roll"
  bool& show_instrument_rack;  // overlay kind 0
  bool& show_mixer;            // overlay kind 1 (also cleared when the mixer floats)
  bool& show_plugin_manager;   // overlay kind 2
  bool& show_audio_editor;     // overlay kind 3
  bool& show_asset_browser;    // excludes show_sample_library
  bool& show_sample_library;   // excludes show_asset_browser
  bool& show_help;
  HelpPage& help_page;
  bool& show_about;
  bool& encrypt_on_save;
  std::string& passphrase;
  float& export_tail_seconds;  // 0..30 s
  bool& export_apply_limiter;
};

// What the row only reads.
struct ToolbarView {
  std::span<const std::filesystem::path> recent_projects;  // most recent first
  // A copy of the document's global tuning; none without a document (the
  // Scale menu then shows only its label).
  std::optional<model::Tuning> global_tuning;
  // Native dialogs for Save, Load and the exports; none: those entries only
  // close the menu.
  platform::FileDialogs* dialogs = nullptr;
  // Draws the float controls of the detachable panels; true when the mixer
  // was floated into its own window in this frame. Empty: nothing drawn.
  std::function<bool()> float_controls;
};

// [Output] --------------------------------------------------------------------

// An overlay checkbox of "More panels ▾" changed: kinds 0 Instrument Rack,
// 1 Mixer, 2 Plugin Manager, 3 Audio Editor.
struct OverlayToggle {
  std::uint8_t kind = 0;
  bool shown = false;
  bool operator==(const OverlayToggle&) const = default;
};

struct ExportChoice {
  std::filesystem::path path;  // exactly as the dialog returned it
  bool stems = false;
  bool operator==(const ExportChoice&) const = default;
};

struct ToolbarOutput {
  std::optional<std::filesystem::path> save_to;    // "Save Project…" chose a path
  bool save_replaces_unasked = false;              // ... naming a file the dialog did not ask about
  std::optional<std::filesystem::path> load_from;  // "Load Project…" or a recent entry
  std::optional<ExportChoice> export_to;           // one of the two export entries
  bool undo = false;
  bool redo = false;
  bool panic = false;
  // The Scale menu changed the global tuning to this (a drag, or "Reset to
  // 12 EDO"); the shell writes it and asks for reload 0x408.
  std::optional<model::Tuning> tuning;
  std::vector<OverlayToggle> overlay_toggles;  // in click order
};

// [Overlay stacking] ----------------------------------------------------------

// An overlay checkbox's effect on the stacking list (last = on top): shown
// brings the kind to the top (every entry of it removed, then appended),
// hidden removes every entry of it.
template <class Kind>
void apply_overlay_checkbox(std::vector<Kind>& order, Kind kind, bool shown) {
  std::erase(order, kind);
  if (shown) order.push_back(kind);
}

// The label of a recent entry: the last component of `path` when there is one
// and it is valid UTF-8, else "Project".
std::string recent_project_label(const std::filesystem::path& path);

// [Drawing] -------------------------------------------------------------------

// The whole row, left to right, into the current window.
ToolbarOutput draw_toolbar_row(const ToolbarFields& fields, const ToolbarView& view);

// The bodies of the four menus, drawn while their popup is open; they add to
// `out`.
void draw_file_menu(const ToolbarFields& fields, const ToolbarView& view, ToolbarOutput& out);
void draw_export_submenu(const ToolbarView& view, ToolbarOutput& out);
void draw_help_menu(const ToolbarFields& fields);
void draw_scale_menu(const ToolbarView& view, ToolbarOutput& out);
void draw_more_panels_menu(const ToolbarFields& fields, ToolbarOutput& out);

}  // namespace quorindel::ui::shell
