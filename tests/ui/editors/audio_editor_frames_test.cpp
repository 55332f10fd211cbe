// The audio editor in real headless frames, driven by label: Record and
// Stop, a dragged selection, edits with Undo and Redo, slicing, previews,
// the export rows (Save WAV… through scripted dialogs, read back with
// libsndfile) and the pitch-correction section.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/command_queues.hpp"
#include "platform/file_dialogs_scripted.hpp"
#include "support/imgui_fixture.hpp"
#include "support/temp_dir.hpp"
#include "ui/editors/audio_editor.hpp"
#include "ui/editors/audio_editor_pitch_controls.hpp"
#include "ui/editors/audio_editor_view.hpp"
#include "ui/panels/builtin_fx.hpp"

namespace quorindel::ui::editors {
namespace {

// A half-scale sine starting at 0. The phase is worked out from the index in double rather than
// summed up, so long tones do not drift.
std::vector<float> tone(std::size_t n, float hz = 220.0f, std::uint32_t rate = 48000) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// One editor with all it talks to, drawn through real frames. Tests change the members between
// frames and the next draw passes them on. The editor is declared after the queue, library and
// dialogs it is given pointers to, so it is destroyed before them.
struct Harness {
  testing::ImGuiFixture ui{ImVec2(1600.0f, 1000.0f)};
  audio::AudioCommandQueue::Halves queue = audio::AudioCommandQueue::create();
  audio::SharedSampleLibrary library;
  platform::ScriptedFileDialogs dialogs;
  std::vector<InstrumentEntry> instruments{{7, "Bass"}, {9, "Lead"}};
  std::optional<std::uint64_t> selected;
  AudioEditorUi editor;
  std::vector<AudioEditorOutput> outputs;

