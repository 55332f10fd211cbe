// The per-frame update in headless frames: the pending open, dropped files,
// project settings taken over in the next frame, Space, the quick save
// button, and the small operations the frame relies on.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <thread>

#include "audio/commands.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "shell_fixture.hpp"
#include "ui/shell/startup.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/text.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;

// Saves a project with the real writer into the rig's temporary folder and returns its path. The
// tempo acts as the mark by which a test sees which project is open. Without `ui` the file carries
// no interface settings.
std::filesystem::path write_project(const ShellRig& rig, std::string_view name, float bpm,
                                    std::optional<model::UiSettings> ui = std::nullopt) {
  model::SequencerState doc;
  doc.bpm = bpm;
  doc.ui_settings = ui;
  const auto path = rig.dir / name;
  // An EXPECT, because ASSERT can return only from functions without a result.
  EXPECT_TRUE(project::save_state_to_path(path, doc).ok());
  return path;
}

TEST(ShellFrame, PendingOpenThenDroppedProjectsInDropOrder) {
  ShellRig rig;
  auto& app = rig.make_app();
  const auto first = write_project(rig, "first.quorindel", 91);
  const auto second = write_project(rig, "second.json", 92);
  const auto wav = rig.dir.write("beat.wav", "RIFF");
  quorindel::testing::ImGuiFixture ui;

  // Setting the path only stores it; the next update does the opening.
  app.set_pending_project_open(rig.dir / "nothing.quorindel");
  ui.frame([&] { app.update({}); });
  EXPECT_EQ(rig.status(), "Failed to open " + (rig.dir / "nothing.quorindel").string());
  // The request is used up even when opening fails, so later frames do not try the missing file
  // again.
  EXPECT_FALSE(app.pending_open.has_value());

  app.set_pending_project_open(first);
  ui.frame([&] { app.update({}); });
  EXPECT_EQ(rig.status(), "Opened " + first.string());
  // The lock is a temporary that ends with the statement, so the next frame can take the document
  // itself.
  EXPECT_EQ(rig.document->lock()->bpm, 91.0f);

  // Both projects are opened in the order of the drop, and the sound file between them does not
  // stop that.
  ui::shell::FrameInput drop{{second, wav, first}};
  ui.frame([&] { app.update(drop); });
  EXPECT_EQ(rig.status(), "Opened " + first.string());  // the last project file wins
  ASSERT_GE(app.recent_projects.size(), 2u);
  // Newest first: `second` was opened before `first`, so it comes after it in the list.
  EXPECT_EQ(app.recent_projects[0], first);
  EXPECT_EQ(app.recent_projects[1], second);
}

// A stream that starts after start-up stopped waiting for it (a busy
// machine): the frame takes its rate once it runs, and a failed one leaves
// the last rate.
TEST(ShellFrame, TheStreamRateIsTakenOnceTheStreamRuns) {
  ShellRig rig;
  auto& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui;
  audio::AudioOutputStatus status;
  // Captures `status` by reference, so the lines below can change what the app sees from one frame
  // to the next.
  app.audio_status_source = [&status] { return status; };
  const std::uint32_t assumed = app.stream_sample_rate;

  ui.frame([&] { app.update({}); });
  EXPECT_EQ(app.stream_sample_rate, assumed) << "still starting";
  status.state = audio::AudioOutputState::Running;
  // Chosen to differ from the assumed rate whatever that is, since an equal rate could not show
  // that it was taken over.
  status.sample_rate = assumed == 44100 ? 96000 : 44100;
  ui.frame([&] { app.update({}); });
  EXPECT_EQ(app.stream_sample_rate, status.sample_rate);
  const std::uint32_t running = status.sample_rate;
  // A fresh status drops the running rate before the state is set to failed. The frame must keep
  // its own last rate and not take the one from this status.
  status = audio::AudioOutputStatus{};
  status.state = audio::AudioOutputState::Failed;
  ui.frame([&] { app.update({}); });
  EXPECT_EQ(app.stream_sample_rate, running);
}

