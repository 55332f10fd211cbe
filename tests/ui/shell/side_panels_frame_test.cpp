// The side panels, Edit Scale, settings, MIDI recording and render jobs in
// real headless frames of the application object: clicks by label, the
// document, the engine commands and the status messages they leave.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <chrono>
#include <thread>

#include "audio/commands.hpp"
#include "dsp/clip_export.hpp"
#include "platform/file_dialogs_scripted.hpp"
#include "project/project_writer.hpp"
#include "shell_fixture.hpp"
#include "song_fixture.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;
using ui::shell::ZozedeRoredo;

// Drives the application object through headless ImGui frames and checks what each action leaves
// behind: document contents, engine commands, status texts and files. Tests act by label clicks,
// key presses or by setting app fields, draw a frame so that update() reacts, and then read the
// results. The rig owns the app, so it is declared before the reference to it, and the stored draw
// callback captures this, which ties it to this one object. The document is locked in short scopes
// that end before the next frame, because frames work on the same document. Later tests add
// recording takes and render jobs, which need several frames to finish.
struct Frames {
  ShellRig rig;
  ZozedeRoredo& app;
  quorindel::testing::ImGuiFixture ui{ImVec2(1600.0f, 900.0f)};
  quorindel::testing::ImGuiFixture::Draw draw;
  // The MIDI layer and the device lists are replaced before the first frame is drawn, so these
  // frames see no ports and just one made-up output and input. The two frames at the end put the
  // windows' items on screen before a test looks for a label.
  Frames() : app(rig.make_app()) {
    app.midi_recording.midi = std::make_shared<quorindel::testing::NoMidi>();
    app.settings_panel.enumerate_devices = [] { return audio::DeviceLists{{"Out A"}, {"In A"}}; };
    draw = [this] { app.update({}); };
    ui.frames(2, draw);
  }
  // Packs each transport command into one number, with the kind in the low byte and the scope from
  // bit 8 up. Kind 8 with scope 4 gives 8 + 4 * 256 = 0x408, kind 8 with scope 1 gives 0x108, and
  // kind 7 with scope 0 is plain 7. Tests also call it just to discard earlier commands, so that
  // the next call shows what one action sent.
  std::vector<std::uint64_t> reload_words() {
    std::vector<std::uint64_t> out;
    for (const audio::TransportCommand& c : rig.transport_commands()) {
      out.push_back(static_cast<std::uint64_t>(c.kind) | (static_cast<std::uint64_t>(c.scope) << 8));
    }
    return out;
  }
};

// Compares commands by which alternative they hold and ignores their values, so a default-built
// command is enough to name the kind being looked for.
std::size_t kind_of(audio::AudioCommand command) { return command.index(); }

// Writes a constant mono signal at 48 kHz and returns its path. The frame count sets the length:
// 480 frames are 10 ms.
std::filesystem::path write_wav(const quorindel::testing::TempDir& dir, std::string_view name, std::size_t frames) {
  std::vector<float> samples(frames, 0.25f);
  core::Result<std::string> bytes = dsp::encode_wav_mono16(samples, 48000);
  EXPECT_TRUE(bytes.ok());
  return dir.write(name, *bytes);
}

// [Patterns] ----------------------------------------------------------------------