  void draw() {
    // A fixed place and size keep pixel positions in the drag and wheel tests the same from run to
    // run.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1500, 980));
    ImGui::Begin("Editor", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    AudioEditorInputs inputs;
    inputs.producer = &queue.producer;
    inputs.library = &library;
    inputs.instruments = instruments;
    inputs.selected_instrument = selected;
    inputs.playlist_start_beat = 8.0f;
    inputs.tempo_bpm = 120.0f;
    inputs.rates.engine = 48000;
    inputs.dialogs = &dialogs;
    // Runs ahead of draw, so samples the recorder took in since the last frame are in the editor
    // before it is drawn.
    editor.step_recording();
    // A click can span several frames and its result may come from any of them, so the outputs are
    // collected instead of keeping the last one.
    outputs.push_back(editor.draw(inputs));
    ImGui::End();
  }
  // The callback holds `this`, so it must not outlive the harness, and the harness must stay where
  // it is.
  testing::ImGuiFixture::Draw fn() {
    return [this] { draw(); };
  }
  // Clicks and returns the last message any frame of the click produced.
  std::optional<std::string> click(std::string_view label) {
    // Dropping the earlier outputs ties the returned message to this click. If the label cannot be
    // clicked the test is marked failed but goes on.
    outputs.clear();
    EXPECT_TRUE(ui.click(label, fn())) << label;
    std::optional<std::string> message;
    for (const AudioEditorOutput& out : outputs) {
      if (out.message) message = out.message;
    }
    return message;
  }
  // Folds the frames since the last click into one output. For optional fields the last frame that
  // set one wins, and later empty frames do not erase it; the flags stay true once any frame
  // raised them.
  AudioEditorOutput merged() const {
    AudioEditorOutput all;
    for (const AudioEditorOutput& out : outputs) {
      if (out.message) all.message = out.message;
      if (out.assign_sample) all.assign_sample = out.assign_sample;
      if (out.place_audio_clip) all.place_audio_clip = out.place_audio_clip;
      all.assets_changed |= out.assets_changed;
      all.library_changed |= out.library_changed;
    }
    return all;
  }
  // Takes the commands out of the queue, so a second call returns only what was sent in between.
  std::vector<audio::AudioCommand> drain() {
    std::vector<audio::AudioCommand> out;
    queue.consumer.drain([&](audio::AudioCommand&& c) { out.push_back(std::move(c)); });
    return out;
  }
  ImRect waveform() { return ui.item("##waveform").rect; }
  std::size_t library_size() { return library.read()->size(); }
};

TEST(AudioEditorFrames, RecordAndStopFromTheToolbar) {
  Harness h;
  h.ui.frames(2, h.fn());
  EXPECT_TRUE(h.ui.has_item("● Record"));
  EXPECT_FALSE(h.ui.has_item("Instrument (post-FX)##record_instrument"));
  EXPECT_EQ(h.click("● Record"), "Recording… play transport or perform");
  EXPECT_TRUE(h.editor.recording);
  h.ui.frame(h.fn());
  EXPECT_TRUE(h.ui.has_item("■ Stop"));
  std::vector<audio::AudioCommand> sent = h.drain();
  // An assertion that ends the test, because the next line indexes the first command.
  ASSERT_EQ(sent.size(), 1u);
  const auto* arm = std::get_if<audio::AudioCommand::SetRecorder>(&sent[0]);
  ASSERT_NE(arm, nullptr);
  EXPECT_EQ(arm->mode, audio::RecorderMode::Master);
  // The tap appends while frames run; every frame moves it over.
  for (int i = 0; i < 480; ++i) audio::try_append(*arm->buffer, 0.25f);
  h.ui.frame(h.fn());
  for (int i = 0; i < 480; ++i) audio::try_append(*arm->buffer, -0.25f);
  // No plain frame is drawn after the second batch, so the click's own frames have to bring it
  // over before the recording closes.
  EXPECT_EQ(h.click("■ Stop"), "Recording stopped — clip loaded");
  h.ui.frame(h.fn());
  EXPECT_TRUE(h.ui.has_item("● Record"));
  // 480 samples moved by a plain frame and 480 picked up around Stop make 960. The first and last
  // values show that the batches kept their order.
  ASSERT_EQ(h.editor.clip.original().size(), 960u);
  EXPECT_EQ(h.editor.clip.original().front(), 0.25f);
  EXPECT_EQ(h.editor.clip.original().back(), -0.25f);
}

TEST(AudioEditorFrames, InstrumentSourceWithoutInstrumentsFailsToStart) {
  Harness h;
  h.instruments.clear();
  h.ui.frames(2, h.fn());
  EXPECT_TRUE(h.ui.click("##record_source", h.fn()));
  h.ui.frames(2, h.fn());
  EXPECT_TRUE(h.ui.has_item("External input"));  // the last entry
  EXPECT_TRUE(h.ui.click("Instrument (post-FX)", h.fn()));
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.editor.record_source, RecordSource::InstrumentPostFx);
  // The instrument chooser appears with this source even though the list is empty; the missing
  // instrument is reported on Record.
  EXPECT_TRUE(h.ui.has_item("##record_instrument"));
  EXPECT_EQ(h.click("● Record"), "Record failed: No instrument selected");
  EXPECT_FALSE(h.editor.recording);
  EXPECT_TRUE(h.ui.has_item("● Record"));
}

TEST(AudioEditorFrames, DraggedSelectionAndEditsWithUndoAndRedo) {
  Harness h;
  h.editor.load_sample(model::Sample::from_mono("take", tone(48000), 48000));
  h.ui.frames(2, h.fn());
  const ImRect r = h.waveform();
  // Right to left: the selection is ordered; 128 samples per pixel at zoom 1.
  h.ui.drag(ImVec2(r.Min.x + 100.0f, r.GetCenter().y), ImVec2(r.Min.x + 40.0f, r.GetCenter().y), h.fn(), 4);
  ASSERT_TRUE(h.editor.selection);
  // Pixel 40 is sample 5120 and pixel 100 is sample 12800, so the trim below leaves 12800 - 5120 =
  // 7680 samples.
  EXPECT_EQ(*h.editor.selection, (SampleRange{40 * 128, 100 * 128}));

  EXPECT_EQ(h.click("Trim sel"), "Trimmed to selection");
  EXPECT_EQ(h.editor.clip.len_samples(), 60u * 128u);
  // Either the new analysis is still due or a frame of the click has already asked for it; which
  // one depends on when the frames ran, so both are accepted.
  EXPECT_TRUE(h.editor.pitch_stale || h.editor.pitch_worker.generation() > 1);
  EXPECT_EQ(h.click("Normalize"), "Normalized");
  EXPECT_EQ(h.editor.clip.edits().size(), 2u);
  EXPECT_EQ(h.click("Undo"), "Undo");
  EXPECT_EQ(h.click("Undo"), "Undo");
  // The first Undo takes back Normalize and the second the trim, which brings the full second
  // back.
  EXPECT_EQ(h.editor.clip.len_samples(), 48000u);
  EXPECT_EQ(h.click("Undo"), std::nullopt);  // nothing left
  EXPECT_EQ(h.click("Redo"), "Redo");
  // One Redo brings back the trim alone; Normalize stays undone.
  EXPECT_EQ(h.editor.clip.len_samples(), 60u * 128u);

  // A fade uses the selection's length, at the clip's end.
  EXPECT_EQ(h.click("Fade Out"), std::nullopt);
  // An eighth of the clip, the length Fade In takes without a selection, would be 7680 / 8 = 960
  // here, so 7680 can only come from the selection.
  ASSERT_EQ(h.editor.clip.edits().back(), dsp::ClipEdit{dsp::ClipEdit::FadeOut{60 * 128}});

  // Destructive: the edit goes into the samples and Undo has nothing.
  EXPECT_TRUE(h.ui.click("Non-destructive", h.fn()));
  EXPECT_FALSE(h.editor.non_destructive);
  EXPECT_EQ(h.click("Reverse"), std::nullopt);
  // The trim and the fade made earlier have left the list as well, not just the reverse.
  EXPECT_TRUE(h.editor.clip.edits().empty());
  EXPECT_EQ(h.click("Undo"), std::nullopt);
}

TEST(AudioEditorFrames, AnEmptySelectionCountsAsNone) {
  Harness h;
  h.editor.load_sample(model::Sample::from_mono("take", tone(8000), 48000));
  h.editor.selection = SampleRange{500, 500};
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.click("Trim sel"), std::nullopt);
  EXPECT_EQ(h.click("Silence sel"), std::nullopt);
  EXPECT_TRUE(h.editor.clip.edits().empty());
  h.click("Fade In");  // an eighth of the clip, not 0 raised to 64
  // 8000 / 8 = 1000 samples.
  ASSERT_EQ(h.editor.clip.edits().back(), dsp::ClipEdit{dsp::ClipEdit::FadeIn{1000}});
}

TEST(AudioEditorFrames, WheelScrollsAndCtrlWheelZooms) {
  Harness h;
  h.editor.load_sample(model::Sample::from_mono("take", tone(48000), 48000));
  h.editor.zoom = 0.25f;  // 32 samples per pixel: a second is wider than the view
  h.ui.frames(2, h.fn());
  const ImRect r = h.waveform();
  // The pointer has to be over the waveform before the wheel turns, and the frame after the move
  // lets the editor see it there.
  h.ui.move_mouse(r.GetCenter());
  h.ui.frame(h.fn());
  h.ui.wheel(-4.0f);  // towards the user: forwards
  h.ui.frame(h.fn());
  // Four notches of half a notch-pixel factor at 32 samples per pixel: 0.5 * 4 * 32 = 64 samples.
  EXPECT_DOUBLE_EQ(h.editor.scroll, 0.5 * 4.0 * 32.0);
  h.ui.key_down(GLFW_KEY_LEFT_CONTROL);
  h.ui.wheel(30.0f);  // a fast wheel zooms in steps of 5 %
  // Control must still be down while this frame is drawn, or the wheel would count as scrolling.
  h.ui.frame(h.fn());
  h.ui.key_up(GLFW_KEY_LEFT_CONTROL);
  // 1.05 to the power of 30 is about 4.32, so the zoom goes from 0.25 to about 1.08. The scroll
  // position below stays at 64, since a wheel turn with Control does not scroll.
  EXPECT_FLOAT_EQ(h.editor.zoom, 0.25f * std::pow(1.05f, 30.0f));
  EXPECT_DOUBLE_EQ(h.editor.scroll, 64.0);
  h.ui.click("Fit", h.fn());
  EXPECT_EQ(h.editor.zoom, 1.0f);
  EXPECT_EQ(h.editor.scroll, 0.0);
  h.ui.click("Zoom +", h.fn());
  EXPECT_FLOAT_EQ(h.editor.zoom, 1.4f);
}

TEST(AudioEditorFrames, SlicesGoToTheLibrary) {
  Harness h;
  std::vector<float> two_hits(48000, 0.0f);
  // Silence with two steady bursts gives the detector clear starts at samples 12000 and 30000.
  for (std::size_t i = 12000; i < 20000; ++i) two_hits[i] = 0.8f;
  for (std::size_t i = 30000; i < 40000; ++i) two_hits[i] = 0.8f;
  h.editor.load_sample(model::Sample::from_mono("hits", two_hits, 48000));
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.click("Export slices → library"), std::nullopt);  // markers {0}: nothing
  EXPECT_EQ(h.library_size(), 0u);
  const std::optional<std::string> found = h.click("Detect transients");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, fmt::format("{} slice markers", h.editor.markers.size()));
  // The exact number is left to the detector. More than two markers means at least two slices, as
  // a slice lies between neighbouring markers: 4 markers would give 3 slices.
  ASSERT_GT(h.editor.markers.size(), 2u);
  EXPECT_EQ(h.click("Export slices → library"),
            fmt::format("Exported {} slices to library", h.editor.markers.size() - 1));
  EXPECT_TRUE(h.merged().library_changed);
  auto lib = h.library.read();
  ASSERT_EQ(lib->size(), h.editor.markers.size() - 1);
  for (std::size_t i = 0; i < lib->size(); ++i) {
    EXPECT_EQ(lib->samples()[i].name, fmt::format("slice_{}", i));
    EXPECT_EQ(lib->samples()[i].sample_rate, 48000u);
  }
}