TEST(ShellFrame, ProjectUiSettingsApplyInTheNextFrameWithZoomFloor) {
  ShellRig rig;
  auto& app = rig.make_app();
  // The first zoom is 0 and is raised to the floor of 0.05 when taken over; the second, 2.5, lies
  // above the floor and stays as it is.
  const auto path =
      write_project(rig, "light.quorindel", 120, model::UiSettings{model::UiTheme::Light, 0.0f, 2.5f, true});
  quorindel::testing::ImGuiFixture ui;
  // Starting from Dark makes the later switch to Light visible.
  ui::shell::apply_theme(model::UiTheme::Dark);
  app.set_pending_project_open(path);
  ui.frame([&] { app.update({}); });
  // The frame that opens the project still ends with the old theme. The settings are only marked
  // as pending and are taken over by the next update, which also clears the mark.
  EXPECT_EQ(ui::shell::current_theme_palette(), ui::shell::theme_palette(model::UiTheme::Dark));
  ui.frame([&] { app.update({}); });
  EXPECT_EQ(ui::shell::current_theme_palette(), ui::shell::theme_palette(model::UiTheme::Light));
  EXPECT_EQ(app.playlist_zoom, 0.05f);
  EXPECT_EQ(app.piano_roll_zoom, 2.5f);
  EXPECT_EQ(app.settings_panel.ui.theme, model::UiTheme::Light);
  EXPECT_FALSE(app.project_settings_pending);
  ui::shell::apply_theme(model::UiTheme::Dark);
}

TEST(ShellFrame, SpaceTogglesPlaybackAndStoppingSilencesEveryVoice) {
  ShellRig rig;
  auto& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] {
    const ui::shell::FrameRequest request = app.update({});
    // Checked in every frame this test draws, including those within a key press: the longest wait
    // must be short while playing and long while stopped, in step with the play state after the
    // update.
    EXPECT_EQ(request.max_wait.count(), app.transport_bar.playing ? 16 : 250);
  };
  ui.frame(draw);
  ui.press_key(GLFW_KEY_SPACE, draw);
  EXPECT_TRUE(app.transport_bar.playing);
  // Reading the commands also takes them out of the queue, which is why the check after the second
  // press expects the stop alone.
  EXPECT_EQ(rig.transport_commands(), std::vector<audio::TransportCommand>{audio::TransportCommand::play()});
  EXPECT_TRUE(rig.audio_command_kinds().empty());

  ui.press_key(GLFW_KEY_SPACE, draw);
  EXPECT_FALSE(app.transport_bar.playing);
  EXPECT_EQ(rig.transport_commands(), std::vector<audio::TransportCommand>{audio::TransportCommand::stop()});
  // Commands are compared by their place in the variant. Taking the index from a real value keeps
  // the test right when the alternatives are reordered.
  const std::size_t all_notes_off = audio::AudioCommandVariant(audio::AudioCommand::AllNotesOff{}).index();
  // Stopping reaches both queues: the transport gets its stop, and the audio side is told to
  // silence the notes.
  EXPECT_EQ(rig.audio_command_kinds(), std::vector<std::size_t>{all_notes_off});

  // Without a transport queue Space does nothing.
  app.transport_producer.reset();
  ui.press_key(GLFW_KEY_SPACE, draw);
  EXPECT_FALSE(app.transport_bar.playing);
}

TEST(ShellFrame, SaveButtonWritesToTheCurrentProject) {
  ShellRig rig;
  auto& app = rig.make_app();
  const auto path = write_project(rig, "song.quorindel", 100);
  ASSERT_EQ(app.load_project_from(path), ui::shell::OpenOutcome::Opened);
  // Changed only in memory, from 100 to 123, so the file can hold 123 only if the button wrote it.
  rig.document->lock()->bpm = 123.0f;
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(2, draw);
  ASSERT_TRUE(ui.click("Save", draw));
  // A separate state read back from disk, so the check cannot be met by the open document.
  model::SequencerState read;
  ASSERT_TRUE(project::load_state_from_path(path, read).ok());
  EXPECT_EQ(read.bpm, 123.0f);
}

