// The shortcut, toolbar, help and About steps inside the real per-frame
// update: keys and clicks by label over headless frames, commands read back
// from the transport and audio queues.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "audio/commands.hpp"
#include "platform/file_dialogs_scripted.hpp"
#include "project/project_writer.hpp"
#include "shell_fixture.hpp"

namespace {

using namespace quorindel;
using audio::TransportCommand;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;
using namespace std::chrono_literals;

// The index of the alternative in the variant, the same form in which the rig reports the commands
// it read.
const std::size_t kAllNotesOff = audio::AudioCommandVariant(audio::AudioCommand::AllNotesOff{}).index();

// Looks at kinds only, so other audio commands sent in the same frames do not disturb the count.
std::size_t count_all_notes_off(const std::vector<std::size_t>& kinds) {
  return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), kAllNotesOff));
}

TEST(ShellShortcuts, SpaceThenEscapeWhilePlayingSilencesOnce) {
  ShellRig rig;
  auto& app = rig.make_app();
  ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frame(draw);
  // Set directly instead of pressing play, so no start command lands in the queue checked below.
  app.transport_bar.playing = true;
  ui.press_key(GLFW_KEY_SPACE, draw);
  ui.press_key(GLFW_KEY_ESCAPE, draw);
  EXPECT_FALSE(app.transport_bar.playing);
  // Space sends the first Stop. Escape sends its own Stop and the seek to the start, even though
  // playback has already ended.
  EXPECT_EQ(rig.transport_commands(),
            (std::vector<TransportCommand>{TransportCommand::stop(), TransportCommand::stop(),
                                           TransportCommand::seek_beat(0.0f)}));
  // The second Stop adds no all-notes-off, because Space had already cleared the playing flag.
  EXPECT_EQ(count_all_notes_off(rig.audio_command_kinds()), 1u);

  // Both in one frame while playing: Stop, Stop and the seek, one all-notes-off.
  app.transport_bar.playing = true;
  // Both keys go down before the frame runs, so one update handles both. The queues were emptied
  // by the reads above, so the counts start from zero.
  ui.key_down(GLFW_KEY_SPACE);
  ui.key_down(GLFW_KEY_ESCAPE);
  ui.frame(draw);
  ui.key_up(GLFW_KEY_SPACE);
  ui.key_up(GLFW_KEY_ESCAPE);
  // This frame takes in the releases; the counts below cover it too and show that letting go sends
  // nothing more.
  ui.frame(draw);
  EXPECT_EQ(rig.transport_commands().size(), 3u);
  EXPECT_EQ(count_all_notes_off(rig.audio_command_kinds()), 1u);
}

