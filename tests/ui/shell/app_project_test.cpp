// Open, save, autosave and recovery through the application object, with the
// data folder in a temporary folder and real command queues.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "audio/commands.hpp"
#include "platform/file_dialogs_scripted.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "project/recent_projects.hpp"
#include "shell_fixture.hpp"
#include "ui/shell/emergency_autosave.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;
using ui::shell::OpenOutcome;

// Binary mode keeps sealed bytes unchanged. A file that cannot be opened reads as an empty string,
// so a search that finds nothing proves something only once the content has been checked as well.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ids follow the position, so song(97, 2) holds instruments 0 and 1. Everything else keeps the
// model's defaults.
model::SequencerState song(float bpm, std::size_t instruments) {
  model::SequencerState doc;
  doc.bpm = bpm;
  for (std::size_t i = 0; i < instruments; ++i) {
    model::Instrument inst;
    inst.id = i;
    doc.instruments.push_back(inst);
  }
  return doc;
}

// Giving a passphrase is what turns encryption on; without one the file is plain. A failed save is
// recorded with EXPECT, because ASSERT cannot return from a function that has a result, and the
// path comes back either way.
std::filesystem::path write_project(const ShellRig& rig, std::string_view name, const model::SequencerState& doc,
                                    std::optional<std::string> passphrase = std::nullopt) {
  const std::filesystem::path path = rig.dir / name;
  project::ProjectSaveOptions options;
  options.encrypt = passphrase.has_value();
  options.passphrase = std::move(passphrase);
  EXPECT_TRUE(project::save_state_to_path_with_options(path, doc, options).ok());
  return path;
}

TEST(ShellProject, OpenBringsEngineAndSelectionsInLineAndClearsUndo) {
  ShellRig rig;
  auto& app = rig.make_app();
  // Three instruments make index 2 a valid selection now and an invalid one once the
  // two-instrument file is open. The lock ends with this statement, which matters because a
  // checkpoint is skipped while the lock is held.
  rig.document->lock()->instruments = song(120, 3).instruments;
  app.push_undo_checkpoint();
  app.mixer_panel.selected_strip = ui::panels::StripSelection::instrument(2);
  // The opened song has no patterns, so even index 0 has to be dropped.
  app.selected_pattern = 0;
  const auto path = write_project(rig, "two.quorindel", song(97, 2));

  ASSERT_EQ(app.load_project_from(path), OpenOutcome::Opened);
  EXPECT_EQ(rig.document->lock()->bpm, 97.0f);
  EXPECT_EQ(app.undo_stack.undo_size(), 0u);
  EXPECT_FALSE(app.mixer_panel.selected_strip.has_value());  // pointed at the removed third instrument
  EXPECT_FALSE(app.selected_pattern.has_value());
  EXPECT_EQ(app.current_project_path, path);
  ASSERT_FALSE(app.recent_projects.empty());
  EXPECT_EQ(app.recent_projects.front(), path);
  EXPECT_TRUE(app.project_settings_pending);
  // Reading the queue also empties it, so this is what the open sent: a single full reload, not
  // one per changed part.
  const auto transport = rig.transport_commands();
  ASSERT_EQ(transport.size(), 1u);
  EXPECT_EQ(transport[0], audio::TransportCommand::reload_all());
  using Kinds = std::vector<std::size_t>;
  // Commands are compared by their index in the variant, so the test pins their kind and order but
  // not their values.
  const std::size_t channel = audio::AudioCommandVariant(audio::AudioCommand::SetInstrumentChannel{}).index();
  const std::size_t volume = audio::AudioCommandVariant(audio::AudioCommand::SetMasterVolume{}).index();
  // One channel command for each of the two loaded instruments, then the master volume. The
  // removed third instrument gets none.
  EXPECT_EQ(rig.audio_command_kinds(), (Kinds{channel, channel, volume}));

  // A kept selection stays.
  app.mixer_panel.selected_strip = ui::panels::StripSelection::instrument(1);
  // Index 1 is the last of two instruments and still in range, so opening the file again must not
  // clear it.
  ASSERT_EQ(app.load_project_from(path), OpenOutcome::Opened);
  EXPECT_EQ(app.mixer_panel.selected_strip, ui::panels::StripSelection::instrument(1));
}