TEST(ShellFrame, RecoveryPromptButtonsAnswerIt) {
  ShellRig rig;
  std::filesystem::create_directories(rig.autosave().parent_path());
  // The autosave has to exist before the app is made, because that is when the app finds it and
  // raises the recovery prompt.
  ASSERT_TRUE(project::save_state_to_path(rig.autosave(), model::SequencerState{}).ok());
  auto& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frames(2, draw);
  EXPECT_FALSE(ui.click("\xE2\x96\xB6", draw));  // the backdrop takes the click on Play
  EXPECT_FALSE(app.transport_bar.playing);
  ASSERT_TRUE(ui.click("Discard", draw));
  EXPECT_FALSE(app.show_recovery_prompt);
  // Discarding removes the file as well as closing the prompt, so the same recovery is not offered
  // again.
  EXPECT_FALSE(std::filesystem::exists(rig.autosave()));
  // One more frame without the prompt, so that the item lookup no longer sees its buttons.
  ui.frame(draw);
  EXPECT_FALSE(ui.has_item("Recover"));
}

TEST(ShellFrame, EncryptedDropOpensThroughThePassphrasePrompt) {
  ShellRig rig;
  auto& app = rig.make_app();
  model::SequencerState doc;
  doc.bpm = 61.0f;
  const auto path = rig.dir / "locked.quorindel";
  // Only the encrypted file carries the tempo 61, so finding it in the document later proves that
  // the file was decrypted and loaded.
  ASSERT_TRUE(project::save_state_to_path_with_options(path, doc, {.passphrase = "pw", .encrypt = true}).ok());
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frame([&] { app.update({{path}}); });
  // The drop itself does not open the project. It leaves a prompt behind, and the document changes
  // only when that is answered.
  EXPECT_EQ(rig.status(), "This project is encrypted — enter passphrase");
  ui.frames(2, draw);
  // The click gives the field the keyboard focus, without which the typed text would go nowhere.
  // The frame after typing lets the field take the text before "Open" is pressed.
  ASSERT_TRUE(ui.click("Passphrase", draw));
  ui.type_text("pw");
  ui.frame(draw);
  ASSERT_TRUE(ui.click("Open", draw));
  EXPECT_EQ(rig.document->lock()->bpm, 61.0f);
  EXPECT_EQ(rig.status(), "Opened " + path.string());
  EXPECT_FALSE(app.passphrase_prompt.has_value());
}

// A status message too long for what the status strip's first line has left
// shows there cut short (the strip is one line high; a second line would lie
// below the screen), its whole text on hover.
TEST(ShellFrame, AFailedOpenShowsOnTheStatusLineOfAMidSizedWindow) {
  for (const float width : {960.0f, 1024.0f, 1100.0f}) {
    SCOPED_TRACE(width);
    ShellRig rig;
    auto& app = rig.make_app();
    app.show_patterns_panel = app.show_playlist = app.show_instrument_rack = false;
    // The long folder name makes the failure message too wide for the strip, and the broken
    // contents make sure that opening fails.
    const auto path = rig.dir.write("Songs of the long summer, second draft with the string section/Broken song.quorindel",
                                    "{not a project");
    quorindel::testing::ImGuiFixture ui(ImVec2(width, 800.0f));
    auto draw = [&] { app.update({}); };
    ui.frame([&] { app.update({{path}}); });
    ui.frames(2, draw);
    const std::string message = "Failed to open " + path.string();
    ASSERT_EQ(rig.status(), message);
    // The same text may be drawn in other windows too, so only items from the strip's own window
    // count. It is a lambda because the items belong to the latest frame and must be looked up
    // anew.
    const auto strip_items = [&] {
      std::vector<quorindel::testing::ImGuiItem> out;
      for (const auto& item : ui.find_items(message)) {
        if (item.root_window == "status_bar_foreground") out.push_back(item);
      }
      return out;
    };
    ASSERT_EQ(strip_items().size(), 1u);
    const quorindel::testing::ImGuiItem shown = strip_items()[0];
    // The sample rate item stands on the first line and serves as the mark for its height.
    const quorindel::testing::ImGuiItem sr = ui.item("SR 48000 Hz");
    EXPECT_EQ(shown.rect.Min.y, sr.rect.Min.y);  // on the first line, inside the screen
    EXPECT_LE(shown.rect.Max.y, 800.0f);
    EXPECT_LE(shown.rect.Max.x, width);
    EXPECT_TRUE(ui.has_item("BUF 0%"));  // the wide form: every item is there
    // Narrower than the full text measured in the small style, which shows that it really was cut.
    EXPECT_LT(shown.rect.GetWidth(), ui::widgets::TextStyle::small().measure(message).x);

    ui.move_mouse(shown.center());
    ui.frames(2, draw);
    const auto all = ui.find_items(message);
    // ImGui gives tooltip windows names that start with ##Tooltip and end in a number, so only the
    // start is compared.
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const quorindel::testing::ImGuiItem& item) {
      return item.root_window.rfind("##Tooltip", 0) == 0;
    })) << "the whole text on hover";
  }
}

