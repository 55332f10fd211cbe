/*
 * Draws the toolbar's row of menus, buttons and panel checkboxes and reports what the user asked
 * for. Settings such as panel visibility, the passphrase and export options are changed in place
 * through ToolbarFields. Actions such as undo, saving, loading, exporting and retuning are instead
 * noted in a ToolbarOutput for the caller. draw_toolbar_row creates that output and hands it to
 * the menu functions that need it, each of which runs while its popup is open. File choices go
 * through view.dialogs, and a missing or cancelled dialog leaves no export or save request.
 */
#include "ui/shell/toolbar.hpp"

// Sections: [Helpers] [Row] [File menu] [Help menu] [Scale menu] [More panels]

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/utf8.hpp"
#include "project/project_dialogs.hpp"
#include "ui/shell/detail/text_style.hpp"

namespace quorindel::ui::shell {
namespace {

// [Helpers] -------------------------------------------------------------------

// A drop-down menu button: a click opens the popup below the button. True
// while the popup is open (then EndPopup follows).
bool begin_menu_button(const char* label, const char* popup_id, std::string_view tooltip) {
  // OpenPopup and the IsPopupOpen test below share the same ID scope, so a popup opened by this
  // click already shows in the same frame.
  if (ImGui::Button(label)) ImGui::OpenPopup(popup_id);
  if (!tooltip.empty()) detail::tooltip(tooltip);
  if (!ImGui::IsPopupOpen(popup_id)) return false;
  // Aligns the popup's top left corner with the button's bottom left, taken from the last item's
  // rectangle.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
  return ImGui::BeginPopup(popup_id);
}

bool button(const char* label, std::string_view tooltip) {
  const bool pressed = ImGui::Button(label);
  detail::tooltip(tooltip);
  return pressed;
}

// Returns whether the value changed in this frame, not whether the box is ticked; the new state is
// in `value`.
bool checkbox(const char* label, bool& value, std::string_view tooltip) {
  const bool changed = ImGui::Checkbox(label, &value);
  if (!tooltip.empty()) detail::tooltip(tooltip);
  return changed;
}

// A button showing `text` exactly as written ("%" and "##" included); `id`
// is its identity.
bool verbatim_button(const std::string& id, std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // The final false stops ImGui from leaving out whatever follows "##", so the button is as wide
  // as the full text.
  const ImVec2 size = ImGui::CalcTextSize(begin, end, false);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  // Read before the button is drawn, because Button moves the cursor on.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The caller's id begins with "##", so the button paints no label of its own. A text of 80 by 14
  // with a padding of 10 by 7 gives a button of 100 by 28.
  const bool pressed = ImGui::Button(id.c_str(), ImVec2(size.x + padding.x * 2.0f, size.y + padding.y * 2.0f));
  // Goes to the draw list after the button's background and therefore appears on top of it.
  // AddText interprets neither "%" nor "##".
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + padding.x, at.y + padding.y), ImGui::GetColorU32(ImGuiCol_Text),
                                      begin, end);
  return pressed;
}

void vertical_separator() {
  ImGui::SameLine(0.0f, 6.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x, at.y + height), ImGui::GetColorU32(ImGuiCol_Separator));
  // A line in the draw list takes up no layout space; the dummy reserves its 1 px so that the next
  // SameLine continues to the right of it.
  ImGui::Dummy(ImVec2(1.0f, height));
  ImGui::SameLine(0.0f, 6.0f);
}

}  // namespace

std::string recent_project_label(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // A path ending in a slash has an empty file name, and a file name may hold bytes that are not
  // valid UTF-8; both get the fixed label. "/a/song.quorindel" gives "song.quorindel".
  if (name.empty() || !core::is_valid_utf8(name)) return "Project";
  return name;
}

// [Row] -----------------------------------------------------------------------