TEST(AudioEditorFrames, PreviewsAddOneSampleAndReplayIt) {
  Harness h;
  h.ui.frames(2, h.fn());
  h.click("▶ Play");  // empty clip: nothing
  EXPECT_EQ(h.library_size(), 0u);
  EXPECT_TRUE(h.drain().empty());

  h.editor.load_sample(model::Sample::from_mono("take", tone(4800), 48000));
  h.ui.frame(h.fn());
  h.click("▶ Play");
  ASSERT_EQ(h.library_size(), 1u);
  // rfind with position 0 can match only at the start of the text, so a result of 0 means the name
  // begins with the prefix. The other name and message checks use the same form.
  EXPECT_EQ(h.library.read()->samples()[0].name.rfind("_preview_", 0), 0u);
  EXPECT_EQ(h.library.read()->samples()[0].frames(), 4800u);
  h.click("▶ Play");
  h.click("▶ Sel");  // no selection: the whole clip again
  // Three presses on an unchanged clip share one library sample, yet each sends its own Trigger,
  // which the command count below confirms.
  EXPECT_EQ(h.library_size(), 1u);
  std::vector<audio::AudioCommand> sent = h.drain();
  ASSERT_EQ(sent.size(), 3u);
  for (const audio::AudioCommand& c : sent) {
    const auto* t = std::get_if<audio::AudioCommand::Trigger>(&c);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sample, 0u);
    EXPECT_EQ(t->gain, 1.0f);
    EXPECT_EQ(t->rate, 1.0f);
  }
  // A selection (and a selection past the end after a trim) plays that part or the whole.
  h.editor.selection = SampleRange{100, 300};
  h.click("▶ Sel");
  ASSERT_EQ(h.library_size(), 2u);
  // 300 - 100 = 200 frames.
  EXPECT_EQ(h.library.read()->samples()[1].frames(), 200u);
  h.editor.selection = SampleRange{100, 9000};
  h.click("▶ Sel");
  ASSERT_EQ(h.library_size(), 3u);
  // A range ending at 9000 in a clip of 4800 is not cut to 100..4800, which would be 4700 frames;
  // the whole clip is played.
  EXPECT_EQ(h.library.read()->samples()[2].frames(), 4800u);
}