TEST(ShellProject, FailedOpenLeavesTheDocumentAsItWas) {
  ShellRig rig;
  auto& app = rig.make_app();
  rig.document->lock()->bpm = 133.0f;
  // Two ways to fail: a file that is there but does not parse, and one that does not exist. Both
  // have to end before the document is replaced.
  const auto broken = rig.dir.write("broken.quorindel", "{ not json");
  EXPECT_EQ(app.load_project_from(broken), OpenOutcome::Failed);
  EXPECT_EQ(app.load_project_from(rig.dir / "missing.quorindel"), OpenOutcome::Failed);
  EXPECT_EQ(rig.document->lock()->bpm, 133.0f);
  EXPECT_FALSE(app.current_project_path.has_value());
  // A reload here would make the engine act on an open that never happened.
  EXPECT_TRUE(rig.transport_commands().empty());
}

TEST(ShellProject, EncryptedOpenAsksForThePassphraseAndSealsLaterAutosaves) {
  ShellRig rig;
  auto& app = rig.make_app();
  rig.document->lock()->bpm = 133.0f;
  const auto path = write_project(rig, "secret.quorindel", song(88, 1), "open sesame");

  // Without a passphrase the open stops early and leaves the path in the prompt, so that the
  // answer can be applied to the same file.
  EXPECT_EQ(app.load_project_from(path), OpenOutcome::NeedsPassphrase);
  ASSERT_TRUE(app.passphrase_prompt.has_value());
  EXPECT_EQ(app.passphrase_prompt->path, path);
  // The trailing space counts: the passphrase is used exactly as typed, not trimmed.
  EXPECT_EQ(app.load_project_from(path, "open sesame "), OpenOutcome::Failed);
  EXPECT_EQ(rig.status(), "Wrong passphrase or damaged file");
  // Neither the request for a passphrase nor the wrong one may touch the document; it changes only
  // with the successful open below.
  EXPECT_EQ(rig.document->lock()->bpm, 133.0f);

  ASSERT_EQ(app.load_project_from(path, "open sesame"), OpenOutcome::Opened);
  EXPECT_EQ(rig.document->lock()->bpm, 88.0f);
  app.autosave_now();
  const std::string saved = file_bytes(app.autosave_file);
  EXPECT_TRUE(project::is_encrypted(saved));
  // The field name would show up in plain JSON. The check above has already ruled out an empty
  // read, which would also pass this line.
  EXPECT_EQ(saved.find("\"bpm\""), std::string::npos);
  // The emergency autosave seals it too.
  std::filesystem::remove(app.autosave_file);
  // The old autosave is removed first, so the file read below can only come from this write. No
  // passphrase is set here: the emergency writer must already have it from the shell.
  ui::shell::EmergencyAutosave::instance().attach(rig.document);
  ui::shell::EmergencyAutosave::instance().set_path(app.autosave_file);
  EXPECT_TRUE(ui::shell::EmergencyAutosave::instance().write_now());
  EXPECT_TRUE(project::is_encrypted(file_bytes(app.autosave_file)));
  // The instance is shared by the whole process; detaching keeps this test's document out of later
  // tests.
  ui::shell::EmergencyAutosave::instance().detach();
}

TEST(ShellProject, SaveNormalisesTheNameAndReportsFailures) {
  struct Case {
    const char* given;
    const char* written;
  };
  ShellRig rig;
  auto& app = rig.make_app();
  // A missing extension is added, a foreign one such as .txt is replaced, and .json is kept as
  // given.
  for (const Case c : {Case{"song", "song.quorindel"}, Case{"notes.txt", "notes.quorindel"},
                       Case{"plain.json", "plain.json"}}) {
    ASSERT_TRUE(app.save_project_to(rig.dir / c.given)) << c.given;
    EXPECT_TRUE(std::filesystem::exists(rig.dir / c.written)) << c.given;
    EXPECT_EQ(app.current_project_path, rig.dir / c.written);
  }

  app.encrypt_on_save = true;  // with an empty passphrase
  // Taken before the failing save, to show that a project that was never written does not enter
  // the recent list.
  const auto recent_before = app.recent_projects;
  EXPECT_FALSE(app.save_project_to(rig.dir / "sealed"));
  // The message names sealed.quorindel although "sealed" was given, so the name is normalised
  // before the save can fail.
  EXPECT_EQ(rig.status(), "Failed to save " + (rig.dir / "sealed.quorindel").string() +
                              ": Encryption requires a passphrase");
  EXPECT_EQ(app.recent_projects, recent_before);
  // The current path stays at the last file that was really written, the third case of the loop.
  EXPECT_EQ(app.current_project_path, rig.dir / "plain.json");

  app.passphrase = "pw";
  ASSERT_TRUE(app.save_project_to(rig.dir / "sealed"));
  EXPECT_TRUE(project::is_encrypted(file_bytes(rig.dir / "sealed.quorindel")));
}

