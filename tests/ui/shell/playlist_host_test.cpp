// The arrangement's host: the output applied to the document (indices
// checked, frozen clips renumbered, markers), dropped WAV files turned into
// clips, and the panel inside the real per-frame update: desktop drops over
// the canvas, the automation section, the Delete key and the reloads.

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <vector>

#include "dsp/clip_export.hpp"
#include "shell_fixture.hpp"
#include "ui/shell/playlist_host.hpp"

namespace {

using namespace quorindel;
using audio::TransportCommand;
using editors_out = ui::editors::PlaylistDrawOutput;
using quorindel::testing::ImGuiFixture;
using quorindel::testing::ShellRig;
using ui::editors::PlaylistView;

// A mono 16-bit WAV of `frames` frames at 48000 Hz.
std::filesystem::path write_wav(const quorindel::testing::TempDir& dir, std::string_view name, std::size_t frames) {
  // The level does not matter; the tests use only the length. At 48000 Hz and 120 BPM, 24000
  // frames make one beat.
  const std::vector<float> samples(frames, 0.25f);
  auto bytes = dsp::encode_wav_mono16(samples, 48000);
  // An ASSERT cannot be used here, because it returns without a value and this function returns a
  // path.
  EXPECT_TRUE(bytes.ok());
  return dir.write(name, bytes.value());
}

// The values make index mistakes visible. The frozen clip is the last one, so removing an earlier
// clip must shift its index, and the pattern with id 7 sits at index 1, so an id taken for an
// index fails.
model::SequencerState four_audio_clips() {
  model::SequencerState doc;
  doc.playlist.time_sig_markers = {{0.0, {4, 4}}, {4.0, {3, 4}}};
  for (const char* name : {"a", "b", "c", "d"}) {
    model::AudioPlaylistClip clip;
    clip.name = name;
    doc.playlist.audio_clips.push_back(clip);
  }
  doc.playlist.clips.resize(2);
  model::Instrument frozen;
  frozen.frozen_audio_clip = 3;
  doc.instruments.push_back(frozen);
  model::Pattern pattern;
  pattern.id = 7;
  doc.patterns = {model::Pattern{}, pattern};
  return doc;
}

// [Edits] -------------------------------------------------------------------------

TEST(PlaylistHostEdits, EachRequestChecksItsIndexAndSaysWhetherToReload) {
  // One request and the state expected after it. The names and beats are compared in full, so a
  // wrong item removed is caught as well as a wrong count.
  struct Case {
    const char* name;
    editors_out out;
    bool reload;
    std::vector<std::string> audio_names;
    std::size_t pattern_clips;
    std::vector<double> marker_beats;
  };
  // Starts from an empty output, so a case carries only the requests it sets.
  const auto with = [](auto set) {
    editors_out out;
    set(out);
    return out;
  };
  const std::vector<std::string> all{"a", "b", "c", "d"};
  // An index past the end leaves the lists alone, but the reload answer differs by request: none
  // for the audio clip, one for the pattern clip and the repeat switch. The marker at beat 0
  // survives both a delete and a clear. A marker placed at 4.0000005 counts as beat 4 and adds no
  // second one, while beat 2 is inserted in order.
  const std::vector<Case> cases{
      {"audio clip 2 of 4", with([](editors_out& o) { o.delete_audio_clip = 1; o.changed = true; }), true,
       {"a", "c", "d"}, 2, {0.0, 4.0}},
      {"audio clip past the end", with([](editors_out& o) { o.delete_audio_clip = 9; }), false, all, 2, {0.0, 4.0}},
      {"pattern clip past the end", with([](editors_out& o) { o.delete_clip = 5; }), true, all, 2, {0.0, 4.0}},
      {"pattern clip 0", with([](editors_out& o) { o.delete_clip = 0; }), true, all, 1, {0.0, 4.0}},
      {"marker at beat 0", with([](editors_out& o) { o.delete_marker = 0; }), false, all, 2, {0.0, 4.0}},
      {"marker at beat 4", with([](editors_out& o) { o.delete_marker = 1; }), true, all, 2, {0.0}},
      {"place next to beat 4", with([](editors_out& o) { o.place_marker = model::TimeSigMarker{4.0000005, {7, 8}}; }),
       true, all, 2, {0.0, 4.0}},
      {"place at beat 2", with([](editors_out& o) { o.place_marker = model::TimeSigMarker{2.0, {7, 8}}; }), true, all,
       2, {0.0, 2.0, 4.0}},
      {"clear markers", with([](editors_out& o) { o.clear_markers = true; }), true, all, 2, {0.0}},
      {"repeat past the end", with([](editors_out& o) { o.toggle_audio_repeat = 4; }), true, all, 2, {0.0, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one removal cannot shift the indices of the next.
    model::SequencerState doc = four_audio_clips();
    PlaylistView view;
    view.selected_audio_clip = 1;
    // Past the two pattern clips on purpose: a selection that is already out of range must survive
    // requests that do not concern pattern clips.
    view.selected_clip = 5;
    view.selected_marker = 1;
    const auto result = ui::shell::apply_playlist_edits(doc, view, c.out);
    EXPECT_EQ(result.reload, c.reload);
    std::vector<std::string> names;
    for (const auto& clip : doc.playlist.audio_clips) names.push_back(clip.name);
    EXPECT_EQ(names, c.audio_names);
    EXPECT_EQ(doc.playlist.clips.size(), c.pattern_clips);
    std::vector<double> beats;
    for (const auto& marker : doc.playlist.time_sig_markers) beats.push_back(marker.beat);
    // Exact comparison also shows that the near miss at 4.0000005 kept the old beat, 4.0.
    EXPECT_EQ(beats, c.marker_beats);
    // Removed items leave no selection behind; a pattern-clip request always clears it.
    EXPECT_EQ(view.selected_audio_clip.has_value(), names.size() == 4);
    EXPECT_EQ(view.selected_clip.has_value(), !c.out.delete_clip.has_value());
  }
}

TEST(PlaylistHostEdits, RemovedAudioClipRenumbersFrozenClipsAndMarkersKeepTheirSignatures) {
  model::SequencerState doc = four_audio_clips();
  PlaylistView view;
  editors_out out;
  // Three requests in one output: all of them must take effect in a single call.
  out.delete_audio_clip = 1;
  out.open_pattern = 7;
  out.place_marker = model::TimeSigMarker{4.0000005, {7, 8}};
  const auto result = ui::shell::apply_playlist_edits(doc, view, out);
  EXPECT_EQ(doc.instruments[0].frozen_audio_clip, 2u);  // "d" moved down one
  // The marker already at beat 4 takes the new signature, 3/4 becoming 7/8, instead of gaining a
  // neighbour.
  EXPECT_EQ(doc.playlist.time_sig_markers[1].signature, (model::TimeSignature{7, 8}));
  // The request names the pattern by id, 7, and the result gives its index, 1.
  EXPECT_EQ(result.open_pattern, 1u);
  out = {};
  out.open_pattern = 99;
  // An id that no pattern has gives no index, so the caller has nothing to open.
  EXPECT_FALSE(ui::shell::apply_playlist_edits(doc, view, out).open_pattern);
}

// One call removes one item, trying the marker, then the audio clip, then the pattern clip.
// Swapping that order would delete a clip while the user has a marker selected.
TEST(PlaylistHostEdits, DeleteKeyRemovesTheMarkerFirstButNeverTheStartMarker) {
  model::SequencerState doc = four_audio_clips();
  PlaylistView view;
  view.selected_marker = 1;
  view.selected_audio_clip = 0;
  view.selected_clip = 0;
  ASSERT_TRUE(ui::shell::delete_playlist_selection(doc, view));
  EXPECT_EQ(doc.playlist.time_sig_markers.size(), 1u);
  EXPECT_EQ(doc.playlist.audio_clips.size(), 4u);
  EXPECT_FALSE(view.selected_marker);
  // The start marker selected: the audio clip goes instead.
  view.selected_marker = 0;
  ASSERT_TRUE(ui::shell::delete_playlist_selection(doc, view));
  EXPECT_EQ(doc.playlist.time_sig_markers.size(), 1u);
  EXPECT_EQ(doc.playlist.audio_clips.front().name, "b");
  // The key renumbers frozen clips just as a delete request does: "d" moves from 3 to 2.
  EXPECT_EQ(doc.instruments[0].frozen_audio_clip, 2u);
  ASSERT_TRUE(ui::shell::delete_playlist_selection(doc, view));
  EXPECT_EQ(doc.playlist.clips.size(), 1u);
  // The earlier removals cleared their selections, and the start marker does not count, so nothing
  // is left to delete.
  EXPECT_FALSE(ui::shell::delete_playlist_selection(doc, view));
}

// The cache trusts the revision alone. Code that changes patterns must raise pattern_revision, or
// the arrangement goes on showing the old list.
TEST(PlaylistHostEdits, PatternListIsCopiedOnlyWhenTheRevisionMoves) {
  model::SequencerState doc = four_audio_clips();
  ui::shell::PatternListCache cache;
  const auto first = cache.refresh(doc);
  EXPECT_EQ(first->size(), 2u);
  // Compares the pointers, not the contents: an unchanged revision must hand back the same copy.
  EXPECT_EQ(cache.refresh(doc), first);
  doc.patterns.pop_back();
  EXPECT_EQ(cache.refresh(doc)->size(), 2u);  // same revision: the copy stays
  ++doc.pattern_revision;
  EXPECT_EQ(cache.refresh(doc)->size(), 1u);
}

// [Dropped samples] ---------------------------------------------------------------

TEST(PlaylistHostDrops, ThreeFilesLieEndToEndFromTheDropBeat) {
  quorindel::testing::TempDir dir;
  const std::vector<std::string> paths{write_wav(dir, "one.wav", 48000).string(),     // 2 beats at 120
                                       write_wav(dir, "two.wav", 24000).string(),     // 1 beat
                                       write_wav(dir, "three.wav", 4800).string()};   // 0.2 -> 0.25 beat
  model::SequencerState doc;
  audio::SharedSampleLibrary library;
  // Takes index 0, so the dropped samples get ids 1 to 3 and an id counted from the start of the
  // drop would fail.
  library.add(model::Sample::from_mono("existing", {0.0f}, 48000));
  PlaylistView view;
  // Tracks count from 0 here and from 1 in the status text, so track 2 is reported as track 3.
  const ui::editors::PlaylistAudioDrop drop{paths, 2, 8.0f};
  const auto result =
      ui::shell::place_dropped_samples(doc, library, view, drop, ui::shell::read_dropped_files(paths));
  EXPECT_EQ(result.added, 3u);
  EXPECT_TRUE(result.reload);
  EXPECT_EQ(result.status, "Dropped 3 clip(s) on track 3 @ beat 8.00");
  ASSERT_EQ(doc.playlist.audio_clips.size(), 3u);
  // Each clip starts where the one before ends: 8 + 2 = 10, then 10 + 1 = 11.
  const std::vector<float> starts{8.0f, 10.0f, 11.0f};
  // 4800 frames last 0.1 s, or 0.2 beat at 120 BPM, which is lengthened to a quarter of a beat.
  const std::vector<float> lengths{2.0f, 1.0f, 0.25f};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& clip = doc.playlist.audio_clips[i];
    EXPECT_EQ(clip.sample_id, i + 1);
    EXPECT_EQ(clip.track_index, 2u);
    EXPECT_FLOAT_EQ(clip.start_beat, starts[i]);
    EXPECT_FLOAT_EQ(clip.length_beats, lengths[i]);
    EXPECT_FLOAT_EQ(clip.volume, 1.0f);
  }
  EXPECT_EQ(doc.playlist.audio_clips[1].name, "two");
  // The last clip added ends up selected.
  EXPECT_EQ(view.selected_audio_clip, 2u);
  EXPECT_EQ(library.read()->size(), 4u);
}

TEST(PlaylistHostDrops, MissingAndBrokenFilesKeepTheLastMessageAndAddNothing) {
  quorindel::testing::TempDir dir;
  // Just the first four bytes of a WAV header: the file is found but cannot be decoded, which
  // takes a different error path from a missing one.
  const auto broken = dir.write("broken.wav", "RIFF");
  const std::vector<std::string> paths{"/nowhere/a.wav", broken.string(), "/nowhere/b.wav"};
  const auto files = ui::shell::read_dropped_files(paths);
  // Failed files keep their place in the results, so an entry still matches its path by index.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].error, "File not found: /nowhere/a.wav");
  // Searching backwards from position 0 tests for a prefix, which leaves the decoder's own wording
  // after it open.
  EXPECT_EQ(files[1].error.rfind("Failed to load " + broken.string() + ": ", 0), 0u) << files[1].error;
  model::SequencerState doc;
  audio::SharedSampleLibrary library;
  PlaylistView view;
  const auto result = ui::shell::place_dropped_samples(doc, library, view, {paths, 0, 0.0f}, files);
  EXPECT_EQ(result.added, 0u);
  EXPECT_FALSE(result.reload);
  // Three files fail and one line is shown: the last failure wins.
  EXPECT_EQ(result.status, "File not found: /nowhere/b.wav");
  EXPECT_TRUE(doc.playlist.audio_clips.empty());
  EXPECT_FALSE(view.selected_audio_clip);
}

// [Panel in the frame] ------------------------------------------------------------

struct PanelRig {
  // Must come before app, which refers to an object this rig makes.
  ShellRig rig;
  ui::shell::ZozedeRoredo& app = rig.make_app();
  ImGuiFixture ui;
  ui::shell::FrameInput input;
  // Dropped paths are cleared after one update, so a drop is delivered once even when a test draws
  // more frames.
  ImGuiFixture::Draw draw = [this] {
    app.update(input);
    input.dropped_paths.clear();
  };

  PanelRig() {
    app.show_instrument_rack = false;  // the arrangement alone in the workspace
    ui.frames(3, draw);
    // Removes the start-up commands, so a test can compare the queue exactly with what its own
    // action sent.
    rig.transport_commands();
  }
};

TEST(PlaylistHostPanel, WavFilesDroppedFromTheDesktopOverTheCanvasBecomeClips) {
  PanelRig p;
  const auto kick = write_wav(p.rig.dir, "kick.wav", 24000);
  const auto snare = write_wav(p.rig.dir, "snare.wav", 24000);
  const ImRect canvas = p.ui.item("playlist_canvas").rect;
  const float lane_height = 46.0f;  // compact: the window is under 1400 px wide
  // A beat is 40 px wide, so the mouse is at beat 4.1, which snaps to 4; one and a half lanes down
  // is the middle of the second lane, index 1.
  p.ui.move_mouse(ImVec2(canvas.Min.x + 4.1f * 40.0f, canvas.Min.y + lane_height * 1.5f));
  // The drop goes to whatever is under the mouse, so the canvas has to be hovered before the paths
  // arrive.
  p.ui.frame(p.draw);
  // The text file between the two samples is skipped and leaves no gap: snare starts at beat 5,
  // where the one-beat kick ends.
  p.input.dropped_paths = {kick, p.rig.dir.write("notes.txt", "x"), snare};
  p.ui.frame(p.draw);
  {
    auto doc = p.rig.document->lock();
    ASSERT_EQ(doc->playlist.audio_clips.size(), 2u);
    EXPECT_EQ(doc->playlist.audio_clips[0].name, "kick");
    EXPECT_EQ(doc->playlist.audio_clips[0].track_index, 1u);
    EXPECT_FLOAT_EQ(doc->playlist.audio_clips[0].start_beat, 4.0f);
    EXPECT_FLOAT_EQ(doc->playlist.audio_clips[1].start_beat, 5.0f);
  }
  EXPECT_EQ(p.rig.status(), "Dropped 2 clip(s) on track 2 @ beat 4.00");
  EXPECT_EQ(p.app.selected_audio_clip, 1u);
  // Two clips from one drop share a single reload.
  EXPECT_EQ(p.rig.transport_commands(), std::vector<TransportCommand>{TransportCommand::reload(audio::ReloadScope::kPlaylist)});

  // A drop away from the canvas is not the arrangement's.
  p.ui.move_mouse(ImVec2(5.0f, 5.0f));
  p.ui.frame(p.draw);
  p.input.dropped_paths = {kick};
  p.ui.frame(p.draw);
  EXPECT_EQ(p.rig.document->lock()->playlist.audio_clips.size(), 2u);
}

TEST(PlaylistHostPanel, AutomationSectionBelowTheArrangementAddsLanesAndReloads) {
  PanelRig p;
  // The section lies below the arrangement: scroll the panel with the wheel over the toolbar.
  p.ui.move_mouse(p.ui.item("Fit").center());
  // Each wheel step is followed by a frame so that the scroll is applied. More steps than needed
  // do no harm, since ImGui stops at the end of the panel.
  for (int i = 0; i < 10; ++i) {
    p.ui.wheel(-5.0f);
    p.ui.frame(p.draw);
  }
  ASSERT_TRUE(p.ui.click("+ Master", p.draw));
  // A second click adds another lane of the same name; the first does not block it.
  ASSERT_TRUE(p.ui.click("+ Master", p.draw));
  {
    auto doc = p.rig.document->lock();
    ASSERT_EQ(doc->playlist.automation.lanes.size(), 2u);
    EXPECT_EQ(doc->playlist.automation.lanes[1].name, "Master");
  }
  EXPECT_TRUE(p.ui.has_item("\xE2\x9C\x95"));  // each lane's remove button
  // Two changes inside 100 ms: the first reload at once, the second when due.
  const auto commands = p.rig.transport_commands();
  // Only the first command is checked. This rig keeps the coalescer's own clock, so whether the
  // second reload is already out depends on how fast the frames ran.
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.front(), TransportCommand::reload(audio::ReloadScope::kPlaylist));
}

TEST(PlaylistHostPanel, DeleteKeyRemovesTheSelectedMarkerAndReloadsOnce) {
  PanelRig p;
  {
    auto doc = p.rig.document->lock();
    doc->playlist.time_sig_markers = {{0.0, {4, 4}}, {8.0, {7, 8}}};
    doc->playlist.audio_clips.resize(1);
  }
  p.app.playlist_view.selected_marker = 1;
  // An audio clip is selected as well, so the test fails if the key removes both or picks the
  // clip.
  p.app.selected_audio_clip = 0;
  p.ui.press_key(GLFW_KEY_DELETE, p.draw);
  {
    auto doc = p.rig.document->lock();
    EXPECT_EQ(doc->playlist.time_sig_markers.size(), 1u);
    EXPECT_EQ(doc->playlist.audio_clips.size(), 1u);
  }
  EXPECT_EQ(p.rig.transport_commands(), std::vector<TransportCommand>{TransportCommand::reload(audio::ReloadScope::kPlaylist)});
  // The key press is recorded as one undo step.
  EXPECT_EQ(p.app.undo_stack.undo_size(), 1u);
}

}  // namespace