TEST(PatternsPanel, NewDuplicateRenameDeleteAndUndo) {
  Frames f;
  ASSERT_TRUE(f.ui.click("New Pattern", f.draw));
  ASSERT_TRUE(f.ui.click("New Pattern", f.draw));
  // Each new pattern becomes the selected one, so after two clicks the selection is index 1.
  EXPECT_EQ(f.app.selected_pattern, 1u);
  EXPECT_TRUE(f.reload_words().empty());  // New sends nothing
  {
    auto doc = f.rig.document->lock();
    ASSERT_EQ(doc->patterns.size(), 2u);
    EXPECT_EQ(doc->patterns[1].name, "Pattern 1");
    // One clip for each pattern, put straight into the document. Deleting pattern 0 later must
    // take the first clip and spare the second.
    doc->playlist.clips = {{.pattern_id = 0}, {.pattern_id = 1, .track_index = 1}};
  }
  f.ui.frame(f.draw);
  // Clicking the selected pattern deselects it; clicking another selects that.
  ASSERT_TRUE(f.ui.click("Pattern 1", f.draw));
  EXPECT_FALSE(f.app.selected_pattern);
  ASSERT_TRUE(f.ui.click("Pattern 0", f.draw));
  EXPECT_EQ(f.app.selected_pattern, 0u);

  // Rename edits the selected pattern in place.
  ASSERT_TRUE(f.ui.click("##rename_pattern", f.draw));
  f.ui.type_text("X");
  f.ui.frames(2, f.draw);
  // The typed letter lands after the existing name, and the edit reaches the document without a
  // separate confirm step.
  EXPECT_EQ(f.rig.document->lock()->patterns[0].name, "Pattern 0X");

  // One Dup button per pattern row, in list order, so the first belongs to pattern 0. The copy is
  // appended at index 2 and selected.
  const auto dups = f.ui.find_items("Dup");
  ASSERT_EQ(dups.size(), 2u);
  f.ui.click_at(dups[0].center(), f.draw);
  EXPECT_EQ(f.app.selected_pattern, 2u);
  EXPECT_EQ(f.rig.document->lock()->patterns[2].name, "Pattern 0X copy");
  EXPECT_TRUE(f.reload_words().empty());

  // Delete pattern 0: its clip goes, the engine reloads everything.
  f.app.selected_pattern_clip = 0;
  // Draws the list with the copy's row in it before the Del buttons are looked up; there must now
  // be three.
  f.ui.frame(f.draw);
  const auto dels = f.ui.find_items("Del");
  ASSERT_EQ(dels.size(), 3u);
  f.ui.click_at(dels[0].center(), f.draw);
  {
    auto doc = f.rig.document->lock();
    ASSERT_EQ(doc->patterns.size(), 2u);
    ASSERT_EQ(doc->playlist.clips.size(), 1u);
    // Clips refer to patterns by id, not by position. The surviving pattern moved from index 1 to
    // index 0, yet its clip still says 1.
    EXPECT_EQ(doc->playlist.clips[0].pattern_id, 1u);
  }
  EXPECT_EQ(f.app.selected_pattern, 1u);  // was 2, one above it went
  // The selected clip was the one removed with its pattern, so the selection is cleared rather
  // than left pointing at the clip that moved into its place.
  EXPECT_FALSE(f.app.selected_pattern_clip);
  const auto words = f.reload_words();
  // 7 is kind 7 with scope 0. The check looks for it among the words instead of comparing the
  // whole list, so other commands may accompany it.
  EXPECT_NE(std::find(words.begin(), words.end(), 7u), words.end());

  // Ctrl+Z brings the pattern and its clip back.
  f.ui.press_key(GLFW_KEY_Z, f.draw, {GLFW_KEY_LEFT_CONTROL});
  auto doc = f.rig.document->lock();
  // One undo step reverses the whole delete: the count returns to three, the two new patterns and
  // the copy, and both clips are back.
  EXPECT_EQ(doc->patterns.size(), 3u);
  EXPECT_EQ(doc->playlist.clips.size(), 2u);
}

// [Asset browser host] ------------------------------------------------------------

TEST(AssetBrowserHost, ImportEditAndPresetMessages) {
  Frames f;
  const auto wav = write_wav(f.rig.dir, "assets/kick.wav", 480);
  // The text breaks off after the key, so parsing must fail.
  f.rig.dir.write("presets/bad.json", "{\"volume\": ");
  // The pan of 9 is out of range on purpose; loading must bring it down to 1.0 instead of refusing
  // the preset.
  f.rig.dir.write("presets/good.json", R"({"volume": 0.5, "pan": 9, "tuning": {"EqualDivisions": {"divisions": 19,
      "offset": 0}}})");
  // The third folder is not created by this test, so the scan also has to cope with a missing
  // root.
  f.app.asset_browser.rescan({f.rig.dir / "assets", f.rig.dir / "presets", f.rig.dir / "none"});
  std::vector<float> loaded;
  // Stands in for the audio editor: it keeps a copy of the samples it is handed and returns true,
  // after which the app reports the file as opened and shows the editor window.
  f.app.side_panel_hooks.load_into_audio_editor = [&](const model::Sample& s) {
    loaded.assign(s.view().begin(), s.view().end());
    return true;
  };
  f.app.show_asset_browser = true;
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("Samples (assets/)", f.draw));
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Import", f.draw));
  // The status shows the resolved path. The expected text is made canonical too, or a temporary
  // folder reached through a symbolic link would not match.
  EXPECT_EQ(f.rig.status(), "Imported sample #0 from " + std::filesystem::canonical(wav).string());
  EXPECT_EQ(f.app.sample_library->read()->samples().size(), 1u);
  ASSERT_TRUE(f.ui.click("Edit", f.draw));
  EXPECT_EQ(f.rig.status(), "Opened " + std::filesystem::canonical(wav).string() + " in Audio Editor");
  EXPECT_EQ(loaded.size(), 480u);
  EXPECT_TRUE(f.app.show_audio_editor);

  ASSERT_TRUE(f.ui.click("Presets (*.json)", f.draw));
  f.ui.frame(f.draw);
  // One button per preset file: the first is bad.json, the second good.json.
  const auto loads = f.ui.find_items("Load");
  ASSERT_EQ(loads.size(), 2u);
  f.ui.click_at(loads[0].center(), f.draw);
  // Only the start of the message is fixed here, as the rest carries the parser's own text. The
  // full status is printed if the check fails.
  EXPECT_EQ(f.rig.status().rfind("Invalid preset JSON: ", 0), 0u) << f.rig.status();
  EXPECT_EQ(f.app.undo_stack.undo_size(), 0u);

  f.ui.click_at(loads[1].center(), f.draw);
  EXPECT_EQ(f.rig.status(), "Select an instrument before loading a preset");
  EXPECT_EQ(f.app.undo_stack.undo_size(), 0u);  // nothing changed, nothing to undo

  {
    auto doc = f.rig.document->lock();
    doc->instruments.push_back(model::Instrument{});
    doc->selected_instrument = 0;
  }
  // Drop the commands gathered so far, both transport and audio, so the checks below see only what
  // this load sends.
  f.reload_words();
  f.rig.audio_command_kinds();
  f.ui.click_at(loads[1].center(), f.draw);
  EXPECT_EQ(f.rig.status(), "Loaded preset good.json");
  {
    auto doc = f.rig.document->lock();
    EXPECT_EQ(doc->instruments[0].volume, 0.5f);
    // The file asked for 9, and the value is limited to 1.0.
    EXPECT_EQ(doc->instruments[0].pan, 1.0f);
    EXPECT_EQ(doc->instruments[0].tuning.degree_count(), 19u);
  }
  const auto words = f.reload_words();
  // The new tuning goes out as a reload, kind 8 with scope 4. The load must also send a channel
  // command, which is checked just below.
  EXPECT_NE(std::find(words.begin(), words.end(), 0x408u), words.end());
  const auto kinds = f.rig.audio_command_kinds();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind_of(audio::AudioCommand::SetInstrumentChannel{})),
            kinds.end());
}

