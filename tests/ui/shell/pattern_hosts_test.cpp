// The pattern editor's hosts in real frames of the application object: the
// workspace layer, the floating piano roll and pattern editor, the local
// playhead, shortcut note edits, auditions and the pattern reloads.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "audio/commands.hpp"
#include "shell_fixture.hpp"
#include "song_fixture.hpp"
#include "ui/shell/pattern_hosts.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;
using Command = ui::editors::PianoRollEditCommand;

// Checks the pattern editor's hosts on two levels: helper functions called directly, and whole
// frames in which a click or key press travels through the application to the notes, the pattern
// revision and a reload. HostRig supplies the frames and gives the reload coalescer a clock that
// moves only when a test moves it, so held reloads do not depend on real time. Counting reloads
// empties the transport queue, so each count covers what was sent since the one before.
TEST(PatternHosts, LocalPlayheadWrapsAtThePatternsEnd) {
  const std::uint64_t beat_9_5 = 9 * 24000 + 12000;  // 48000 Hz at 120 BPM
  // At 120 BPM a beat is 24000 samples, so the position is beat 9.5, and 9.5 - 7 = 2.5.
  EXPECT_FLOAT_EQ(ui::shell::local_playhead_beat(beat_9_5, 48000, 120.0f, 7), 2.5f);
  // Without a tempo 120 BPM is assumed: 9.5 - 2 * 4 = 1.5.
  EXPECT_FLOAT_EQ(ui::shell::local_playhead_beat(beat_9_5, 48000, std::nullopt, 4), 1.5f);
  // At 60 BPM a beat is 48000 samples: 228000 / 48000 = 4.75, which wraps to 0.75 in four beats.
  EXPECT_FLOAT_EQ(ui::shell::local_playhead_beat(beat_9_5, 48000, 60.0f, 4), 0.75f);
  EXPECT_FLOAT_EQ(ui::shell::local_playhead_beat(std::nullopt, 48000, 120.0f, 4), 0.0f);
  // A length of zero cannot be wrapped by, so the result is beat 0.
  EXPECT_FLOAT_EQ(ui::shell::local_playhead_beat(beat_9_5, 48000, 120.0f, 0), 0.0f);

  model::Pattern pattern;
  EXPECT_EQ(ui::shell::local_playhead_pattern_beats(&pattern), 4u);  // no bars
  pattern.bars.resize(2);
  pattern.bars[0].time_signature = {7, 8};
  pattern.bars[1].time_signature = {3, 4};
  // The numerators are added whatever the denominator: 7 + 3 = 10, not the 6.5 quarter notes the
  // two bars last.
  EXPECT_EQ(ui::shell::local_playhead_pattern_beats(&pattern), 10u);
  EXPECT_EQ(ui::shell::local_playhead_pattern_beats(nullptr), 4u);

  ui::shell::ShortcutFlags flags;
  EXPECT_TRUE(ui::shell::piano_roll_edit_commands(flags).empty());
  flags.transpose_down = flags.paste = flags.cut = flags.quantize = true;
  // The commands come out in a fixed order, not in the order the flags were set, so a cut fills
  // the clipboard before a paste in the same frame reads it.
  EXPECT_EQ(ui::shell::piano_roll_edit_commands(flags),
            (std::vector<Command>{Command::Cut, Command::Paste, Command::Quantize, Command::TransposeDown}));
}

// The members depend on their order: app refers to an object made by rig, so rig must come first.
// The coalescer's clock captures this, so a HostRig must stay where it was built.
struct HostRig {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui{ImVec2(1280.0f, 900.0f)};
  ui::shell::ReloadCoalescer::TimePoint now{};  // the coalescer's clock, moved by hand