TEST(ShellApp, SmallOperations) {
  ShellRig rig;
  auto& app = rig.make_app();
  // Without a playhead there is no position to convert, which is reported as no value, not as beat
  // 0.
  EXPECT_FALSE(app.current_transport_beat().has_value());
  app.set_playhead(std::make_shared<audio::PlayheadCell>());
  // 48000 samples are one second at the app's 48000 Hz. At 120 BPM that is 2 beats, and once the
  // tempo cell says 60 it is 1.
  app.playhead->store(48000);
  EXPECT_EQ(app.current_transport_beat(), 2.0);  // 120 BPM before the tempo cell
  app.set_bpm_atomic(std::make_shared<audio::TempoCell>());
  app.tempo_cell->store(60.0f);
  EXPECT_EQ(app.current_transport_beat(), 1.0);

  using ui::shell::OverlayPanel;
  app.on_overlay_panel_toggled(OverlayPanel::MixerPanel, true);
  app.on_overlay_panel_toggled(OverlayPanel::AudioEditorPanel, true);
  // Switching on a panel that is already listed moves it to the end without adding it twice, so
  // the mixer ends up after the audio editor.
  app.on_overlay_panel_toggled(OverlayPanel::MixerPanel, true);
  EXPECT_EQ(app.overlay_order.entries(),
            (std::vector<OverlayPanel>{OverlayPanel::AudioEditorPanel, OverlayPanel::MixerPanel}));
  app.on_overlay_panel_toggled(OverlayPanel::AudioEditorPanel, false);
  EXPECT_EQ(app.overlay_order.entries(), std::vector<OverlayPanel>{OverlayPanel::MixerPanel});

  model::SequencerState doc;
  doc.patterns.resize(3);
  // Patterns 0 and 1 share instrument 7, and pattern 2 has none. The ghosts of pattern 0 are
  // therefore the 2 + 1 notes of pattern 1, without the four notes of pattern 2.
  doc.patterns[0].instrument_id = 7;
  doc.patterns[1].instrument_id = 7;
  doc.patterns[1].bars.resize(2);
  doc.patterns[1].bars[0].notes.resize(2);
  doc.patterns[1].bars[1].notes.resize(1);
  doc.patterns[2].bars.resize(1);
  doc.patterns[2].bars[0].notes.resize(4);
  const std::vector<model::SequencedNote> ghosts = ui::shell::ZozedeRoredo::collect_ghost_notes(doc, 0);
  ASSERT_EQ(ghosts.size(), 3u);
  // The third ghost is the note in the second bar. It starts at 0 within its bar, and the four
  // beats of the first bar are added.
  EXPECT_DOUBLE_EQ(ghosts[2].start_in_bar_beats(), 4.0);  // at its place in its pattern, like the roll's notes
  EXPECT_TRUE(ui::shell::ZozedeRoredo::collect_ghost_notes(doc, 2).empty());  // no instrument
  // Index 9 lies past the three patterns and must give an empty list, not an access out of range.
  EXPECT_TRUE(ui::shell::ZozedeRoredo::collect_ghost_notes(doc, 9).empty());

  model::Instrument frozen;
  frozen.id = 4;
  // The channel must go out muted because the instrument is frozen; its own mute setting is not
  // touched here.
  frozen.is_frozen = true;
  app.push_instrument_channel(frozen);
  // Starts as false, so an empty queue fails the check. In the callback std::get throws on any
  // other kind of command, so nothing else may be waiting in the queue.
  bool muted = false;
  rig.audio_queue.consumer.drain([&](audio::AudioCommand&& c) {
    muted = std::get<audio::AudioCommand::SetInstrumentChannel>(c).mute;
  });
  EXPECT_TRUE(muted);
}

