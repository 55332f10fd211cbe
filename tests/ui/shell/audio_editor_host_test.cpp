// The audio editor's host in the application object's frames: the overlay
// panel draws the editor with the document's values, its output is applied
// after the workspace (the clip placed and selected, the instrument's sample
// set, one reload per frame with the scope of what changed, the status), and
// the recording step runs while the panel is closed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "shell_fixture.hpp"

namespace {

using namespace quorindel;
using quorindel::testing::ShellRig;

// Two instruments in a document, with the application object drawn over real ImGui frames. fn()
// runs app.update() as the frame's draw and keeps its FrameRequest in last. The lambda captures
// this, so the rig has to stay where it was built.
struct HostRig {
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui{ImVec2(1600.0f, 1400.0f)};
  ui::shell::FrameRequest last;

  HostRig() {
    auto doc = rig.document->lock();
    doc->instruments.resize(2);
    doc->instruments[0].id = 3;
    doc->instruments[0].name = "Bass";
    doc->instruments[1].id = 5;
    doc->instruments[1].name = "Lead";
    doc->instruments[1].tuning = model::Tuning{model::Tuning::EqualDivisions{19, 0}};
    // An index, not an id: 1 is the instrument with id 5, and no instrument here has id 1.
    doc->selected_instrument = 1;
    doc->bpm = 90.0f;
    doc->playlist.start_beat = 4.0f;
    app.show_audio_editor = true;
    app.show_instrument_rack = false;
  }
  quorindel::testing::ImGuiFixture::Draw fn() {
    return [this] { last = app.update({}); };
  }
  // Takes the waiting transport commands and keeps the scope bits of the reloads, in order.
  // Reading consumes them, so each call reports just what was sent since the previous read.
  std::vector<std::uint8_t> reload_scopes() {
    std::vector<std::uint8_t> out;
    for (const audio::TransportCommand& c : rig.transport_commands()) {
      if (c.is_reload()) out.push_back(c.reload_scope().bits);
    }
    return out;
  }
};

TEST(AudioEditorHost, OutputsReachTheDocumentWithOneReloadPerFrame) {
  HostRig h;
  h.app.audio_editor.load_sample(model::Sample::from_mono("take", std::vector<float>(3 * 48000, 0.1f), 48000));
  h.ui.frames(3, h.fn());
  ASSERT_TRUE(h.ui.has_item("→ Playlist clip", "ws_audio_editor"));
  // Discards what the first frames sent, so the check after the click sees that click's commands
  // alone.
  h.rig.transport_commands();

  EXPECT_TRUE(h.ui.click("→ Playlist clip", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_EQ(h.rig.status(), "Added audio clip to playlist");
  {
    auto doc = h.rig.document->lock();
    ASSERT_EQ(doc->playlist.audio_clips.size(), 1u);
    const model::AudioPlaylistClip& clip = doc->playlist.audio_clips[0];
    EXPECT_EQ(clip.start_beat, 4.0f);
    EXPECT_FLOAT_EQ(clip.length_beats, 4.5f);  // 3 s at 90 BPM
    EXPECT_EQ(clip.sample_id, 0u);
  }
  EXPECT_EQ(h.app.selected_audio_clip, 0u);
  EXPECT_EQ(h.reload_scopes(), std::vector<std::uint8_t>{0x02});
  // The take was stored once, under id 0; the next output stores its own sample under id 1.
  EXPECT_EQ(h.app.sample_library->read()->size(), 1u);

  // "→ Instrument" goes to the document's selected instrument.
  EXPECT_TRUE(h.ui.click("→ Instrument", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_EQ(h.rig.status(), "Assigned sample #1 to instrument");
  EXPECT_EQ(h.rig.document->lock()->instruments[1].sample_id, 1u);
  EXPECT_FALSE(h.rig.document->lock()->instruments[0].sample_id.has_value());
  // One command carrying two bits, 0x02 | 0x04, not two commands: changes made in the same frame
  // are merged into a single reload.
  EXPECT_EQ(h.reload_scopes(), std::vector<std::uint8_t>{0x06});

  // The pitch section's target is the selected instrument's tuning.
  EXPECT_TRUE(h.ui.click("Pitch Correction (clip processing)", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_TRUE(h.ui.click("Apply Pitch Correction (HQ)", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  // get_if gives null when the first edit is of another kind, hence the assertion before pc is
  // read.
  const auto* pc = std::get_if<dsp::ClipEdit::PitchCorrection>(&h.app.audio_editor.clip.edits().at(0));
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->tuning, (model::Tuning{model::Tuning::EqualDivisions{19, 0}}));
}

TEST(AudioEditorHost, SavingIntoTheAssetsFolderRescansTheBrowser) {
  HostRig h;
  std::filesystem::create_directories(h.rig.dir.path() / "assets");
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(h.rig.dir.path());
  // Puts the working directory back on any way out, a failed assertion included. The save goes to
  // assets/ under the current directory, and back is declared after h, so the process leaves the
  // temporary folder before the rig is destroyed.
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{was};
  int rescans = 0;
  h.app.rescan_asset_browser = [&] { ++rescans; };
  h.app.audio_editor.load_sample(model::Sample::from_mono("take", std::vector<float>(480, 0.1f), 48000));
  h.ui.frames(3, h.fn());
  EXPECT_TRUE(h.ui.click("Save to assets/", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_EQ(rescans, 1);
  EXPECT_EQ(h.rig.status().rfind("Saved ", 0), 0u) << h.rig.status();
  EXPECT_TRUE(h.reload_scopes().empty());  // nothing reached the library
}

TEST(AudioEditorHost, RecordingGoesOnWhileThePanelIsClosed) {
  HostRig h;
  h.ui.frames(3, h.fn());
  EXPECT_TRUE(h.ui.click("● Record", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_EQ(h.rig.status(), "Recording… play transport or perform");
  audio::SharedRecordBuffer tap;
  // The test stands in for the audio thread: it takes the commands off the queue and keeps the
  // buffer that Record handed over, to append samples to it below.
  h.rig.audio_queue.consumer.drain([&](audio::AudioCommand&& c) {
    if (auto* r = std::get_if<audio::AudioCommand::SetRecorder>(&c)) tap = r->buffer;
  });
  ASSERT_NE(tap, nullptr);

  h.app.show_audio_editor = false;
  for (int frame = 0; frame < 5; ++frame) {
    // 800 samples a frame over 5 frames make the 4000 expected in the take; each update must move
    // them out of tap, which ends empty.
    for (int i = 0; i < 800; ++i) audio::try_append(*tap, 0.5f);
    h.ui.frame(h.fn());
    EXPECT_EQ(h.last.max_wait, std::chrono::milliseconds{16});  // repaints while recording
  }
  EXPECT_EQ(h.app.audio_editor.take.samples.size(), 4000u);
  EXPECT_TRUE(tap->lock()->empty());

  h.app.show_audio_editor = true;
  h.ui.frames(3, h.fn());
  EXPECT_TRUE(h.ui.click("■ Stop", h.fn(), ImGuiMouseButton_Left, "ws_audio_editor"));
  EXPECT_EQ(h.rig.status(), "Recording stopped — clip loaded");
  EXPECT_EQ(h.app.audio_editor.clip.original().size(), 4000u);
  EXPECT_EQ(h.app.audio_editor.clip.sample_rate(), h.app.stream_sample_rate);
}

}  // namespace
