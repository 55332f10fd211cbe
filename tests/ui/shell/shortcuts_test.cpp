// Keyboard shortcuts: the key table over real ImGui frames (modifiers, key
// repeat, a focused text field), and the frame plan (transport, all-notes-off,
// undo/redo precedence, the one checkpoint a frame).

#include "ui/shell/shortcuts.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/imgui_fixture.hpp"

namespace quorindel::ui::shell {
namespace {

using testing::ImGuiFixture;

// Holds `modifiers` and `key` down for one frame and returns the flags that
// frame's shortcuts::handle read.
ShortcutFlags flags_for(ImGuiFixture& ui, int key, std::initializer_list<int> modifiers = {},
                        const std::function<void()>& draw_more = {}) {
  // The lambda overwrites this on each frame it is drawn in, so it holds what the latest frame
  // read and not a sum over frames.
  ShortcutFlags seen;
  // The shortcuts are read before the extra widgets are drawn, so a key pressed in this frame
  // reaches shortcuts::handle before a text field in draw_more has processed it.
  auto draw = [&] {
    seen = shortcuts::handle(ui.context());
    if (draw_more) draw_more();
  };
  for (int m : modifiers) ui.key_down(m);
  ui.key_down(key);
  ui.frame(draw);
  // Copied before the release frame runs, because drawing that frame overwrites seen with the
  // flags of a frame in which the keys are up.
  const ShortcutFlags pressed = seen;
  // The keys are let go and one more frame is drawn, so a later call with the same fixture starts
  // with every key up and its press counts as a new one.
  ui.key_up(key);
  for (int m : modifiers) ui.key_up(m);
  ui.frame(draw);
  return pressed;
}

TEST(ShortcutKeyTable, EachKeySetsItsFlagOnly) {
  struct Case {
    const char* name;
    int key;
    std::vector<int> modifiers;
    ShortcutFlags expected;
  };
  // Starts from a default ShortcutFlags and lets the setter switch on one member. The rest stay at
  // their defaults, so the comparison below also fails when a key sets a flag it should not.
  const auto with = [](auto setter) {
    ShortcutFlags f;
    setter(f);
    return f;
  };
  const int ctrl = GLFW_KEY_LEFT_CONTROL;
  const int shift = GLFW_KEY_LEFT_SHIFT;
  const int super = GLFW_KEY_LEFT_SUPER;
  const std::vector<Case> cases = {
      {"Space", GLFW_KEY_SPACE, {}, with([](auto& f) { f.play_toggle = true; })},
      {"Ctrl+Space still toggles", GLFW_KEY_SPACE, {ctrl}, with([](auto& f) { f.play_toggle = true; })},
      {"Escape", GLFW_KEY_ESCAPE, {}, with([](auto& f) { f.stop = true; })},
      {"Ctrl+C", GLFW_KEY_C, {ctrl}, with([](auto& f) { f.copy = true; })},
      {"Command+C", GLFW_KEY_C, {super}, with([](auto& f) { f.copy = true; })},
      {"C alone", GLFW_KEY_C, {}, {}},
      {"Ctrl+X", GLFW_KEY_X, {ctrl}, with([](auto& f) { f.cut = true; })},
      {"Ctrl+V", GLFW_KEY_V, {ctrl}, with([](auto& f) { f.paste = true; })},
      {"Delete", GLFW_KEY_DELETE, {}, with([](auto& f) { f.delete_ = true; })},
      {"Backspace", GLFW_KEY_BACKSPACE, {}, with([](auto& f) { f.delete_ = true; })},
      {"Q", GLFW_KEY_Q, {}, with([](auto& f) { f.quantize = true; })},
      {"Up", GLFW_KEY_UP, {}, with([](auto& f) { f.transpose_up = true; })},
      {"Down", GLFW_KEY_DOWN, {}, with([](auto& f) { f.transpose_down = true; })},
      {"Ctrl+Z", GLFW_KEY_Z, {ctrl}, with([](auto& f) { f.undo = true; })},
      {"Ctrl+Shift+Z", GLFW_KEY_Z, {ctrl, shift}, with([](auto& f) { f.redo = true; })},
      {"Ctrl+Y", GLFW_KEY_Y, {ctrl}, with([](auto& f) { f.redo = true; })},
      {"Shift+Z", GLFW_KEY_Z, {shift}, {}},
      {"Z alone", GLFW_KEY_Z, {}, {}},
      {"Ctrl+P", GLFW_KEY_P, {ctrl}, with([](auto& f) { f.panic = true; })},
      {"Command+P is not Ctrl+P", GLFW_KEY_P, {super}, {}},
      {"Ctrl+S", GLFW_KEY_S, {ctrl}, with([](auto& f) { f.quick_save_requested = true; })},
      {"S alone", GLFW_KEY_S, {}, {}},
  };
  // One ImGui context serves all the cases, so a key left down by one case would act as a modifier
  // or a held key in the next.
  ImGuiFixture ui;
  for (const Case& c : cases) {
    ShortcutFlags seen;
    auto draw = [&] { seen = shortcuts::handle(ui.context()); };
    for (int m : c.modifiers) ui.key_down(m);
    ui.key_down(c.key);
    ui.frame(draw);
    EXPECT_EQ(seen, c.expected) << c.name;
    ui.key_up(c.key);
    for (int m : c.modifiers) ui.key_up(m);
    ui.frame(draw);
    // Drawing a frame after the release proves that the flags belong to the frame of the press and
    // do not linger, and it leaves the context clean for the next case.
    EXPECT_EQ(seen, ShortcutFlags{}) << c.name << ": released";
  }
}

// Counts over many frames how often each held key fires. Space and Escape must give one action per
// press, since a repeating Space would start and stop playback in turn, while a held arrow keeps
// transposing.
TEST(ShortcutKeyTable, SpaceAndEscapeActOnTheFirstPressArrowsRepeat) {
  ImGuiFixture ui;
  int toggles = 0;
  int stops = 0;
  int transposes = 0;
  auto draw = [&] {
    const ShortcutFlags f = shortcuts::handle(ui.context());
    // Each bool adds 0 or 1, so the totals are the number of frames in which the flag was set.
    toggles += f.play_toggle;
    stops += f.stop;
    transposes += f.transpose_up;
  };
  // A frame with no keys down comes first, so the presses that follow are seen as changes from up
  // to down.
  ui.frame(draw);
  ui.key_down(GLFW_KEY_SPACE);
  ui.key_down(GLFW_KEY_ESCAPE);
  ui.key_down(GLFW_KEY_UP);
  ui.frames(120, draw);  // two seconds held: well past the repeat delay
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(stops, 1);
  // A loose lower bound is enough to prove repeating; the exact count depends on ImGui's repeat
  // delay and rate.
  EXPECT_GT(transposes, 5);
}

// The order of the checks matters: the field must keep its focus until Escape, which ends the
// editing, and the last check then relies on the focus being gone.
TEST(ShortcutKeyTable, AFocusedTextFieldTakesEveryKeyButCtrlPAndCtrlS) {
  ImGuiFixture ui;
  char name[64] = "Bass";
  auto field = [&] {
    ImGui::Begin("Rename");
    ImGui::InputText("Name", name, sizeof name);
    ImGui::End();
  };
  ui.frames(2, field);
  // Clicking gives the field keyboard focus. This is an ASSERT because without focus the plain
  // keys below would set their flags and the failures would mislead.
  ASSERT_TRUE(ui.click("Name", field));
  // These keys all set a flag when no field is focused, as the key table test shows, so empty
  // flags here come from the focus alone.
  for (int key : {GLFW_KEY_SPACE, GLFW_KEY_BACKSPACE, GLFW_KEY_DELETE, GLFW_KEY_UP, GLFW_KEY_Q}) {
    // The field is passed as draw_more so that it is submitted in both the press and the release
    // frame; ImGui drops the active state of a widget that is no longer submitted.
    EXPECT_EQ(flags_for(ui, key, {}, field), ShortcutFlags{}) << "key " << key;
  }
  EXPECT_EQ(flags_for(ui, GLFW_KEY_Z, {GLFW_KEY_LEFT_CONTROL}, field), ShortcutFlags{});
  EXPECT_TRUE(flags_for(ui, GLFW_KEY_P, {GLFW_KEY_LEFT_CONTROL}, field).panic);
  EXPECT_TRUE(flags_for(ui, GLFW_KEY_S, {GLFW_KEY_LEFT_CONTROL}, field).quick_save_requested);
  // Escape leaves the field (ImGui's own handling) without stopping the transport.
  EXPECT_EQ(flags_for(ui, GLFW_KEY_ESCAPE, {}, field), ShortcutFlags{});
  // Space toggles playback again although the field is still drawn, which shows that the Escape
  // before it really ended the editing.
  EXPECT_TRUE(flags_for(ui, GLFW_KEY_SPACE, {}, field).play_toggle);
}

// [Frame plan]

ShortcutFlags flags(std::initializer_list<bool ShortcutFlags::*> set) {
  // Each list entry is a pointer to a bool member, so a case can name its flags directly and a
  // misspelt one does not compile.
  ShortcutFlags f;
  for (auto member : set) f.*member = true;
  return f;
}

// Stopping while playing adds one all-notes-off, however many keys ask for the stop, and Ctrl+P
// adds one of its own. Escape with Ctrl+P while playing thus gives 1 + 1 = 2, and Space with
// Escape gives 1. Without a transport only the Ctrl+P part is left, even if playing is set.
TEST(ShortcutPlan, TransportAndAllNotesOff) {
  struct Case {
    const char* name;
    ShortcutFlags flags;
    bool has_transport;
    bool playing;
    bool toggle;
    bool stop;
    int panics;
  };
  const Case cases[] = {
      {"Space while stopped plays", flags({&ShortcutFlags::play_toggle}), true, false, true, false, 0},
      {"Space while playing stops and silences", flags({&ShortcutFlags::play_toggle}), true, true, true, false, 1},
      {"Escape while stopped", flags({&ShortcutFlags::stop}), true, false, false, true, 0},
      {"Space and Escape while playing: one all-notes-off",
       flags({&ShortcutFlags::play_toggle, &ShortcutFlags::stop}), true, true, true, true, 1},
      {"Space and Escape while stopped", flags({&ShortcutFlags::play_toggle, &ShortcutFlags::stop}), true, false,
       true, true, 0},
      {"Ctrl+P on its own", flags({&ShortcutFlags::panic}), true, false, false, false, 1},
      {"Escape and Ctrl+P while playing: twice", flags({&ShortcutFlags::stop, &ShortcutFlags::panic}), true, true,
       false, true, 2},
      {"no transport: Space and Escape do nothing", flags({&ShortcutFlags::play_toggle, &ShortcutFlags::stop}),
       false, true, false, false, 0},
      {"no transport: Ctrl+P still", flags({&ShortcutFlags::panic}), false, true, false, false, 1},
  };
  for (const Case& c : cases) {
    ShortcutSituation situation;
    situation.has_transport = c.has_transport;
    situation.playing = c.playing;
    const ShortcutPlan plan = plan_shortcuts(c.flags, situation);
    EXPECT_EQ(plan.toggle_playback, c.toggle) << c.name;
    EXPECT_EQ(plan.stop, c.stop) << c.name;
    EXPECT_EQ(plan.panics, c.panics) << c.name;
  }
}

// The empty braces pass a default situation, since these results need no transport or open panel.
// Redo is also tested alone, so its loss in the first plan is due to undo and not to redo being
// ignored.
TEST(ShortcutPlan, UndoWinsOverRedoAndQuickSavePassesThrough) {
  const ShortcutPlan both = plan_shortcuts(flags({&ShortcutFlags::undo, &ShortcutFlags::redo}), {});
  EXPECT_TRUE(both.undo);
  EXPECT_FALSE(both.redo);
  EXPECT_TRUE(plan_shortcuts(flags({&ShortcutFlags::redo}), {}).redo);
  EXPECT_TRUE(plan_shortcuts(flags({&ShortcutFlags::quick_save_requested}), {}).quick_save);
}

TEST(ShortcutPlan, AtMostOneCheckpointBeforeTheEdit) {
  struct Case {
    const char* name;
    ShortcutFlags flags;
    bool piano_roll;
    bool note_selected;
    bool playlist;
    ShortcutCheckpoint expected;
  };
  using F = ShortcutFlags;
  using C = ShortcutCheckpoint;
  // The checkpoint depends on what the edit will touch. For Delete a selected note in a visible
  // piano roll comes first, then a visible playlist, then Plain. Copy changes nothing in the
  // document and so takes none, and undo must not add a checkpoint either. With Delete and Ctrl+X
  // in one frame, Delete's more specific checkpoint stands for both.
  const Case cases[] = {
      {"Delete on a selected note", flags({&F::delete_}), true, true, true, C::PianoRollNote},
      {"Delete, roll shown but no note: the playlist", flags({&F::delete_}), true, false, true, C::PlaylistDelete},
      {"Delete with the playlist", flags({&F::delete_}), false, false, true, C::PlaylistDelete},
      {"Delete with nothing shown", flags({&F::delete_}), false, false, false, C::Plain},
      {"Delete and Ctrl+X: one", flags({&F::delete_, &F::cut}), false, false, true, C::PlaylistDelete},
      {"Ctrl+C only", flags({&F::copy}), true, true, true, C::None},
      {"Ctrl+X without a roll", flags({&F::cut}), false, false, false, C::Plain},
      {"Ctrl+V", flags({&F::paste}), false, false, true, C::Plain},
      {"Q", flags({&F::quantize}), false, false, false, C::Plain},
      {"Up", flags({&F::transpose_up}), false, false, false, C::Plain},
      {"Down", flags({&F::transpose_down}), false, false, false, C::Plain},
      {"no edit key", flags({&F::play_toggle, &F::undo}), true, true, true, C::None},
  };
  for (const Case& c : cases) {
    ShortcutSituation s;
    s.show_piano_roll = c.piano_roll;
    s.piano_roll_note_selected = c.note_selected;
    s.show_playlist = c.playlist;
    const ShortcutPlan plan = plan_shortcuts(c.flags, s);
    EXPECT_EQ(plan.checkpoint, c.expected) << c.name;
    // The deletion flag must agree with the checkpoint in every row, so a playlist deletion is
    // never planned under another kind of checkpoint, nor the checkpoint taken without the
    // deletion.
    EXPECT_EQ(plan.playlist_delete, c.expected == C::PlaylistDelete) << c.name;
  }
}

}  // namespace
}  // namespace quorindel::ui::shell