// A preset that cannot be loaded for want of a selected instrument changes
// nothing: the redo history stays and the next Undo undoes the last edit.
TEST(AssetBrowserHost, APresetRefusedWithoutAnInstrumentKeepsUndoAndRedo) {
  Frames f;
  f.rig.dir.write("presets/good.json", R"({"volume": 0.5})");
  f.app.asset_browser.rescan({f.rig.dir / "assets", f.rig.dir / "presets", f.rig.dir / "none"});
  ASSERT_TRUE(f.ui.click("New Pattern", f.draw));
  ASSERT_TRUE(f.ui.click("New Pattern", f.draw));
  // Undoing the second New Pattern leaves one pattern, one undo step and one redo step. An undo
  // entry recorded by the refused load would show up as a lost redo step.
  f.ui.press_key(GLFW_KEY_Z, f.draw, {GLFW_KEY_LEFT_CONTROL});
  ASSERT_EQ(f.rig.document->lock()->patterns.size(), 1u);
  ASSERT_EQ(f.app.undo_stack.redo_size(), 1u);

  f.app.show_asset_browser = true;
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("Presets (*.json)", f.draw));
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Load", f.draw));
  EXPECT_EQ(f.rig.status(), "Select an instrument before loading a preset");
  EXPECT_EQ(f.app.undo_stack.redo_size(), 1u);

  // This must undo the first New Pattern, leaving none. Had the refused load pushed a step of its
  // own, the pattern would still be there.
  f.ui.press_key(GLFW_KEY_Z, f.draw, {GLFW_KEY_LEFT_CONTROL});
  EXPECT_TRUE(f.rig.document->lock()->patterns.empty());
  f.ui.press_key(GLFW_KEY_Y, f.draw, {GLFW_KEY_LEFT_CONTROL});
  EXPECT_EQ(f.rig.document->lock()->patterns.size(), 1u);
}

TEST(SampleLibraryPanel, ImportThroughTheDialog) {
  Frames f;
  auto dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  f.app.file_dialogs = dialogs;
  f.app.show_sample_library = true;
  const auto wav = write_wav(f.rig.dir, "snare.wav", 100);
  // The answers are used up in order, one per click: a real file, a cancel, then a path that was
  // never written.
  dialogs->push_answer(wav);
  dialogs->push_cancel();
  dialogs->push_answer(f.rig.dir / "missing.wav");
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("Import Sample...", f.draw));
  EXPECT_EQ(f.rig.status(), "Imported sample #0 from " + wav.string());
  ASSERT_EQ(dialogs->requests().size(), 1u);
  // The dialog is asked for WAV files only, with the extension given without a dot.
  EXPECT_EQ(dialogs->requests()[0].filters, (std::vector<platform::FileFilter>{{"WAV", {"wav"}}}));
  ASSERT_TRUE(f.ui.click("Import Sample...", f.draw));  // cancelled: nothing
  // The cancelled dialog left the library as it was, with just the first import.
  EXPECT_EQ(f.app.sample_library->read()->samples().size(), 1u);
  ASSERT_TRUE(f.ui.click("Import Sample...", f.draw));
  EXPECT_EQ(f.rig.status().rfind("Import failed: ", 0), 0u) << f.rig.status();
}

// [Edit Scale] --------------------------------------------------------------------