TEST(ShellStartup, ProjectArgumentIsTheFirstNonSwitchWhenItIsAProject) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::filesystem::path> project;
  };
  // The first argument after the program name that is not a switch decides alone. With notes.txt
  // in that place the search ends without a project, although a.quorindel follows. The extension
  // is matched whatever its case, as SONG.JSON shows.
  const std::vector<Case> cases{
      {{"q", "--verbose", "a.quorindel"}, "a.quorindel"},
      {{"q", "notes.txt", "a.quorindel"}, std::nullopt},
      {{"q", "--plugin-probe"}, std::nullopt},
      {{"q", "-", "a.quorindel"}, std::nullopt},  // a lone hyphen is not a switch
      {{"q", "SONG.JSON"}, "SONG.JSON"},
      {{"q"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::shell::project_argument(c.args), c.project) << c.args.size();
}

}  // namespace

namespace {

TEST(ShellFrame, OneExportAtATimeReportedWhenTheFrameCollectsIt) {
  using namespace quorindel;
  quorindel::testing::ShellRig rig;
  auto& app = rig.make_app();
  app.show_recovery_prompt = false;
  quorindel::testing::ImGuiFixture ui;
  // The job runs beside the frames and its result is picked up by an update, so this keeps drawing
  // until the job is gone. The 500 rounds of 10 ms give it at least five seconds before the check
  // fails, so a stuck export cannot hang the test.
  auto collect = [&] {
    for (int i = 0; i < 500 && app.bounce_job; ++i) {
      ui.frame([&] { app.update({}); });
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(app.bounce_job);
  };

  // Starting succeeds even with nothing to export; the reason appears in the status only once a
  // frame has collected the job.
  app.start_bounce_job(rig.dir / "empty.wav", false);
  collect();
  EXPECT_EQ(rig.status(), "Export: Playlist is empty — nothing to bounce");

  {
    // The lock lives only in this block, so the document is free again when the export starts.
    auto doc = rig.document->lock();
    model::Pattern pattern;
    pattern.bars.resize(1);
    pattern.bars[0].notes.resize(1);
    doc->patterns.push_back(pattern);
    model::PatternClip clip;
    clip.length_beats = 4.0f;
    doc->playlist.clips.push_back(clip);
  }
  const auto wav = rig.dir / "mix.wav";
  app.start_bounce_job(wav, false);
  EXPECT_EQ(rig.status(), "Export started…");
  // No frame runs between the two starts, so the first job is still uncollected here even if its
  // mixing is already done. That makes the refusal independent of the machine's speed.
  app.start_bounce_job(rig.dir / "other.wav", true);
  EXPECT_EQ(rig.status(), "Export already in progress");
  collect();
  EXPECT_EQ(rig.status(), "Bounced mixdown to " + wav.string());
  EXPECT_TRUE(std::filesystem::exists(wav));
  // A refused export is dropped and not queued for later, so its file must not exist even after
  // the first one has finished.
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "other.wav"));
}

}  // namespace