TEST(AudioEditorFrames, ExportRowsMakeSamplesClipsAndFiles) {
  testing::TempDir dir;
  Harness h;
  h.ui.frames(2, h.fn());
  h.click("→ Sample library");  // empty clip: nothing
  EXPECT_EQ(h.library_size(), 0u);

  h.editor.load_sample(model::Sample::from_mono("take", tone(3 * 48000), 48000));
  h.ui.frame(h.fn());
  EXPECT_EQ(h.click("→ Sample library"), "Added sample #0");
  EXPECT_TRUE(h.merged().library_changed);
  EXPECT_EQ(h.library.read()->samples()[0].name.rfind("edit_", 0), 0u);

  // "→ Instrument": the shell's selection first, else record_instrument (the first).
  EXPECT_EQ(h.click("→ Instrument"), "Assigned sample #1 to instrument");
  // 7 is the first instrument in the harness. The sample is number 1 because the library button
  // has already added number 0.
  EXPECT_EQ(h.merged().assign_sample, (std::pair<std::uint64_t, model::SampleId>{7, 1}));
  h.selected = 9;
  h.click("→ Instrument");
  // The selected instrument 9 now wins over the first one, and this click adds sample 2.
  EXPECT_EQ(h.merged().assign_sample, (std::pair<std::uint64_t, model::SampleId>{9, 2}));
  EXPECT_EQ(h.library.read()->samples()[2].name.rfind("inst_rec_", 0), 0u);

  EXPECT_EQ(h.click("→ Playlist clip"), "Added audio clip to playlist");
  // Copied now, because the next click clears the collected outputs.
  const AudioEditorOutput out = h.merged();
  ASSERT_TRUE(out.place_audio_clip);
  EXPECT_EQ(out.place_audio_clip->name, "Audio 3");
  EXPECT_EQ(out.place_audio_clip->sample_id, 3u);
  EXPECT_EQ(out.place_audio_clip->start_beat, 8.0f);
  EXPECT_FLOAT_EQ(out.place_audio_clip->length_beats, 6.0f);  // 3 s at 120 BPM
  EXPECT_TRUE(out.library_changed);

  // Save WAV…: cancelled changes nothing; a path writes mono 16-bit.
  h.dialogs.push_cancel();
  // Scripted answers are used up in order, one per dialog, so the cancel is spent here and the
  // path pushed next goes to the second click.
  EXPECT_EQ(h.click("Save WAV…"), std::nullopt);
  const std::filesystem::path path = dir.path() / "take.wav";
  h.dialogs.push_answer(path);
  EXPECT_EQ(h.click("Save WAV…"), "Saved " + path.string());
  // The cancelled dialog counts as a request too, so the one that was answered is at index 1.
  ASSERT_EQ(h.dialogs.requests().size(), 2u);
  EXPECT_EQ(h.dialogs.requests()[1].filters, (std::vector<platform::FileFilter>{{"WAV", {"wav"}}}));
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.channels, 1);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(info.frames, 3 * 48000);
  std::vector<short> back(static_cast<std::size_t>(info.frames));
  EXPECT_EQ(sf_read_short(file, back.data(), info.frames), info.frames);
  sf_close(file);
  const std::vector<float>& clip = h.editor.clip.rendered();
  for (std::size_t i = 0; i < back.size(); i += 997) {
    // Samples are cut towards zero, not rounded: 0.5 * 32767 = 16383.5 is stored as 16383. Steps
    // of 997 frames check 145 places spread over the file and over the phase of the tone.
    EXPECT_EQ(back[i], static_cast<short>(std::trunc(clip[i] * 32767.0f))) << i;
  }
  // The folder is never created, so opening the file fails and the message must report it.
  h.dialogs.push_answer(dir.path() / "missing" / "x.wav");
  const std::optional<std::string> failed = h.click("Save WAV…");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->rfind("Export failed: ", 0), 0u) << *failed;

  h.click("Clear");
  EXPECT_TRUE(h.editor.clip.original().empty());
  // Clearing leaves the single marker at 0 that an editor without slices has.
  EXPECT_EQ(h.editor.markers, std::vector<std::uint64_t>{0});
}