TEST(EditScaleWindow, ButtonsEditTheTuningAndReload) {
  Frames f;
  f.rig.document->lock()->instruments.push_back(model::Instrument{});
  f.app.edit_scale_target = 0;
  f.ui.frames(2, f.draw);
  EXPECT_TRUE(f.reload_words().empty());  // opening changes nothing
  ASSERT_TRUE(f.ui.click("Convert to Custom scale (start editing ratios)", f.draw));
  {
    auto doc = f.rig.document->lock();
    ASSERT_NE(doc->instruments[0].tuning.custom(), nullptr);
    // The default tuning has twelve equal steps, and the converted scale takes its name from that.
    EXPECT_EQ(doc->instruments[0].tuning.custom()->name, "Equal 12");
  }
  // Exactly one reload for the click. The later edits follow each other quickly and may be held
  // back, so their number is not checked.
  EXPECT_EQ(f.reload_words(), std::vector<std::uint64_t>{0x408});
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Pythagorean (7 tone)", f.draw));
  EXPECT_EQ(f.rig.document->lock()->instruments[0].tuning.degree_count(), 7u);
  ASSERT_TRUE(f.ui.click("+ Add degree at end", f.draw));
  EXPECT_EQ(f.rig.document->lock()->instruments[0].tuning.degree_count(), 8u);
  f.ui.frame(f.draw);
  // One remove button per degree: seven from the preset plus the added one makes eight. Removing
  // the fourth brings the count back to seven.
  const auto removes = f.ui.find_items("×");
  ASSERT_EQ(removes.size(), 8u);
  f.ui.click_at(removes[3].center(), f.draw);
  EXPECT_EQ(f.rig.document->lock()->instruments[0].tuning.degree_count(), 7u);
  // Held changes go out within 100 ms of the last one sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  // The 120 ms pause is longer than the 100 ms limit, so this frame has to send whatever is still
  // held.
  f.ui.frame(f.draw);
  const auto words = f.reload_words();
  EXPECT_FALSE(words.empty());
  // How many reloads went out depends on timing, so only their content is fixed: each must be the
  // tuning reload.
  for (const std::uint64_t w : words) EXPECT_EQ(w, 0x408u);
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Convert to Equal (drop custom ratios)", f.draw));
  // The equal scale takes its step count from the degrees the custom one had, here seven, not the
  // twelve it started from.
  EXPECT_EQ(f.rig.document->lock()->instruments[0].tuning,
            model::Tuning(model::Tuning::EqualDivisions{7, 0}));

  // The instrument disappears: the window says so until it is closed.
  f.rig.document->lock()->instruments.clear();
  f.ui.frames(2, f.draw);
  EXPECT_EQ(f.app.edit_scale_target, 0u);
}

// [Settings] ----------------------------------------------------------------------

TEST(SettingsHost, ButtonOpensAndOutputsAreApplied) {
  Frames f;
  ASSERT_TRUE(f.ui.click("Settings", f.draw));
  f.ui.frames(2, f.draw);
  EXPECT_TRUE(f.app.settings_panel.open);
  ASSERT_TRUE(f.ui.click("##settings_buffer", f.draw));
  // The choices of the opened list are drawn in this frame, so that the next click can find one.
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("High (~2048 frames)", f.draw));
  EXPECT_EQ(f.rig.status(), "Audio settings saved — restart the app to apply device / buffer changes");
  // The settings file lands below the rig's own folder, so the test leaves the user's real
  // settings alone.
  EXPECT_TRUE(std::filesystem::exists(f.rig.dir / "quorindel" / "audio_settings.json"));

  // Makes the next save fail. The status must then report the failure with its fixed text, without
  // the writer's reason.
  f.app.settings_panel.writers.save_audio = [](const model::AudioSettings&) -> core::Result<void> {
    return core::Failure{"read-only"};
  };
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Apply audio changes", f.draw));
  EXPECT_EQ(f.rig.status(), "Failed to save audio settings");

  ASSERT_TRUE(f.ui.click("Interface", f.draw));
  f.ui.frame(f.draw);
  f.app.settings_panel.ui.default_playlist_zoom = 0.02f;  // as read from a file
  ASSERT_TRUE(f.ui.click("Apply UI defaults now", f.draw));
  // 0.02 is below the smallest zoom allowed, so applying it gives 0.05.
  EXPECT_EQ(f.app.playlist_zoom, 0.05f);
  // The views themselves take the zooms at once.
  f.app.settings_panel.ui.default_playlist_zoom = 2.5f;
  f.app.settings_panel.ui.default_piano_roll_zoom = 0.75f;
  ASSERT_TRUE(f.ui.click("Apply UI defaults now", f.draw));
  EXPECT_EQ(f.app.playlist_view.zoom, 2.5f);
  EXPECT_EQ(f.app.pattern_editor.piano_roll.zoom_x, 0.75f);

  // The project scope copies the working settings into the document.
  f.app.current_project_path = f.rig.dir / "song.quorindel";
  ASSERT_TRUE(f.ui.click("General", f.draw));
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("This project", f.draw));
  ASSERT_TRUE(f.ui.click("Save settings", f.draw));
  EXPECT_EQ(f.rig.status(), "Settings will be saved with this project");
  auto doc = f.rig.document->lock();
  ASSERT_TRUE(doc->audio_settings);
  // High was chosen before the save that failed. The working settings keep it, and they are what
  // the document receives.
  EXPECT_EQ(doc->audio_settings->buffer_latency, model::BufferLatency::High);
  EXPECT_TRUE(doc->ui_settings);
}

// [MIDI recording] ----------------------------------------------------------------