  HostRig() {
    // Replaced before the first frame, so no reload is ever timed by the real clock.
    app.reload_coalescer = ui::shell::ReloadCoalescer([this] { return now; });
    {
      auto doc = rig.document->lock();
      model::Instrument& keys = quorindel::testing::add_keys_and_quartered_verse(*doc);
      keys.sample_id = 2;
      // With 24 steps per octave, a wrong fallback to 12 would show in both the roll's grid and
      // the audition's rate.
      keys.tuning = model::Tuning{model::Tuning::EqualDivisions{24, 0}};
    }
    app.selected_pattern = 0;
    app.show_piano_roll = true;
    app.show_playlist = false;
    app.show_instrument_rack = false;
    app.show_patterns_panel = false;
  }
  quorindel::testing::ImGuiFixture::Draw fn() {
    return [this] { app.update({}); };
  }
  // Returns a copy, so the document's lock is released before a test draws its next frame.
  std::vector<model::SequencedNote> notes() {
    auto doc = rig.document->lock();
    return doc->patterns[0].bars[0].notes;
  }
  std::uint64_t revision() { return rig.document->lock()->pattern_revision; }
  // Counts only commands equal to a plain pattern reload; anything else in the queue is discarded
  // along with them.
  std::size_t pattern_reloads() {
    std::size_t n = 0;
    for (const audio::TransportCommand& c : rig.transport_commands()) {
      if (c == audio::TransportCommand::reload(audio::ReloadScope::kPatterns)) ++n;
    }
    return n;
  }
  // Needs a drawn frame, since it reads the canvas's last rectangle. The added 0.5 aims at the
  // middle of the degree's row, and window picks one canvas when two are shown.
  ImVec2 canvas_point(float beat, float degree, std::string_view window = {}) {
    const ImRect r = ui.item("piano_roll_canvas", window).rect;
    const ui::editors::PianoRollGeometry g = app.pattern_editor.piano_roll.geometry(r.Min, r.Max);
    return ImVec2(g.x_of_beat(beat), g.y_of_degree(degree + 0.5f));
  }
};

TEST(PatternHosts, WorkspaceEditorAddsAuditionsAndReloadsOnlyOnChange) {
  HostRig h;
  h.ui.frames(3, h.fn());
  EXPECT_EQ(h.pattern_reloads(), 0u);  // nothing edited: no reload
  EXPECT_EQ(h.app.pattern_editor.piano_roll.steps_per_period, 24u);
  // The loop region starts as beats 0..16.
  EXPECT_FLOAT_EQ(h.app.pattern_editor.piano_roll.loop_start, 0.0f);
  EXPECT_FLOAT_EQ(h.app.pattern_editor.piano_roll.loop_end, 16.0f);
  // Empties the audio queue, so the single command drained after the click must be its audition.
  h.rig.audio_command_kinds();

  const std::uint64_t before = h.revision();
  // Beat 2.1 snaps to the nearest quarter, beat 2.
  h.ui.click_at(h.canvas_point(2.1f, 5.0f), h.fn());
  ASSERT_EQ(h.notes().size(), 1u);
  EXPECT_FLOAT_EQ(h.notes()[0].start_beat, 2.0f);
  EXPECT_EQ(h.notes()[0].note, 5);
  EXPECT_EQ(h.revision(), before + 1);
  EXPECT_EQ(h.pattern_reloads(), 1u);
  // The audition reached the engine's queue at the instrument's 24-step rate.
  std::vector<audio::AudioCommand> pushed;
  // Drained directly because the command's contents are needed, not just its kind.
  h.rig.audio_queue.consumer.drain([&](audio::AudioCommand&& c) { pushed.push_back(std::move(c)); });
  ASSERT_EQ(pushed.size(), 1u);
  const auto* trigger = std::get_if<audio::AudioCommand::Trigger>(&pushed[0]);
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->sample, 2u);
  // Degree 5 of 24 gives 2^(5/24), about 1.155; with 12 steps it would be about 1.335.
  EXPECT_FLOAT_EQ(trigger->rate, std::pow(2.0f, 5.0f / 24.0f));
  ASSERT_NE(trigger->route.instrument_id(), nullptr);
  EXPECT_EQ(*trigger->route.instrument_id(), 4u);

  // Ctrl+X then Ctrl+V through the frame's shortcut flags, within 100 ms of
  // the click's reload: both are held and go out as one reload when due.
  h.ui.press_key(GLFW_KEY_X, h.fn(), {GLFW_KEY_LEFT_CONTROL});
  EXPECT_TRUE(h.notes().empty());
  h.ui.press_key(GLFW_KEY_V, h.fn(), {GLFW_KEY_LEFT_CONTROL});
  ASSERT_EQ(h.notes().size(), 1u);
  // The cut note began at beat 2; the paste puts it a quarter of a beat later.
  EXPECT_FLOAT_EQ(ui::editors::note_position(h.notes()[0]), 2.25f);
  // The clock has not moved since the click's reload, so both edits are still being held.
  EXPECT_EQ(h.pattern_reloads(), 0u);
  h.now += std::chrono::milliseconds(100);
  // Moving the clock sends nothing by itself; the held reload goes out during an update.
  h.ui.frame(h.fn());
  EXPECT_EQ(h.pattern_reloads(), 1u);
  // The click, the cut and the paste each raise the revision once, although the last two share a
  // reload.
  EXPECT_EQ(h.revision(), before + 3);

  // Out of range: an empty layer.
  h.app.selected_pattern = 1;
  h.ui.frames(2, h.fn());
  EXPECT_FALSE(h.ui.has_item("piano_roll_canvas"));
}