TEST(ShellProject, ProjectScopedSettingsTravelOnlyWhenAsked) {
  ShellRig rig;
  auto& app = rig.make_app();
  app.settings_panel.ui.theme = model::UiTheme::Light;
  ASSERT_TRUE(app.save_project_to(rig.dir / "a"));
  // With the option off, the save must not put the settings into the live document either.
  EXPECT_FALSE(rig.document->lock()->ui_settings.has_value());
  app.settings_panel.ui.save_with_project = true;
  app.settings_panel.audio.save_with_project = true;
  ASSERT_TRUE(app.save_project_to(rig.dir / "a"));
  // Reading the file into a fresh state shows what was written, not what the live document holds.
  model::SequencerState read;
  ASSERT_TRUE(project::load_state_from_path(rig.dir / "a.quorindel", read).ok());
  ASSERT_TRUE(read.ui_settings.has_value());
  EXPECT_EQ(read.ui_settings->theme, model::UiTheme::Light);
  EXPECT_TRUE(read.audio_settings.has_value());
}

TEST(ShellRecovery, PromptHoldsBackAutosavesAndRecoverGivesAnUntitledDocument) {
  ShellRig rig;
  std::filesystem::create_directories(rig.autosave().parent_path());
  // The autosave has to be on disk before the application is made, since the prompt is already
  // expected right after that.
  ASSERT_TRUE(project::save_state_to_path(rig.autosave(), song(77, 1)).ok());
  const std::string offered = file_bytes(rig.autosave());
  auto& app = rig.make_app();
  ASSERT_TRUE(app.show_recovery_prompt);
  EXPECT_FALSE(ui::shell::EmergencyAutosave::instance().allowed());

  rig.document->lock()->bpm = 150.0f;
  app.autosave_now();  // the exit autosave
  app.start_periodic_autosave();
  // Comparing bytes shows that neither call replaced the offered song with the 150 bpm document.
  // Until the prompt is answered, that file may be the only copy of the user's work.
  EXPECT_EQ(file_bytes(rig.autosave()), offered);

  app.recover_autosave();
  EXPECT_FALSE(app.show_recovery_prompt);
  EXPECT_EQ(rig.document->lock()->bpm, 77.0f);
  EXPECT_EQ(rig.status(), "Recovered project from autosave");
  EXPECT_FALSE(app.current_project_path.has_value());
  // Answering the prompt lifts the block on emergency writes that was checked above.
  EXPECT_TRUE(ui::shell::EmergencyAutosave::instance().allowed());
  // Recovery leaves the file in place, as the recovered document has not been saved anywhere else
  // yet.
  EXPECT_TRUE(std::filesystem::exists(rig.autosave()));

  // Saving the recovered document asks where.
  auto dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  // The answer must be queued before the frame that asks for it. It has no extension, so the name
  // is normalised on this route too.
  dialogs->push_answer(rig.dir / "rescued");
  app.file_dialogs = dialogs;
  app.quick_save_requested = true;
  quorindel::testing::ImGuiFixture ui;
  // The request flag is acted on inside the per-frame update. With no current path, even a quick
  // save has to go through the dialog.
  ui.frame([&] { app.update({}); });
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "rescued.quorindel"));
  EXPECT_EQ(app.current_project_path, rig.dir / "rescued.quorindel");
}

TEST(ShellRecovery, DamagedAutosaveReportsAndDiscardDeletes) {
  ShellRig rig;
  std::filesystem::create_directories(rig.autosave().parent_path());
  rig.dir.write("quorindel/autosave.json", "{ damaged");
  {
    // The block keeps the first application's reference from being used after the second one is
    // made, which stands for the next start of the program.
    auto& app = rig.make_app();
    rig.document->lock()->bpm = 140.0f;
    app.recover_autosave();
    EXPECT_EQ(rig.status(), "Failed to open " + rig.autosave().string());
    // A damaged autosave closes the prompt but is not deleted, so the next start offers it again,
    // as the second application below shows.
    EXPECT_FALSE(app.show_recovery_prompt);
    EXPECT_EQ(rig.document->lock()->bpm, 140.0f);
    EXPECT_TRUE(std::filesystem::exists(rig.autosave()));
  }
  auto& app = rig.make_app();
  ASSERT_TRUE(app.show_recovery_prompt);
  app.discard_autosave();
  EXPECT_FALSE(std::filesystem::exists(rig.autosave()));
  EXPECT_FALSE(app.show_recovery_prompt);
  app.discard_autosave();  // nothing left to delete: no trouble
}