TEST(MidiRecordFrame, TakeBecomesAMidiRecClip) {
  Frames f;
  f.app.midi_record_to_clip = true;
  f.app.midi_record_armed = true;
  f.ui.frame(f.draw);
  // Setting the flags does nothing by itself; the frame notices that recording became armed and
  // starts the capture.
  EXPECT_EQ(f.rig.status(), "MIDI record: capturing audio to playlist…");
  const auto kinds = f.rig.audio_command_kinds();
  const std::size_t set_recorder = kind_of(audio::AudioCommand::SetRecorder{});
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), set_recorder), kinds.end());
  const audio::SharedRecordBuffer buffer = f.app.midi_recording.take.buffer();
  ASSERT_TRUE(buffer);
  const std::size_t room = buffer->lock()->capacity();
  // Room for at least 30 seconds at 48 kHz, which is 1,440,000 samples, is reserved up front so
  // that appending need not grow the buffer.
  EXPECT_GE(room, 30u * 48000u);
  // Two seconds arrive over several frames; the tap's room never shrinks.
  for (int frame = 0; frame < 4; ++frame) {
    // Four rounds of 24000 samples make 96000, two seconds at 48 kHz. Every append has to succeed.
    for (int i = 0; i < 24000; ++i) ASSERT_TRUE(audio::try_append(*buffer, 0.1f));
    f.ui.frame(f.draw);
    EXPECT_GE(buffer->lock()->capacity(), room);
    // Each frame moves the samples on into the take and empties the buffer while keeping its
    // capacity. Handing the storage itself away would leave the tap with no room.
    EXPECT_TRUE(buffer->lock()->empty());
  }
  f.app.midi_record_armed = false;
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.status(), "MIDI record → playlist clip @ beat 0.00");
  {
    auto library = f.app.sample_library->read();
    ASSERT_EQ(library->samples().size(), 1u);
    EXPECT_EQ(library->samples()[0].name, "midi_rec");
    // All four rounds arrive, with nothing lost or doubled between frames.
    EXPECT_EQ(library->samples()[0].frames(), 96000u);
  }
  auto doc = f.rig.document->lock();
  ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
  EXPECT_EQ(doc->playlist.audio_clips[0].name, "MIDI Rec 0");
  // 96000 samples are two seconds, and four beats in two seconds means the song runs at 120 beats
  // per minute.
  EXPECT_EQ(doc->playlist.audio_clips[0].length_beats, 4.0f);
  EXPECT_EQ(doc->playlist.audio_clips[0].track_index, 0u);
  EXPECT_EQ(f.app.selected_audio_clip, 0u);
}

// With the starting settings ("Record→clip" on), arming and disarming by the
// transport bar's button makes a clip of what was played meanwhile.
TEST(MidiRecordFrame, TheStartingSettingsRecordToAClip) {
  Frames f;
  // Nothing is set by hand here, so the default itself is under test.
  EXPECT_TRUE(f.app.midi_record_to_clip);
  ASSERT_TRUE(f.ui.click("\xE2\x97\x8F", f.draw));  // ● Arm MIDI Record
  EXPECT_TRUE(f.app.midi_record_armed);
  f.ui.frame(f.draw);  // the next frame starts the capture
  EXPECT_EQ(f.rig.status(), "MIDI record: capturing audio to playlist…");
  const audio::SharedRecordBuffer buffer = f.app.midi_recording.take.buffer();
  ASSERT_TRUE(buffer);
  // A tenth of a second, which is long enough to become a clip; the 1024 samples in the next test
  // are not.
  for (int i = 0; i < 4800; ++i) ASSERT_TRUE(audio::try_append(*buffer, 0.1f));
  ASSERT_TRUE(f.ui.click("\xE2\x97\x8F", f.draw));
  EXPECT_FALSE(f.app.midi_record_armed);
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.status(), "MIDI record → playlist clip @ beat 0.00");
  auto doc = f.rig.document->lock();
  ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
  EXPECT_EQ(doc->playlist.audio_clips[0].name, "MIDI Rec 0");
}

TEST(MidiRecordFrame, ShortOrClipLessTakesMakeNoClip) {
  Frames f;
  f.app.midi_record_to_clip = true;
  f.app.midi_record_armed = true;
  f.ui.frame(f.draw);
  // 1024 samples are about 21 ms at 48 kHz. Such a short take counts as no audio and makes neither
  // a clip nor a "captured" message.
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(audio::try_append(*f.app.midi_recording.take.buffer(), 0.1f));
  f.app.midi_record_armed = false;
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.status(), "MIDI record: no audio captured (play while armed)");
  f.app.midi_record_to_clip = false;
  f.app.midi_record_armed = true;
  f.ui.frame(f.draw);
  f.app.midi_record_armed = false;
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.status(), "MIDI record: no audio captured (play while armed)");
  EXPECT_TRUE(f.rig.document->lock()->playlist.audio_clips.empty());

  // "Record→clip" switched off while armed: the tap is still stopped on disarm.
  f.rig.audio_command_kinds();
  // The earlier commands were just discarded, so the count below covers this take alone.
  f.app.midi_record_to_clip = true;
  f.app.midi_record_armed = true;
  f.ui.frame(f.draw);
  f.app.midi_record_to_clip = false;
  f.ui.frame(f.draw);
  f.app.midi_record_armed = false;
  f.ui.frame(f.draw);
  const std::size_t set_recorder = kind_of(audio::AudioCommand::SetRecorder{});
  const auto kinds = f.rig.audio_command_kinds();
  // One command starts the tap and one stops it. Changing the option in the middle must neither
  // send a third nor lose the stop.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), set_recorder), 2);
  EXPECT_EQ(f.rig.status(), "MIDI record: no audio captured (play while armed)");
}