TEST(AudioEditorFrames, SaveToAssetsWritesIntoTheAssetsFolder) {
  testing::TempDir dir;
  // The button's target is relative to the working folder, so the test makes an assets folder of
  // its own and moves there.
  std::filesystem::create_directories(dir.path() / "assets");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // A failed ASSERT leaves the test early, and the destructor still restores the working folder
  // then. It is declared after `dir`, so the process has left the temporary folder before that is
  // removed.
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{was};
  Harness h;
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.click("Save to assets/"), std::nullopt);  // no audio: nothing
  h.editor.load_sample(model::Sample::from_mono("take", tone(4800), 44100));
  h.ui.frame(h.fn());
  const std::optional<std::string> saved = h.click("Save to assets/");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->rfind("Saved ", 0), 0u) << *saved;
  EXPECT_TRUE(h.merged().assets_changed);
  // Skips the six characters of "Saved ", leaving the path.
  const std::filesystem::path file = saved->substr(6);
  EXPECT_EQ(file.filename().string().rfind("recording_", 0), 0u);
  EXPECT_EQ(file.extension(), ".wav");
  SF_INFO info{};
  // Only the file name is taken from the message and joined to the known assets folder, so opening
  // it proves where the file went, however the message spells the path.
  SNDFILE* wav = sf_open((dir.path() / "assets" / file.filename()).string().c_str(), SFM_READ, &info);
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(info.samplerate, 44100);  // the clip's own rate
  EXPECT_EQ(info.frames, 4800);
  sf_close(wav);
}