TEST(PatternHosts, FloatingWindowsShowTheirTextsEditOnceAndClose) {
  HostRig h;
  h.app.detachable = ui::shell::DetachablePanels::FloatPianoRoll;
  h.app.show_piano_roll = false;
  h.app.selected_pattern.reset();
  h.ui.frames(2, h.fn());
  EXPECT_TRUE(h.app.show_piano_roll);  // a detached roll keeps the layer on
  EXPECT_TRUE(h.ui.has_item("#CLOSE", "Piano Roll (floating)"));
  EXPECT_EQ(h.pattern_reloads(), 0u);

  // The floating pattern editor with the workspace layer behind it: a
  // shortcut paste lands once.
  h.app.selected_pattern = 0;
  h.app.detachable = ui::shell::DetachablePanels::FloatEditor;
  h.ui.frames(3, h.fn());
  // Two canvases are drawn from the same editor state, so a paste handled by both would leave two
  // notes.
  ASSERT_EQ(h.ui.find_items("piano_roll_canvas").size(), 2u);
  // Filled by hand, so the paste does not depend on an earlier copy or cut.
  h.app.pattern_editor.piano_roll.clipboard = {model::SequencedNote{}};
  h.ui.press_key(GLFW_KEY_V, h.fn(), {GLFW_KEY_LEFT_CONTROL});
  EXPECT_EQ(h.notes().size(), 1u);
  EXPECT_GE(h.pattern_reloads(), 1u);

  ASSERT_TRUE(h.ui.click("#CLOSE", h.fn(), ImGuiMouseButton_Left, "Pattern Editor (floating)"));
  EXPECT_EQ(h.app.detachable, ui::shell::DetachablePanels::Docked);
}

TEST(PatternHosts, TreeApplyCanBeUndone) {
  HostRig h;
  {
    auto doc = h.rig.document->lock();
    // Gives the bar a note that the undo has to bring back along with the old bars.
    doc->patterns[0].bars[0].notes.push_back(model::SequencedNote{});
  }
  const model::Pattern before = h.rig.document->lock()->patterns[0];
  h.ui.frames(3, h.fn());
  ASSERT_TRUE(h.ui.click("Pattern settings", h.fn()));
  ASSERT_TRUE(h.ui.click("Apply", h.fn()));
  // The apply must really change the pattern, or the undo below would prove nothing.
  EXPECT_EQ(h.rig.document->lock()->patterns[0].bars.size(), 4u);
  ASSERT_TRUE(h.app.undo_last_edit());
  EXPECT_EQ(h.rig.document->lock()->patterns[0], before);
}

}  // namespace