TEST(MidiRecordFrame, CapturedAndSimulatedNotesLandInTheSelectedBar) {
  Frames f;
  {
    auto doc = f.rig.document->lock();
    doc->patterns.resize(1);
    doc->patterns[0].bars.resize(1);
    doc->patterns[0].bars[0].time_signature = {4, 4};
    doc->instruments.push_back(model::Instrument{});
    // Nineteen steps per octave instead of twelve, so a plain modulo 12 mapping would give wrong
    // degrees below.
    doc->instruments[0].tuning = model::Tuning::EqualDivisions{19, 0};
    doc->selected_instrument = 0;
  }
  f.app.selected_pattern = 0;
  f.app.midi_record_armed = true;
  // A position between beats, to show how it is split into a whole beat and a tick offset.
  f.app.record_head_beat = 1.25f;
  f.ui.frames(2, f.draw);
  f.reload_words();
  // Notes while armed: one patterns reload for the frame.
  f.app.midi_recording.capture->lock()->assign({{62, 127}, {60, 1}});
  f.ui.frame(f.draw);
  {
    auto doc = f.rig.document->lock();
    const auto& notes = doc->patterns[0].bars[0].notes;
    ASSERT_EQ(notes.size(), 2u);
    // 62 = 3 * 19 + 5, so the note becomes degree 5.
    EXPECT_EQ(notes[0].note, 5);  // 62 mod 19
    EXPECT_EQ(notes[0].start_beat, 1.0f);
    // The head at 1.25 splits into beat 1 and a quarter beat; 480 ticks for that quarter means
    // 1920 ticks per beat.
    EXPECT_EQ(notes[0].start_offset_ticks, 480.0);
    EXPECT_EQ(notes[0].duration, 0.35f);
    // Velocity 1 of 127 would be about 0.008, so the volume is raised to the minimum of 0.05.
    EXPECT_EQ(notes[1].volume, 0.05f);
  }
  // Two notes, but one reload, because the frame sends it after handling the whole batch. The
  // scope here is 1, for patterns, where tuning changes use 4.
  EXPECT_EQ(f.reload_words(), std::vector<std::uint64_t>{0x108});

  ASSERT_TRUE(f.ui.click("Simulate MIDI C4 (map using current inst tuning)", f.draw));
  {
    auto doc = f.rig.document->lock();
    ASSERT_EQ(doc->patterns[0].bars[0].notes.size(), 3u);
    EXPECT_EQ(doc->patterns[0].bars[0].notes[2].note, 3);  // 60 mod 19
    // Simulated notes are half a beat long, unlike the 0.35 given to captured ones.
    EXPECT_EQ(doc->patterns[0].bars[0].notes[2].duration, 0.5f);
  }
  ASSERT_TRUE(f.ui.click("Reset rec head", f.draw));
  EXPECT_EQ(f.app.record_head_beat, 0.0f);

  // Disarmed: notes that still arrive are dropped.
  f.app.midi_record_armed = false;
  f.ui.frame(f.draw);
  f.app.midi_recording.capture->lock()->assign({{64, 100}});
  f.ui.frame(f.draw);
  EXPECT_EQ(f.rig.document->lock()->patterns[0].bars[0].notes.size(), 3u);
  // Dropped also means removed from the queue; notes left there would turn up in the pattern at
  // the next arming.
  EXPECT_TRUE(f.app.midi_recording.capture->lock()->empty());
}

TEST(MidiRecordPort, ChoosesTheFirstNonThroughPortWithAZero) {
  // Both names contain a zero, so only the "Through" rule can separate them and the second must
  // win.
  const std::vector<std::string> alsa{"Midi Through:Midi Through Port-0 14:0", "Keystation:Keystation MIDI 1 20:0"};
  EXPECT_EQ(ui::shell::choose_record_port(alsa), alsa[1]);
  // The first name is ruled out by "Through" and "Pad" has no zero, so there is no choice at all.
  const std::vector<std::string> none{"Midi Through:Midi Through Port-0 14:0", "Pad"};
  EXPECT_FALSE(ui::shell::choose_record_port(none));
}

// [Render jobs] -------------------------------------------------------------------

model::SequencerState bounceable_document() {
  model::SequencerState doc;
  model::Instrument lead;
  // The id differs from the instrument's index, 0, so code that mixes up the two would miss the
  // instrument.
  lead.id = 5;
  lead.name = "Lead";
  doc.instruments.push_back(lead);
  model::Pattern pattern;
  pattern.id = 0;
  pattern.instrument_id = 5;
  pattern.bars.resize(1);
  pattern.bars[0].time_signature = {1, 4};
  pattern.bars[0].notes.push_back(model::SequencedNote{});
  doc.patterns.push_back(pattern);
  // The single bar lasts one beat, as does the clip. Track index 2 is what the status messages
  // call lane 3.
  doc.playlist.clips.push_back({.pattern_id = 0, .track_index = 2, .start_beat = 4.0f, .length_beats = 1.0f});
  return doc;
}