TEST(AudioEditorFrames, PitchCurveArrivesFromTheWorkerAndCorrectionApplies) {
  Harness h;
  // 452 Hz lies about 47 cents above A4 (440 Hz), nearly halfway to the next semitone.
  h.editor.load_sample(model::Sample::from_mono("sung", tone(12000, 452.0f), 48000));
  h.ui.frame(h.fn());
  // The flag clears as soon as the analysis has been asked for, not when its curve arrives.
  EXPECT_FALSE(h.editor.pitch_stale);
  // Frames go on while the worker analyses; the curve shows up in one of them.
  for (int i = 0; i < 500 && h.editor.pitch_curve.empty(); ++i) {
    // At most 500 waits of 10 ms, so a worker that never answers fails the test after about 5
    // seconds instead of hanging it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.ui.frame(h.fn());
  }
  ASSERT_FALSE(h.editor.pitch_curve.empty());
  EXPECT_EQ(h.editor.pitch_curve.front().centre_sample, 2048u);  // HQ: 4096 window, 256 hop
  EXPECT_TRUE(h.ui.has_item("Pitch Correction (clip processing)"));
  // The section starts folded, so its button does not exist until the header is clicked.
  EXPECT_FALSE(h.ui.has_item("Apply Pitch Correction (HQ)"));
  h.ui.click("Pitch Correction (clip processing)", h.fn());
  // Ties the section's title to the display name of the Autotune effect, so that renaming one
  // without the other is noticed.
  EXPECT_EQ(std::string(kPitchCorrectionName), panels::effect_kind_display_name(model::EffectKind::Autotune{}));
  // The effect editor's controls change the editor's own settings; unticking
  // the HQ box has no lasting effect (analysis and apply stay high quality).
  h.ui.frame(h.fn());
  // The generation rises with each request to the worker, so comparing it shows whether a changed
  // setting led to a new analysis.
  const std::uint64_t before = h.editor.pitch_worker.generation();
  EXPECT_TRUE(h.ui.click("Chromatic", h.fn()));
  EXPECT_EQ(h.editor.pitch_params.snap_mode, model::AutotuneSnapMode::Chromatic);
  EXPECT_TRUE(h.ui.click("HQ offline (Audio Editor)", h.fn()));
  EXPECT_FALSE(h.editor.pitch_params.offline_hq);
  h.ui.frame(h.fn());
  EXPECT_GT(h.editor.pitch_worker.generation(), before);
  EXPECT_EQ(h.click("Apply Pitch Correction (HQ)"), "Pitch Correction applied (HQ offline)");
  ASSERT_EQ(h.editor.clip.edits().size(), 1u);
  const auto* pc = std::get_if<dsp::ClipEdit::PitchCorrection>(&h.editor.clip.edits()[0]);
  ASSERT_NE(pc, nullptr);
  // The box was unticked above, yet the edit is made in high quality, while the chosen snap mode
  // is carried over unchanged.
  EXPECT_TRUE(pc->params.offline_hq);
  EXPECT_EQ(pc->params.snap_mode, model::AutotuneSnapMode::Chromatic);
  EXPECT_EQ(pc->tuning, model::Tuning{});
  h.ui.frame(h.fn());  // the edit's own new analysis
  // Read after the frame that requests the edit's analysis; read earlier, that request would be
  // counted as well and the check for exactly one more would fail.
  const std::uint64_t generation = h.editor.pitch_worker.generation();
  h.click("Preview overlay");
  h.ui.frame(h.fn());
  EXPECT_FALSE(h.editor.pitch_stale);  // taken up by the next frame's refresh
  EXPECT_EQ(h.editor.pitch_worker.generation(), generation + 1);
}