TEST(ShellRecovery, EncryptedAutosaveAsksForItsPassphraseInThePrompt) {
  ShellRig rig;
  std::filesystem::create_directories(rig.autosave().parent_path());
  project::ProjectSaveOptions sealed{.passphrase = "pw", .encrypt = true};
  ASSERT_TRUE(project::save_state_to_path_with_options(rig.autosave(), song(66, 0), sealed).ok());
  auto& app = rig.make_app();
  // Encryption is recognised when the application is made, before any passphrase is known, so the
  // prompt can show its input field.
  ASSERT_TRUE(app.recovery_is_encrypted);

  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  // The prompt must have been drawn before its items can be found and clicked.
  ui.frames(2, draw);
  ASSERT_TRUE(ui.has_item("Passphrase##recovery"));
  ASSERT_TRUE(ui.click("Passphrase##recovery", draw));
  // Wrong on purpose: the file was sealed with "pw".
  ui.type_text("px");
  // The typed text needs a frame to reach the field before the button reads it.
  ui.frame(draw);
  ASSERT_TRUE(ui.click("Recover", draw));
  EXPECT_EQ(rig.status(), "Wrong passphrase or damaged file");
  // Unlike a damaged file, a wrong passphrase keeps the prompt open for another try.
  EXPECT_TRUE(app.show_recovery_prompt);

  app.recover_autosave("pw");
  EXPECT_EQ(rig.document->lock()->bpm, 66.0f);
  EXPECT_EQ(app.project_passphrase, std::optional<std::string>("pw"));  // later autosaves stay sealed
}