// Draws frames until the condition holds, pausing between them so a render can go on meanwhile. It
// gives up after 400 rounds, at least two seconds of sleeping, and does not fail by itself, so
// callers must check the outcome afterwards.
void frames_until(Frames& f, const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) {
    f.ui.frame(f.draw);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(RenderJobsFrame, FreezeImportsTheBounceAndUnfreezeKeepsTheClip) {
  Frames f;
  *f.rig.document->lock() = bounceable_document();
  f.app.sample_library->add(model::Sample::from_mono("hit", std::vector<float>(4800, 0.5f), 48000));
  f.app.export_tail_seconds = 0.0f;
  // Both requests name instrument index 0, the first as a freeze and the second as a plain bounce.
  // Only one job can run, so the second is refused and its message is the one left in the status,
  // while the freeze carries on.
  const ui::shell::BounceRequest requests[] = {{0, true}, {0, false}};
  ui::shell::start_instrument_bounces(f.app, requests);
  EXPECT_EQ(f.rig.status(), "Bounce already in progress");
  ASSERT_TRUE(f.app.bounce_job);
  // Taken now, because the job object is gone once the render has finished.
  const std::filesystem::path wav = f.app.bounce_job->path();
  EXPECT_EQ(wav.parent_path(), f.rig.dir / "quorindel" / "bounce_cache");
  // The import is a separate stage after the render, so both must be over before the document is
  // checked.
  frames_until(f, [&] { return !f.app.bounce_job && !f.app.bounce_import; });
  EXPECT_EQ(f.rig.status(), "Frozen Lead → playlist lane 3");
  // The bounce file is only an intermediate; the sample lives in the library after the import and
  // the file is removed.
  EXPECT_FALSE(std::filesystem::exists(wav));
  {
    auto doc = f.rig.document->lock();
    ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
    EXPECT_EQ(doc->playlist.audio_clips[0].name, "Lead (frozen)");
    EXPECT_TRUE(doc->instruments[0].is_frozen);
    EXPECT_EQ(doc->instruments[0].frozen_audio_clip, 0u);
  }
  const std::size_t unfreeze[] = {0};
  ui::shell::unfreeze_instruments(f.app, unfreeze);
  EXPECT_EQ(f.rig.status(), "Unfroze Lead");
  auto doc = f.rig.document->lock();
  EXPECT_FALSE(doc->instruments[0].is_frozen);
  // Unfreezing clears the flag on the instrument but leaves the rendered clip in the playlist.
  EXPECT_EQ(doc->playlist.audio_clips.size(), 1u);
}

// A freeze still rendering when the user opens another project whose
// instrument has the same id: the other project is left as it was.
TEST(RenderJobsFrame, RenderFinishingAfterAnOpenChangesNothingInTheNewProject) {
  Frames f;
  *f.rig.document->lock() = bounceable_document();
  f.app.sample_library->add(model::Sample::from_mono("hit", std::vector<float>(4800, 0.5f), 48000));
  f.app.export_tail_seconds = 0.0f;
  model::SequencerState other = bounceable_document();
  other.instruments[0].name = "Other";
  // The second project already has a frozen clip at index 0 and an instrument with id 5. A late
  // import that matched by id alone would visibly alter one of them.
  model::AudioPlaylistClip frozen;
  frozen.name = "Other (frozen)";
  frozen.track_index = 1;
  frozen.length_beats = 1.0f;
  other.playlist.audio_clips.push_back(frozen);
  other.instruments[0].is_frozen = true;
  other.instruments[0].frozen_audio_clip = 0;
  const std::filesystem::path other_path = f.rig.dir / "other.quorindel";
  ASSERT_TRUE(project::save_state_to_path(other_path, other).ok());

  const ui::shell::BounceRequest freeze[] = {{0, true}};
  ui::shell::start_instrument_bounces(f.app, freeze);
  ASSERT_TRUE(f.app.bounce_job);
  const std::filesystem::path wav = f.app.bounce_job->path();
  // Only queues the open; a later frame carries it out, while the freeze started above is still
  // pending.
  f.app.set_pending_project_open(other_path);
  frames_until(f, [&] { return !f.app.bounce_job && !f.app.bounce_import; });
  // The wait can run out without an error, so this makes sure the job really ended before its
  // results are judged.
  ASSERT_FALSE(f.app.bounce_job);
  EXPECT_EQ(f.rig.status(), "Freeze dropped: the project changed while it rendered");
  EXPECT_FALSE(std::filesystem::exists(wav));
  EXPECT_EQ(f.app.sample_library->read()->size(), 1u);  // "hit" only: the render's audio was not added
  auto doc = f.rig.document->lock();
  ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
  EXPECT_EQ(doc->playlist.audio_clips[0].name, "Other (frozen)");
  EXPECT_TRUE(doc->instruments[0].is_frozen);
  EXPECT_EQ(doc->instruments[0].frozen_audio_clip, 0u);
}

TEST(RenderJobsFrame, FailedBounceAndCancelledExport) {
  Frames f;
  {
    auto doc = f.rig.document->lock();
    *doc = bounceable_document();
    doc->playlist.clips.clear();  // nothing plays the instrument
  }
  const ui::shell::BounceRequest request[] = {{0, false}};
  ui::shell::start_instrument_bounces(f.app, request);
  // The start is accepted; that no clip uses the instrument is found out by the job and reported
  // when a later frame collects its result.
  EXPECT_EQ(f.rig.status(), "Bouncing Lead…");
  frames_until(f, [&] { return !f.app.bounce_job; });
  EXPECT_EQ(f.rig.status(), "Instrument bounce: No playlist patterns use this instrument");

  // A long export, cancelled from the progress window.
  {
    auto doc = f.rig.document->lock();
    *doc = bounceable_document();
    // At 120 beats per minute, beat 40000 lies 20000 seconds into the song, over five hours. The
    // export is therefore still running when Cancel is clicked.
    doc->playlist.clips[0].start_beat = 40000.0f;
  }
  f.app.sample_library->add(model::Sample::from_mono("hit", std::vector<float>(4800, 0.5f), 48000));
  f.app.start_bounce_job(f.rig.dir / "mix.wav", false);
  ASSERT_TRUE(f.app.bounce_job);
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("Cancel", f.draw));
  // The click only asks the job to stop. It stays in place until a later frame finds it finished,
  // hence the wait that follows.
  EXPECT_EQ(f.rig.status(), "Cancelling export…");
  frames_until(f, [&] { return !f.app.bounce_job; });
  EXPECT_EQ(f.rig.status().rfind("Export: ", 0), 0u) << f.rig.status();
}

}  // namespace