ToolbarOutput draw_toolbar_row(const ToolbarFields& fields, const ToolbarView& view) {
  // Starts out fresh on each call, so a request lasts for one frame and the caller has to act on
  // it then.
  ToolbarOutput out;
  if (begin_menu_button("File", "##file_menu", "Project save/load and recent files")) {
    draw_file_menu(fields, view, out);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (begin_menu_button("Help", "##help_menu", "Quick Start, User Manual, shortcuts, and About")) {
    draw_help_menu(fields);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (begin_menu_button("Scale", "##scale_menu",
                        "Global EDO or custom ratio tuning (overridden per pattern/instrument)")) {
    draw_scale_menu(view, out);
    ImGui::EndPopup();
  }
  vertical_separator();
  if (view.float_controls) {
    // Floating the mixer into its own window hides the overlay Mixer, so it
    // is not shown twice.
    if (view.float_controls()) fields.show_mixer = false;
    vertical_separator();
  }
  if (button("Undo", "Ctrl+Z — undo last edit")) out.undo = true;
  ImGui::SameLine();
  if (button("Redo", "Ctrl+Shift+Z / Ctrl+Y — redo")) out.redo = true;
  ImGui::SameLine();
  if (button("Panic", "Ctrl+P — all notes off / silence voices")) out.panic = true;
  vertical_separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Panels:");
  ImGui::SameLine();
  // The result is ignored here because the checkbox has already written the flag, and no further
  // action hangs on it.
  checkbox("Sidebar", fields.show_patterns_panel, "Pattern browser");
  ImGui::SameLine();
  checkbox("Playlist", fields.show_playlist, "Arrangement timeline");
  ImGui::SameLine();
  checkbox("Piano Roll", fields.show_piano_roll, "Pattern editor with piano roll");
  ImGui::SameLine();
  if (begin_menu_button("More panels ▾", "##more_panels_menu", {})) {
    draw_more_panels_menu(fields, out);
    ImGui::EndPopup();
  }
  return out;
}

// [File menu] -----------------------------------------------------------------

void draw_file_menu(const ToolbarFields& fields, const ToolbarView& view, ToolbarOutput& out) {
  if (button("Save Project…", "Save session to a .quorindel project file")) {
    if (view.dialogs != nullptr) {
      // An empty choice means no path was picked, and save_to stays unset. The menu closes in
      // either case.
      if (std::optional<project::ProjectSaveChoice> choice = project::choose_project_save_path(*view.dialogs)) {
        out.save_to = std::move(choice->path);
        // Passed on with the path, so the caller learns whether the dialog left an overwrite
        // unconfirmed.
        out.save_replaces_unasked = choice->replaces_unasked;
      }
    }
    ImGui::CloseCurrentPopup();
  }
  if (button("Load Project…", "Open a .quorindel or legacy .json project")) {
    if (view.dialogs != nullptr) out.load_from = project::open_project_dialog(*view.dialogs);
    ImGui::CloseCurrentPopup();
  }
  ImGui::Separator();
  checkbox("Encrypt project (AES)", fields.encrypt_on_save,
           "AES-256-GCM with a scrypt key, sample files included — passphrase required on load (QRNDENC2 format)");
  // Hiding the input does not clear the passphrase: unticking and ticking the box again brings
  // back the same text.
  if (fields.encrypt_on_save) {
    ImGui::InputTextWithHint("##passphrase", "Passphrase", &fields.passphrase, ImGuiInputTextFlags_Password);
  }
  ImGui::Separator();
  ImGui::TextUnformatted("Export options");
  ImGui::DragFloat("##export_tail", &fields.export_tail_seconds, 0.1f, 0.0f, 30.0f, "Tail %.1fs",
                   ImGuiSliderFlags_AlwaysClamp);
  detail::tooltip("Reverb/delay tail appended after the last clip when bouncing");
  // A typed NaN would pass the clamp.
  if (!(fields.export_tail_seconds >= 0.0f)) fields.export_tail_seconds = 0.0f;
  // Has to follow the NaN check: fmin ignores a NaN and would return 30, giving the longest tail
  // instead of none.
  fields.export_tail_seconds = std::fmin(fields.export_tail_seconds, 30.0f);
  checkbox("Apply limiter on export", fields.export_apply_limiter,
           "Soft limiter on the final mixdown to prevent inter-sample peaks");
  ImGui::Separator();
  draw_export_submenu(view, out);
  if (!view.recent_projects.empty()) {
    ImGui::Separator();
    ImGui::TextUnformatted("Recent:");
    for (std::size_t i = 0; i < view.recent_projects.size(); ++i) {
      const std::filesystem::path& path = view.recent_projects[i];
      // The index in the id keeps two projects with the same file name apart, since their labels
      // would be identical.
      if (verbatim_button(fmt::format("##recent{}", i), recent_project_label(path))) {
        out.load_from = path;
        ImGui::CloseCurrentPopup();
      }
      // The full path tells apart entries whose labels look the same.
      detail::tooltip(path.native());
    }
  }
}

void draw_export_submenu(const ToolbarView& view, ToolbarOutput& out) {
  // No popup of its own is opened, just an ID scope, so CloseCurrentPopup in `ask` closes the menu
  // this is drawn in.
  ImGui::PushID("##export");
  const auto ask = [&](bool stems) {
    if (view.dialogs != nullptr) {
      const platform::FileFilter filters[] = {{"WAV", {"wav"}}};
      // One optional carries both the path and the stems choice, so the caller cannot receive one
      // without the other. Cancelling leaves it unset.
      if (auto path = view.dialogs->save_file(filters, "")) out.export_to = ExportChoice{std::move(*path), stems};
    }
    ImGui::CloseCurrentPopup();
  };
  if (button("Export / Bounce WAV (Mixdown)…", "Offline render of the current playlist mixdown")) ask(false);
  if (button("Export / Bounce WAV (Stems + Mixdown)…", "Mixdown plus one WAV per instrument channel")) ask(true);
  ImGui::PopID();
}

// [Help menu] -----------------------------------------------------------------

void draw_help_menu(const ToolbarFields& fields) {
  // Sets the page together with the visibility flag, so a help window that is already open
  // switches to the chosen page.
  const auto open_help = [&](HelpPage page) {
    fields.show_help = true;
    fields.help_page = page;
    ImGui::CloseCurrentPopup();
  };
  if (button("Quick Start…", "Audio setup, your first pattern, and the playlist")) open_help(HelpPage::QuickStart);
  if (button("User Manual…", "Full documentation — tuning, rhythm trees, plugins, export")) {
    open_help(HelpPage::UserManual);
  }
  if (button("Keyboard Shortcuts…", "Space, Ctrl+Z, copy/paste, quantize, panic, and more")) {
    open_help(HelpPage::KeyboardShortcuts);
  }
  ImGui::Separator();
  const std::string about = fmt::format("About {}…", kProgramName);
  if (button(about.c_str(), "Version, release, and credits")) {
    fields.show_about = true;
    ImGui::CloseCurrentPopup();
  }
}

// [Scale menu] ----------------------------------------------------------------

void draw_scale_menu(const ToolbarView& view, ToolbarOutput& out) {
  ImGui::TextUnformatted("Global project tuning (fallback when pattern/instrument has no override)");
  // Without a global tuning the menu consists of the heading alone.
  if (!view.global_tuning) return;
  // A tuning already requested in this output takes precedence, so an edit builds on it and not on
  // the older global value.
  const model::Tuning& tuning = out.tuning ? *out.tuning : *view.global_tuning;
  if (const model::Tuning::EqualDivisions* equal = tuning.equal_divisions()) {
    // Limited to 256 before the conversion to int. The comparison below uses the limited value, so
    // a stored 300 shows as 256 but is not rewritten until the user changes it.
    int divisions = static_cast<int>(std::clamp<std::uint32_t>(equal->divisions, 0, 256));
    const int before = divisions;
    ImGui::DragInt("##edo", &divisions, 1.0f, 1, 256, "EDO %d", ImGuiSliderFlags_AlwaysClamp);
    detail::tooltip("Equal divisions of the octave — global fallback tuning");
    if (divisions != before) {
      // Copying keeps the remaining fields of the tuning. It also has to come before the
      // assignment, since `equal` may point into out.tuning, which is replaced there.
      model::Tuning::EqualDivisions changed = *equal;
      changed.divisions = static_cast<std::uint32_t>(divisions);
      out.tuning = model::Tuning{changed};
    }
  } else if (const model::Tuning::Custom* custom = tuning.custom()) {
    const std::string label = fmt::format("Custom ({}°)", custom->ratios.size());
    ImGui::TextUnformatted(label.c_str());
    if (button("Reset to 12 EDO", "Restore 12-tone equal temperament")) {
      out.tuning = model::Tuning{model::Tuning::EqualDivisions{12, 0}};
    }
  }
}

// [More panels] ---------------------------------------------------------------

void draw_more_panels_menu(const ToolbarFields& fields, ToolbarOutput& out) {
  // By the time a toggle is recorded the checkbox has updated the flag, so the entry holds the new
  // state. The kind is the number that identifies the panel to the caller.
  const auto overlay = [&](const char* label, bool& flag, std::uint8_t kind, std::string_view tooltip) {
    if (checkbox(label, flag, tooltip)) out.overlay_toggles.push_back(OverlayToggle{kind, flag});
  };
  overlay("Instrument Rack", fields.show_instrument_rack, 0, "Per-instrument samples, FX, plugins, and tuning");
  overlay("Mixer", fields.show_mixer, 1, "Channel faders, sends, buses, and meters");
  overlay("Plugin Manager", fields.show_plugin_manager, 2, "Scan, load, and blacklist VST3/CLAP plugins");
  overlay("Audio Editor", fields.show_audio_editor, 3, "Clip edits: trim, fade, reverse, and pitch correction");
  // The asset browser and the sample library exclude each other, but just when one is switched on:
  // ticking this box hides the library, while unticking it does not bring the library back. Both
  // can be hidden at once.
  if (checkbox("Asset Browser", fields.show_asset_browser, "Samples & presets from assets/") &&
      fields.show_asset_browser) {
    fields.show_sample_library = false;
  }
  // The same rule in the other direction. These two panels are not recorded in overlay_toggles;
  // their flags are the whole result.
  if (checkbox("Sample Library (legacy)", fields.show_sample_library, "Legacy sample list — prefer Asset Browser") &&
      fields.show_sample_library) {
    fields.show_asset_browser = false;
  }
}

}  // namespace quorindel::ui::shell