TEST(ShellAutosave, WorkerWritesACopyAndAFailureIsReportedOnceWithBackOff) {
  ShellRig rig;
  auto& app = rig.make_app();
  // An open prompt would hold back the autosaves this test waits for.
  ASSERT_FALSE(app.show_recovery_prompt);
  rig.document->lock()->bpm = 101.0f;
  app.start_periodic_autosave();
  // Waits up to 200 x 10 ms = 2 s for the worker's file. Running out of time does not fail here;
  // the checks below decide.
  for (int i = 0; i < 200 && !std::filesystem::exists(rig.autosave()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  model::SequencerState read;
  app.autosave_now();  // waits for the worker first
  ASSERT_TRUE(project::load_state_from_path(rig.autosave(), read).ok());
  EXPECT_EQ(read.bpm, 101.0f);

  // A folder where the file should be makes every write fail.
  app.autosave_file = rig.dir / "blocked";
  // The entry inside keeps the folder from being empty, so a file cannot simply be moved over it.
  std::filesystem::create_directories(app.autosave_file / "x");
  // A schedule begun 121 s ago is past its 120 s interval, so the next frame starts an autosave
  // without a real wait.
  app.autosave_schedule = ui::shell::AutosaveSchedule(std::chrono::steady_clock::now() - std::chrono::seconds(121));
  quorindel::testing::ImGuiFixture ui;
  auto draw = [&] { app.update({}); };
  ui.frame(draw);  // starts the autosave; a later frame takes its result
  // Frames must go on while waiting, since the worker's failure reaches the status line only from
  // a frame. The limit is 300 x 10 ms = 3 s plus drawing time.
  for (int i = 0; i < 300 && !app.transient_status; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ui.frame(draw);
  }
  // rfind from position 0 tests for a prefix; the rest of the message depends on the platform's
  // error text.
  EXPECT_EQ(rig.status().rfind("Autosave failed: ", 0), 0u) << rig.status();
  // The first failure sets a 5 s delay, so the three quick frames below cannot start another
  // attempt and bring the message back.
  EXPECT_EQ(app.autosave_schedule.retry_delay(), std::chrono::seconds(5));
  app.transient_status.reset();
  ui.frames(3, draw);  // not due again yet
  EXPECT_FALSE(app.transient_status.has_value());
}

TEST(ShellAutosave, ScheduleWaitsMoreThan119SecondsAndBacksOffUpTo120) {
  using std::chrono::seconds;
  // Time is passed in by the caller, so the test steps through minutes without sleeping.
  const ui::shell::SteadyTime t0{};
  ui::shell::AutosaveSchedule schedule(t0);
  // The limit is tested from both sides: 119.999 s is too early, 120 s is due.
  EXPECT_FALSE(schedule.due(t0 + seconds(119) + std::chrono::milliseconds(999)));
  EXPECT_TRUE(schedule.due(t0 + seconds(120)));
  ui::shell::SteadyTime now = t0 + seconds(120);
  // The result says whether to tell the user: true for the first failure in a row, false for those
  // that follow.
  EXPECT_TRUE(schedule.on_failure(now));
  std::vector<long> delays{schedule.retry_delay().count()};
  // Each round moves to the exact moment of the retry and fails again. The delay doubles from 5 to
  // 80; the next doubling would be 160 and is cut to 120. With the value taken before the loop,
  // that makes seven delays.
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(schedule.due(now + schedule.retry_delay() - seconds(1)));
    now += schedule.retry_delay();
    EXPECT_TRUE(schedule.due(now));
    EXPECT_FALSE(schedule.on_failure(now));
    delays.push_back(schedule.retry_delay().count());
  }
  EXPECT_EQ(delays, (std::vector<long>{5, 10, 20, 40, 80, 120, 120}));
  schedule.on_success(now);
  // After a success the long interval applies again, so 60 s later nothing is due.
  EXPECT_FALSE(schedule.due(now + seconds(60)));
  EXPECT_TRUE(schedule.on_failure(now));  // reported again after a success
}

TEST(ShellUndo, CheckpointUndoRedoReloadTheEngineAndABusyLockSkipsTheCheckpoint) {
  ShellRig rig;
  auto& app = rig.make_app();
  // Taken while the playlist is still empty; undo returns to this state.
  app.push_undo_checkpoint();
  rig.document->lock()->playlist.clips.resize(1);
  // Points at the clip that undo removes, so undo must clear it as well.
  app.selected_pattern_clip = 0;
  ASSERT_TRUE(app.undo_last_edit());
  EXPECT_TRUE(rig.document->lock()->playlist.clips.empty());
  EXPECT_FALSE(app.selected_pattern_clip.has_value());
  EXPECT_EQ(rig.transport_commands(), std::vector<audio::TransportCommand>{audio::TransportCommand::reload_all()});
  ASSERT_TRUE(app.redo_last_edit());
  EXPECT_EQ(rig.document->lock()->playlist.clips.size(), 1u);
  // The single undone step has been redone, so nothing is left and the call reports false.
  EXPECT_FALSE(app.redo_last_edit());

  ::testing::internal::CaptureStderr();
  {
    // The same thread holds the lock during the checkpoint. Waiting for it would never end, so the
    // checkpoint has to give up and say so.
    auto held = rig.document->lock();
    app.push_undo_checkpoint();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "undo checkpoint skipped: sequencer state lock already held (would deadlock)\n");
  EXPECT_EQ(app.undo_stack.undo_size(), 1u);  // only the one redo put back
}

TEST(ShellEmergency, SkipsWhileTheLockIsHeldOrBeforeThePromptIsAnswered) {
  ShellRig rig;
  auto& emergency = ui::shell::EmergencyAutosave::instance();
  emergency.attach(rig.document);
  emergency.set_path(rig.autosave());
  // The shared instance may still hold a passphrase from an earlier test, and a sealed file would
  // fail the plain load at the end.
  emergency.set_passphrase(std::nullopt);
  emergency.set_allowed(false);
  // Document and path are set, so the missing permission alone stops this write.
  EXPECT_FALSE(emergency.write_now());
  emergency.set_allowed(true);
  {
    // This thread is the holder, so a write that waited would hang the test instead of returning
    // false.
    auto held = rig.document->lock();
    EXPECT_FALSE(emergency.write_now());  // never waits
  }
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(emergency.write_now());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Emergency autosave written to " + rig.autosave().string() + "\n");
  model::SequencerState read;
  EXPECT_TRUE(project::load_state_from_path(rig.autosave(), read).ok());
  // Lets go of the document before the rig that made it ends.
  emergency.detach();
}

}  // namespace
