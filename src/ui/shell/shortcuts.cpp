/*
 * Turns one frame's ImGui keyboard state into flags, and the flags into an ordered plan, without
 * carrying out any of it. read_keys() samples the context, shortcut_flags() applies modifiers and
 * the text-field gate, and plan_shortcuts() weighs the result against the transport and the
 * visible panels. No state is kept between frames here; key repeat relies on the hold times ImGui
 * stores.
 */
#include "ui/shell/shortcuts.hpp"

#include <GLFW/glfw3.h>  // key codes: the GLFW back end indexes ImGui's key state by them
#include <imgui.h>
#include <imgui_internal.h>

namespace quorindel::ui::shell {

ShortcutFlags shortcut_flags(const ShortcutKeys& keys) noexcept {
  ShortcutFlags flags;
  const bool command = keys.ctrl || keys.super;
  // Ctrl+P and Ctrl+S act even while a text field has the keyboard.
  flags.panic = keys.ctrl && keys.p_pressed;
  flags.quick_save_requested = command && keys.s_first;
  // Order matters: a flag assigned below this return stays false while a text field has the
  // keyboard.
  if (keys.text_input) return flags;

  flags.play_toggle = keys.space_first;
  flags.stop = keys.escape_first;
  flags.delete_ = keys.delete_pressed || keys.backspace_pressed;
  flags.quantize = keys.q_pressed;
  flags.transpose_up = keys.up_pressed;
  flags.transpose_down = keys.down_pressed;
  if (command) {
    flags.copy = keys.c_pressed;
    flags.cut = keys.x_pressed;
    flags.paste = keys.v_pressed;
    flags.undo = keys.z_pressed && !keys.shift;
    flags.redo = (keys.z_pressed && keys.shift) || keys.y_pressed;
  }
  return flags;
}

namespace shortcuts {
namespace {

// ImGui::IsKeyPressed on an explicit context (the shell may run several in
// tests): down this frame, or repeated when `repeat` allows.
bool pressed(const ImGuiContext& g, int key, bool repeat) noexcept {
  const ImGuiIO& io = g.IO;
  constexpr int kKeyCount = static_cast<int>(sizeof(io.KeysDown) / sizeof(io.KeysDown[0]));
  // The key code indexes ImGui's arrays directly, so one outside them has to be refused before the
  // read.
  if (key < 0 || key >= kKeyCount) return false;
  const float t = io.KeysDownDuration[key];
  // ImGui holds a negative duration for a key that is up and exactly 0 in the frame it goes down,
  // so this matches that frame alone.
  if (t == 0.0f) return true;
  if (repeat && t > io.KeyRepeatDelay) {
    // Counts the repeats that fell within this frame. With a delay of 0.25 s and a rate of 0.05 s,
    // a frame going from 0.29 to 0.31 s passes the one at 0.30 s.
    return ImGui::CalcTypematicRepeatAmount(t - io.DeltaTime, t, io.KeyRepeatDelay, io.KeyRepeatRate) > 0;
  }
  return false;
}

}  // namespace

ShortcutKeys read_keys(const ImGuiContext& context) noexcept {
  const ImGuiIO& io = context.IO;
  ShortcutKeys keys;
  keys.space_first = pressed(context, GLFW_KEY_SPACE, false);
  keys.escape_first = pressed(context, GLFW_KEY_ESCAPE, false);
  keys.c_pressed = pressed(context, GLFW_KEY_C, true);
  keys.x_pressed = pressed(context, GLFW_KEY_X, true);
  keys.v_pressed = pressed(context, GLFW_KEY_V, true);
  keys.delete_pressed = pressed(context, GLFW_KEY_DELETE, true);
  keys.backspace_pressed = pressed(context, GLFW_KEY_BACKSPACE, true);
  keys.q_pressed = pressed(context, GLFW_KEY_Q, true);
  keys.up_pressed = pressed(context, GLFW_KEY_UP, true);
  keys.down_pressed = pressed(context, GLFW_KEY_DOWN, true);
  keys.z_pressed = pressed(context, GLFW_KEY_Z, true);
  keys.y_pressed = pressed(context, GLFW_KEY_Y, true);
  keys.p_pressed = pressed(context, GLFW_KEY_P, true);
  keys.s_first = pressed(context, GLFW_KEY_S, false);
  keys.ctrl = io.KeyCtrl;
  keys.super = io.KeySuper;
  keys.shift = io.KeyShift;
  keys.text_input = io.WantTextInput;
  return keys;
}

ShortcutFlags handle(const ImGuiContext& context) noexcept { return shortcut_flags(read_keys(context)); }

}  // namespace shortcuts

ShortcutCheckpoint shortcut_checkpoint(const ShortcutFlags& flags, const ShortcutSituation& situation) noexcept {
  if (flags.delete_) {
    // A selected note in a visible piano roll takes the key before the playlist does, so one press
    // never deletes from both.
    if (situation.show_piano_roll && situation.piano_roll_note_selected) return ShortcutCheckpoint::PianoRollNote;
    if (situation.show_playlist) return ShortcutCheckpoint::PlaylistDelete;
    return ShortcutCheckpoint::Plain;
  }
  if (flags.cut || flags.paste || flags.quantize || flags.transpose_up || flags.transpose_down) {
    return ShortcutCheckpoint::Plain;
  }
  return ShortcutCheckpoint::None;
}

ShortcutPlan plan_shortcuts(const ShortcutFlags& flags, const ShortcutSituation& situation) noexcept {
  ShortcutPlan plan;
  // Follows what the transport will be doing after this frame's keys, while situation.playing
  // keeps the state before them.
  bool playing = situation.playing;
  if (situation.has_transport) {
    plan.toggle_playback = flags.play_toggle;
    plan.stop = flags.stop;
    if (plan.toggle_playback) playing = !playing;
    if (plan.stop) playing = false;
  }
  // Space and Escape together while playing still add one panic, and with Ctrl+P the count reaches
  // 2. From stopped, the same pair ends stopped and adds none.
  if (situation.playing && !playing) ++plan.panics;
  if (flags.panic) ++plan.panics;
  plan.undo = flags.undo;
  plan.redo = flags.redo && !flags.undo;
  plan.checkpoint = shortcut_checkpoint(flags, situation);
  // Derived from the checkpoint, so the playlist delete cannot be planned without its undo step.
  plan.playlist_delete = plan.checkpoint == ShortcutCheckpoint::PlaylistDelete;
  plan.quick_save = flags.quick_save_requested;
  return plan;
}

}  // namespace quorindel::ui::shell