namespace {

TEST(ExportProgressBody, BarTextAndCancelFlag) {
  quorindel::testing::ImGuiFixture ui;
  bool cancel = false;
  std::string label = "Rendering mixdown";
  float fraction = 0.5f;
  // Captures by reference, so a new label or fraction shows in the next frame, and cancel holds
  // the answer of the latest frame only.
  const auto draw = [&] {
    ImGui::Begin("Exporting…");
    cancel = ui::shell::draw_progress_body(label, fraction);
    ImGui::End();
  };
  ui.frames(3, draw);
  EXPECT_FALSE(cancel);  // no click, no cancel
  EXPECT_TRUE(ui.has_item("Cancel"));
  label.clear();
  fraction = 0.0f;
  ui.frame(draw);
  EXPECT_TRUE(ui.has_item("Cancel"));  // bar and button drawn under an empty phase
  bool clicked = false;
  // A click takes several frames and the button reports it in just one of them. Later frames
  // overwrite cancel, so the answers are collected with or.
  const auto record = [&] {
    draw();
    clicked |= cancel;
  };
  ASSERT_TRUE(ui.click("Cancel", record));
  EXPECT_TRUE(clicked);
}

}  // namespace

namespace {

// The rack's "Load preset" goes through the shared reader: exact messages,
// the tuning reload, the Scale… button opening Edit Scale.
TEST(RackHooks, PresetLoadScaleAndFreezeRequests) {
  Frames f;
  auto dialogs = std::make_shared<platform::ScriptedFileDialogs>();
  f.app.file_dialogs = dialogs;
  const auto bad = f.rig.dir.write("bad.json", "[1,");
  // The status must show only the file name, not the folder it was picked from.
  const auto good = f.rig.dir.write("Lead_preset.json", R"({"volume": 0.25, "tuning": {"EqualDivisions":
      {"divisions": 31, "offset": 0}}})");
  f.ui.frames(2, f.draw);
  ASSERT_TRUE(f.ui.click("+ Add Instrument", f.draw));
  f.ui.frames(2, f.draw);
  f.reload_words();
  // One answer per click, in this order: the broken file first, then the good one.
  dialogs->push_answer(bad);
  dialogs->push_answer(good);
  ASSERT_TRUE(f.ui.click("Load preset", f.draw));
  EXPECT_EQ(f.rig.status().rfind("Invalid preset JSON: ", 0), 0u) << f.rig.status();
  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Load preset", f.draw));
  EXPECT_EQ(f.rig.status(), "Loaded preset Lead_preset.json");
  {
    auto doc = f.rig.document->lock();
    EXPECT_EQ(doc->instruments[0].volume, 0.25f);
    EXPECT_EQ(doc->instruments[0].tuning.degree_count(), 31u);
  }
  const auto words = f.reload_words();
  // Both Load preset clicks come before this check, but the broken file changes no tuning; the
  // reload belongs to the good one.
  EXPECT_NE(std::find(words.begin(), words.end(), 0x408u), words.end());

  f.ui.frame(f.draw);
  ASSERT_TRUE(f.ui.click("Scale…", f.draw));
  // The rack button only sets the target index, which is what makes the Edit Scale window appear.
  EXPECT_EQ(f.app.edit_scale_target, 0u);
}

}  // namespace