TEST(ShellShortcuts, DeleteRemovesTheSelectedAudioClipAndCtrlZBringsItBack) {
  ShellRig rig;
  {
    auto doc = rig.document->lock();
    doc->playlist.audio_clips.resize(2);
    doc->playlist.audio_clips[0].name = "first";
    doc->playlist.audio_clips[1].name = "frozen";
    doc->playlist.clips.resize(1);
    model::Instrument instrument;
    // An index into the audio clips, not an id: removing clip 0 must turn this 1 into 0, or the
    // instrument would point past the end.
    instrument.frozen_audio_clip = 1;
    doc->instruments.push_back(instrument);
  }
  auto& app = rig.make_app();
  app.show_playlist = true;
  app.show_piano_roll = false;
  // An audio clip and a pattern clip are selected together. One key press removes just the audio
  // clip, which takes precedence.
  app.selected_audio_clip = 0;
  app.selected_pattern_clip = 0;
  ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frame(draw);
  ui.press_key(GLFW_KEY_DELETE, draw);
  {
    auto doc = rig.document->lock();
    ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
    EXPECT_EQ(doc->playlist.audio_clips[0].name, "frozen");
    EXPECT_EQ(doc->instruments[0].frozen_audio_clip, 0u);  // follows its clip
    EXPECT_EQ(doc->playlist.clips.size(), 1u);             // the pattern clip stays
  }
  // The selection is cleared and does not pass to the clip that moved into position 0, so a second
  // press cannot delete that one by accident.
  EXPECT_FALSE(app.selected_audio_clip);
  EXPECT_EQ(app.selected_pattern_clip, 0u);
  // Only the playlist part is reloaded for a deletion, while the undo below reloads everything.
  EXPECT_EQ(rig.transport_commands(),
            std::vector<TransportCommand>{TransportCommand::reload(audio::ReloadScope::kPlaylist)});
  EXPECT_EQ(app.undo_stack.undo_size(), 1u);

  ui.press_key(GLFW_KEY_Z, draw, {GLFW_KEY_LEFT_CONTROL});
  {
    auto doc = rig.document->lock();
    ASSERT_EQ(doc->playlist.audio_clips.size(), 2u);
    EXPECT_EQ(doc->playlist.audio_clips[0].name, "first");
    // Undo restores the whole document, so the index returns to 1 together with the clip it
    // belongs to.
    EXPECT_EQ(doc->instruments[0].frozen_audio_clip, 1u);
  }
  EXPECT_EQ(rig.transport_commands().front(), TransportCommand::reload_all());

  // Backspace deletes like Delete: now the pattern clip (no audio clip selected).
  ui.press_key(GLFW_KEY_BACKSPACE, draw);
  EXPECT_TRUE(rig.document->lock()->playlist.clips.empty());
  EXPECT_FALSE(app.selected_pattern_clip);
}

TEST(ShellShortcuts, TypingInTheFocusedPassphraseFieldLeavesTheTransportAlone) {
  ShellRig rig;
  auto& app = rig.make_app();
  // Encryption is turned on before the menu opens, so that the passphrase field is there to click.
  app.encrypt_on_save = true;
  ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("File", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("##passphrase", draw));
  // Throws away whatever the clicks so far have sent, so the queue must stay empty from here on.
  rig.transport_commands();
  // The key press and the typed characters arrive separately. The press alone would trigger the
  // transport shortcut if the focused field did not hold it back.
  ui.key_down(GLFW_KEY_SPACE);
  ui.type_text("a b");
  ui.frame(draw);
  ui.key_up(GLFW_KEY_SPACE);
  ui.press_key(GLFW_KEY_BACKSPACE, draw);
  ui.frame(draw);
  // "a b" less its last character: Backspace edited the text and did not act as the delete
  // shortcut.
  EXPECT_EQ(app.passphrase, "a ");
  EXPECT_FALSE(app.transport_bar.playing);
  EXPECT_TRUE(rig.transport_commands().empty());
  EXPECT_EQ(app.undo_stack.undo_size(), 0u);
}