TEST(AudioEditorFrames, OutdatedPitchCurvesAreDropped) {
  PitchCurveWorker worker;
  // The audio is shared and constant, so the worker can go on reading it without a copy while the
  // test continues.
  auto a = std::make_shared<const std::vector<float>>(tone(48000, 220.0f));
  auto b = std::make_shared<const std::vector<float>>(tone(8192, 440.0f));
  dsp::PitchCorrectionParams params;
  params.offline_hq = true;
  EXPECT_EQ(worker.request(a, 48000, params, {}), 1u);
  // Sent without waiting for the first, so the long analysis of `a` is outdated before its curve
  // is taken.
  EXPECT_EQ(worker.request(b, 48000, params, {}), 2u);
  std::optional<std::vector<dsp::PitchFrame>> curve;
  for (int i = 0; i < 1000 && !curve; ++i) {
    curve = worker.take_result();
    if (!curve) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(curve);
  // `b` gives 4096 / 256 + 1 = 17 frames, while the 48000 samples of `a` would give 172, so the
  // size alone tells whose curve arrived.
  EXPECT_EQ(curve->size(), (8192u - 4096u) / 256u + 1u);  // b's frames, never a's
  // A curve is handed out once, and none for `a` follows it.
  EXPECT_FALSE(worker.take_result());
}

}  // namespace
}  // namespace quorindel::ui::editors
