#pragma once
// The program's global keyboard shortcuts, read once per frame before any
// panel is drawn.
//
//   ShortcutFlags flags = shortcuts::handle(*ImGui::GetCurrentContext());
//   ShortcutPlan plan = plan_shortcuts(flags, {has_transport, playing, ...});
//   // the frame runs the plan in order, then hands `flags` to the piano rolls
//
// Keys, with "Ctrl" meaning the Ctrl or the Command (Super) modifier:
//   Space play/stop · Escape stop and return to start · Ctrl+C/X/V copy, cut,
//   paste · Delete or Backspace delete · Q quantize · Up/Down transpose ·
//   Ctrl+Z undo · Ctrl+Shift+Z or Ctrl+Y redo · Ctrl+P (the Ctrl key itself)
//   all notes off · Ctrl+S quick save.
// Keys without a modifier in this list act with any modifiers held.
//
// While a text field takes keyboard input (a rename, the passphrase, the
// meter field) only Ctrl+P and Ctrl+S act, so typing never toggles the
// transport, deletes clips or notes, or pushes undo checkpoints. Space,
// Escape and Ctrl+S act on the first press only, not on key repeat; the other
// keys repeat as the toolkit repeats them (a held Up keeps transposing).
//
// Sections: [Flags] [Key state] [Frame plan]

#include <cstdint>

struct ImGuiContext;

namespace quorindel::ui::shell {

// [Flags] ---------------------------------------------------------------------

// What was pressed in this frame; every flag false unless its key was.
struct ShortcutFlags {
  bool play_toggle = false;     // Space
  bool stop = false;            // Escape
  bool copy = false;            // Ctrl+C
  bool cut = false;             // Ctrl+X
  bool paste = false;           // Ctrl+V
  bool delete_ = false;         // Delete or Backspace (`delete` is a C++ keyword)
  bool quantize = false;        // Q
  bool transpose_up = false;    // Up arrow
  bool transpose_down = false;  // Down arrow
  bool undo = false;            // Ctrl+Z without Shift
  bool redo = false;            // Ctrl+Shift+Z or Ctrl+Y
  bool panic = false;           // Ctrl+P
  bool quick_save_requested = false;  // Ctrl+S

  // Any of the piano-roll note edits (copy, cut, paste, delete, quantize,
  // transpose).
  bool any_note_edit() const noexcept {
    return copy || cut || paste || delete_ || quantize || transpose_up || transpose_down;
  }
  bool operator==(const ShortcutFlags&) const = default;
};

// [Key state] -----------------------------------------------------------------

// One frame's keyboard as the shortcut table reads it. `*_pressed` means the
// key went down in this frame or the toolkit repeated it; `*_first` means it
// went down in this frame (no repeat).
struct ShortcutKeys {
  bool space_first = false;
  bool escape_first = false;
  bool c_pressed = false;
  bool x_pressed = false;
  bool v_pressed = false;
  bool delete_pressed = false;
  bool backspace_pressed = false;
  bool q_pressed = false;
  bool up_pressed = false;
  bool down_pressed = false;
  bool z_pressed = false;
  bool y_pressed = false;
  bool p_pressed = false;
  bool s_first = false;
  bool ctrl = false;   // the Ctrl key
  bool super = false;  // Command / Super
  bool shift = false;
  bool text_input = false;  // a text field takes keyboard input
};

// The flags of the table above for one frame's keys. No side effects.
ShortcutFlags shortcut_flags(const ShortcutKeys& keys) noexcept;

namespace shortcuts {

// The keys of the current frame of `context` (GLFW key codes, as the
// program's back end feeds ImGui). Reads only.
ShortcutKeys read_keys(const ImGuiContext& context) noexcept;

// shortcut_flags(read_keys(context)).
ShortcutFlags handle(const ImGuiContext& context) noexcept;

}  // namespace shortcuts

// [Frame plan] ----------------------------------------------------------------

// Which undo checkpoint a frame's edit shortcuts take (at most one a frame,
// taken before the edit it covers).
enum class ShortcutCheckpoint : std::uint8_t {
  None,            // no edit key, or only Ctrl+C
  PianoRollNote,   // Delete on the piano roll's selected note (deleted when the roll draws)
  PlaylistDelete,  // Delete with the playlist shown: checkpoint, then the playlist delete
  Plain,           // any other edit key
};

// What the frame reads to plan its shortcuts.
struct ShortcutSituation {
  bool has_transport = false;  // a transport producer is attached
  bool playing = false;        // the transport bar's playing flag
  bool show_piano_roll = false;
  bool piano_roll_note_selected = false;  // the pattern editor's roll has a selected note
  bool show_playlist = false;
};

// The frame's shortcut work, to be run in this order.
struct ShortcutPlan {
  bool toggle_playback = false;  // 1: Play when stopped, Stop when playing
  bool stop = false;             // 2: Stop, seek to beat 0, playing cleared
  int panics = 0;                // 3-4: all-notes-off calls (0, 1 or 2)
  bool undo = false;             // 5: undo wins when both are set
  bool redo = false;
  ShortcutCheckpoint checkpoint = ShortcutCheckpoint::None;  // 6
  bool playlist_delete = false;  // 7: after the checkpoint
  bool quick_save = false;       // the frame's quick-save request

  bool operator==(const ShortcutPlan&) const = default;
};

// The checkpoint rule alone. No side effects.
ShortcutCheckpoint shortcut_checkpoint(const ShortcutFlags& flags, const ShortcutSituation& situation) noexcept;

// The whole plan: Space and Escape need a transport; stopping by keyboard
// (playing before, stopped after) silences every voice once, and Ctrl+P once
// more. No side effects.
ShortcutPlan plan_shortcuts(const ShortcutFlags& flags, const ShortcutSituation& situation) noexcept;

}  // namespace quorindel::ui::shell