TEST(ShellToolbar, ScaleDragSendsTheFirstReloadAtOnceAndTheLastAfter100Ms) {
  ShellRig rig;
  auto& app = rig.make_app();
  ui::shell::ReloadCoalescer::TimePoint now{};
  // The coalescer reads the test's own clock by reference, so time passes only where the test
  // moves it.
  app.reload_coalescer = ui::shell::ReloadCoalescer([&] { return now; });
  ImGuiFixture ui;
  ui::shell::FrameRequest request;
  // Keeps the result of the latest frame, whose wait time is checked after the drag.
  auto draw = [&] { request = app.update({}); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Scale", draw));
  ui.frames(2, draw);
  // Opening the menu may have sent commands; only those from the drag should be counted.
  rig.transport_commands();
  const auto edo = ui.item("##edo");
  ui.move_mouse(edo.center());
  ui.frame(draw);
  ui.mouse_down();
  ui.frame(draw);
  const TransportCommand reload_channels = TransportCommand::reload(audio::ReloadScope::kChannels);
  std::vector<TransportCommand> sent;
  std::optional<ui::shell::ReloadCoalescer::TimePoint> first_at;  // when the first reload went out
  const auto divisions = [&] { return rig.document->lock()->tuning.equal_divisions()->divisions; };
  // Each step moves one pixel further and 5 ms on, until the value reaches 19. The 40-step limit
  // ends the loop if the drag has no effect.
  for (int step = 1; step <= 40 && divisions() < 19; ++step) {
    now += 5ms;
    ui.move_mouse(ImVec2(edo.center().x + static_cast<float>(step), edo.center().y));
    ui.frame(draw);
    for (const auto& c : rig.transport_commands()) sent.push_back(c);
    if (!sent.empty() && !first_at) first_at = now;
  }
  ASSERT_EQ(divisions(), 19u);
  ASSERT_TRUE(first_at);
  // A condition for the checks that follow: had 19 come later than 100 ms after the first reload,
  // a second one would already have gone out.
  ASSERT_LT(now - *first_at, 100ms);
  EXPECT_EQ(sent, std::vector<TransportCommand>{reload_channels});  // the first change, at once
  // While one is held, the frame asks to run again when it falls due.
  EXPECT_EQ(request.max_wait, 100ms - (now - *first_at));
  ui.mouse_up();
  // The mouse is already released here, yet the held reload still waits for its full time.
  now = *first_at + 99ms;
  ui.frame(draw);
  EXPECT_TRUE(rig.transport_commands().empty());
  now = *first_at + 100ms;
  ui.frame(draw);
  EXPECT_EQ(rig.transport_commands(), std::vector<TransportCommand>{reload_channels});  // the one for 19
  // Nothing is held any more, so even a long pause brings no further reload.
  now += 1s;
  ui.frame(draw);
  EXPECT_TRUE(rig.transport_commands().empty());
}

TEST(ShellToolbar, FileMenuOpensWithStatusAndSavesThroughTheDialog) {
  ShellRig rig;
  auto& app = rig.make_app();
  auto dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  app.file_dialogs = dialogs;
  ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(2, draw);

  rig.document->lock()->bpm = 133.0f;
  // Queued before the click, because the dialog asks for its answer while the click's frames run.
  dialogs->push_answer(rig.dir / "song");
  ASSERT_TRUE(ui.click("File", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Save Project…", draw));
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "song.quorindel"));

  // Opening takes the full name, whereas the save above was given "song" and added the extension
  // itself.
  dialogs->push_answer(rig.dir / "song.quorindel");
  ASSERT_TRUE(ui.click("File", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Load Project…", draw));
  EXPECT_EQ(rig.status(), "Opened " + (rig.dir / "song.quorindel").string());

  // A recent file that has vanished reports its failure.
  app.recent_projects = {rig.dir / "gone.quorindel"};
  ASSERT_TRUE(ui.click("File", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("##recent0", draw));
  EXPECT_EQ(rig.status(), "Failed to open " + (rig.dir / "gone.quorindel").string());
}

TEST(ShellToolbar, HelpMenuOpensTheManualAndAbout) {
  ShellRig rig;
  auto& app = rig.make_app();
  ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Help", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("User Manual…", draw));
  ui.frames(2, draw);
  EXPECT_TRUE(app.show_help);
  // The window title limits the search, so an item with this label elsewhere would not count.
  EXPECT_TRUE(ui.has_item("Full Manual", "Quorindel — User Manual"));
  ASSERT_TRUE(ui.click("Help", draw));
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("About Quorindel…", draw));
  ui.frames(2, draw);
  EXPECT_TRUE(ui.has_item("Close", "About Quorindel"));
  // Both windows are open, so the title selects the manual's Close button. The checks after it
  // show that the About window stays open.
  ASSERT_TRUE(ui.click("Close", draw, ImGuiMouseButton_Left, "Quorindel — User Manual"));
  EXPECT_FALSE(app.show_help);
  EXPECT_TRUE(app.show_about);
}

}  // namespace
