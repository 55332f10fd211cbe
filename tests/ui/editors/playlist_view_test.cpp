// The arrangement view in real headless frames, driven by label.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/imgui_fixture.hpp"
#include "ui/editors/playlist_canvas.hpp"
#include "ui/editors/playlist_view.hpp"

namespace quorindel::ui::editors {
namespace {

// Drives the arrangement view and its waveform thumbnails through headless ImGui frames and checks
// the state and geometry that come out. The harness owns the playlist, patterns and view. Each
// drawn frame builds fresh inputs from them and stores the output, and the tests inject clicks,
// keys or drops between frames. Canvas positions come from the item recorded by an earlier frame,
// so tests draw twice before they aim at anything. The thumbnail tests bypass the harness and
// compare the vertices added to a draw list.
struct Harness {
  testing::ImGuiFixture ui{ImVec2(3000.0f, 900.0f)};
  PlaylistView view;
  model::Playlist playlist;
  std::vector<model::Pattern> patterns;
  std::vector<model::Sample> samples;
  std::vector<std::string> desktop_drop;
  widgets::SampleDragRegistry drags;
  PlaylistDrawOutput last;
  std::vector<PlaylistDrawOutput> outputs;
  std::optional<std::uint64_t> placeable;

  Harness() {
    playlist.time_sig_markers = {{0.0, {4, 4}}};
    model::Pattern pattern;
    pattern.id = 1;
    pattern.name = "Verse";
    pattern.bars.resize(1);
    patterns.push_back(pattern);
  }

  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(2900, 700));
    ImGui::Begin("Arrangement", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize);
    PlaylistDrawInputs inputs{playlist,       PlaylistPatterns{patterns, 1}, 0.0, 4, placeable, samples, 120.0f,
                              &drags,         desktop_drop,                  ImVec2(0, 0)};
    last = view.draw(inputs);
    // A click spans several frames and its result may appear in just one of them, so each output
    // is kept; `last` alone could already be overwritten.
    outputs.push_back(last);
    ImGui::End();
    // A desktop drop lasts one frame, so clearing it here stops the next frame from importing the
    // same files again.
    desktop_drop.clear();
  }
  // The returned callable captures `this`, so the harness must stay in place for as long as it is
  // used.
  testing::ImGuiFixture::Draw fn() {
    return [this] { draw(); };
  }
  ImRect canvas() { return ui.item("playlist_canvas").rect; }
  // Maps a beat and lane to screen pixels: 40 px per beat at zoom 1, rows 52 px apart, aiming 30
  // px below the row's top. Beat 10 at zoom 1 without scroll lies 400 px right of the canvas edge.
  // Vertical scroll is not subtracted, so this holds only while `scroll_y` is 0.
  ImVec2 at(double beat, std::size_t lane) {
    const ImRect r = canvas();
    return ImVec2(r.Min.x + static_cast<float>(beat) * 40.0f * view.zoom - view.scroll_x,
                  r.Min.y + 52.0f * static_cast<float>(lane) + 30.0f);
  }
  bool any(auto predicate) {
    for (const auto& out : outputs) {
      if (predicate(out)) return true;
    }
    return false;
  }
};

TEST(PlaylistViewFrames, ArmThenClickPlacesAMarker) {
  Harness h;
  h.ui.frames(2, h.fn());
  h.view.meter_text = "7/8";
  ASSERT_TRUE(h.ui.click("Arm", h.fn()));
  ASSERT_TRUE(h.view.armed_marker_signature);
  EXPECT_TRUE(h.ui.has_item("Cancel"));
  h.outputs.clear();
  // Beat 5.3 is off the grid; the marker is expected on the quarter-beat line at 5.25.
  h.ui.click_at(h.at(5.3, 1), h.fn());
  ASSERT_TRUE(h.any([](const PlaylistDrawOutput& o) { return o.place_marker.has_value(); }));
  for (const auto& o : h.outputs) {
    if (o.place_marker) {
      EXPECT_DOUBLE_EQ(o.place_marker->beat, 5.25);
      EXPECT_EQ(o.place_marker->signature, (model::TimeSignature{7, 8}));
    }
  }
  // Arming covers one placement, so the click that places the marker also disarms.
  EXPECT_FALSE(h.view.armed_marker_signature);
}

TEST(PlaylistViewFrames, ArmWithABadMeterShowsTheParserText) {
  Harness h;
  h.ui.frames(2, h.fn());
  h.view.meter_text = "4/0";
  h.ui.click("Arm", h.fn());
  EXPECT_FALSE(h.view.armed_marker_signature);
  EXPECT_EQ(h.view.meter_error, "Numerator and denominator must be greater than zero");
}

TEST(PlaylistViewFrames, DragsClipBodyAndRightEdge) {
  Harness h;
  h.playlist.clips = {{1, 0, 2.0f, 4.0f, false}};
  h.ui.frames(2, h.fn());
  // Each input change gets its own frame: the view must see the pointer hover before the press,
  // and movement while the button is held before the release. The halfway stop makes the drag more
  // than a single jump.
  auto drag = [&](ImVec2 from, ImVec2 to) {
    h.ui.move_mouse(from);
    h.ui.frame(h.fn());
    h.ui.mouse_down();
    h.ui.frame(h.fn());
    h.ui.move_mouse(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    h.ui.frame(h.fn());
    h.ui.move_mouse(to);
    h.ui.frame(h.fn());
    h.ui.mouse_up();
    h.ui.frame(h.fn());
  };
  // The clip covers beats 2 to 6 and is grabbed 2 beats in. Released at 7.1, its start would be
  // 5.1, which snaps to 5.
  drag(h.at(4.0, 0), h.at(7.1, 2));
  EXPECT_FLOAT_EQ(h.playlist.clips[0].start_beat, 5.0f);
  EXPECT_EQ(h.playlist.clips[0].track_index, 2u);
  EXPECT_EQ(h.view.selected_clip, 0u);
  // The right edge (4 px inside the end at beat 9) to beat 11.
  ImVec2 edge = h.at(9.0, 2);
  edge.x -= 4;
  // The end moves from beat 9 to 11 while the start stays at 5, so the length becomes 6.
  drag(edge, h.at(11.0, 2));
  EXPECT_FLOAT_EQ(h.playlist.clips[0].length_beats, 6.0f);
  EXPECT_FLOAT_EQ(h.playlist.clips[0].start_beat, 5.0f);
}

TEST(PlaylistViewFrames, CtrlWheelZoomsAtThePointer) {
  Harness h;
  h.ui.frames(2, h.fn());
  const ImVec2 pointer = h.at(10.0, 1);
  h.ui.move_mouse(pointer);
  h.ui.frame(h.fn());
  h.ui.key_down(GLFW_KEY_LEFT_CONTROL);
  h.ui.wheel(1.0f);
  h.ui.frame(h.fn());
  h.ui.key_up(GLFW_KEY_LEFT_CONTROL);
  h.ui.frame(h.fn());
  // One wheel notch multiplies the zoom by 1.12. The pointer is 400 px into the canvas and a beat
  // is now 44.8 px wide, so `scroll_x` must become about 48 to keep beat 10 under it: (48 + 400) /
  // 44.8 = 10.
  EXPECT_FLOAT_EQ(h.view.zoom, 1.12f);
  const float beat = (h.view.scroll_x + pointer.x - h.canvas().Min.x) / (40.0f * h.view.zoom);
  EXPECT_NEAR(beat, 10.0f, 1e-3);
}

TEST(PlaylistViewFrames, DesktopWavDropsBecomeAnAudioDrop) {
  Harness h;
  h.ui.frames(2, h.fn());
  h.ui.move_mouse(h.at(8.1, 2));
  // The pointer needs a frame at its new place first, because the drop takes its lane and beat
  // from there.
  h.ui.frame(h.fn());
  h.desktop_drop = {"/tmp/a.WAV", "/tmp/notes.txt", "/tmp/b.wav"};
  h.ui.frame(h.fn());
  ASSERT_TRUE(h.last.audio_drop);
  // The extension matches in either case, other files are filtered out and the order is kept.
  EXPECT_EQ(h.last.audio_drop->paths, (std::vector<std::string>{"/tmp/a.WAV", "/tmp/b.wav"}));
  EXPECT_EQ(h.last.audio_drop->lane, 2u);
  EXPECT_FLOAT_EQ(h.last.audio_drop->beat, 8.0f);
  EXPECT_TRUE(h.last.changed);
  // Only non-WAV files: nothing.
  h.desktop_drop = {"/tmp/notes.txt"};
  h.ui.frame(h.fn());
  EXPECT_FALSE(h.last.audio_drop);
}

TEST(PlaylistViewFrames, LanesStopAt128AndOverflowShowsTheLabel) {
  Harness h;
  h.playlist.lane_count = 126;
  h.ui.frames(2, h.fn());
  // 126 + 4 would give 130, so the button has to stop at the limit.
  ASSERT_TRUE(h.ui.click("+4", h.fn()));
  EXPECT_EQ(h.playlist.lane_count, 128u);
  h.ui.click("+ Lane", h.fn());  // disabled at 128
  EXPECT_EQ(h.playlist.lane_count, 128u);
  EXPECT_EQ(h.playlist.lane_time_sigs.size(), 128u);
  // A clip on lane 130 is drawn and reached on lane 128 (index 127).
  h.playlist.clips = {{1, 130, 1.0f, 2.0f, false}};
  // Far beyond the content on purpose: the following frames pull it back to the largest valid
  // scroll, and the row position below is computed from that corrected value.
  h.view.scroll_y = 1e9f;
  h.ui.frames(2, h.fn());
  const ImRect r = h.canvas();
  const float row_top = r.Min.y - h.view.scroll_y + 127.0f * 52.0f;
  h.outputs.clear();
  // Beat 2 is the middle of the clip, which runs from beat 1 to 3.
  h.ui.click_at(ImVec2(r.Min.x + 2.0f * 40.0f, row_top + 30.0f), h.fn());
  EXPECT_TRUE(h.any([](const PlaylistDrawOutput& o) { return o.open_pattern == 1u; }));
}

TEST(PlaylistViewFrames, LaneMeterTextIsKeptUntilApplied) {
  Harness h;
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.view.lane_meter_text, "4/4");
  h.ui.click("##lane_meter_text", h.fn());
  h.ui.press_key(GLFW_KEY_BACKSPACE, h.fn());
  h.ui.press_key(GLFW_KEY_BACKSPACE, h.fn());
  h.ui.press_key(GLFW_KEY_BACKSPACE, h.fn());
  // Typing only queues the characters; the frames after it deliver them to the field. Those frames
  // must also not overwrite the unsaved text with the lane's stored 4/4.
  h.ui.type_text("5/4");
  h.ui.frames(2, h.fn());
  EXPECT_EQ(h.view.lane_meter_text, "5/4");
  ASSERT_TRUE(h.ui.click("Apply lane", h.fn()));
  EXPECT_EQ(h.playlist.lane_time_sigs[0].signature, (model::TimeSignature{5, 4}));
  EXPECT_TRUE(h.playlist.lane_time_sigs[0].polymeter);
}

TEST(PlaylistViewFrames, GridComboToRhythmTreeTurnsRhythmSnapOn) {
  Harness h;
  h.ui.frames(2, h.fn());
  ASSERT_TRUE(h.ui.click("##playlist_grid_mode", h.fn()));
  // The combo's entries exist only once its popup has been drawn.
  h.ui.frame(h.fn());
  ASSERT_TRUE(h.ui.click("Rhythm tree", h.fn()));
  EXPECT_EQ(h.view.grid_mode, PlaylistGridMode::RhythmTree);
  EXPECT_TRUE(h.view.rhythm_snap);
}

TEST(PlaylistViewFrames, ClearMarkersEndsDragsAndRequestsTheClear) {
  Harness h;
  h.playlist.time_sig_markers.push_back({8.0, {3, 4}});
  // Selection and drag both refer to marker index 1, which no longer exists once the markers are
  // cleared, so neither may outlive the click.
  h.view.selected_marker = 1;
  h.view.marker_drag = MarkerDrag{1, 8.0, 8.0f};
  h.ui.frames(2, h.fn());
  h.outputs.clear();
  ASSERT_TRUE(h.ui.click("Clear markers", h.fn()));
  EXPECT_TRUE(h.any([](const PlaylistDrawOutput& o) { return o.clear_markers && o.changed; }));
  EXPECT_FALSE(h.view.selected_marker);
  EXPECT_FALSE(h.view.marker_drag);
}

}  // namespace
}  // namespace quorindel::ui::editors

namespace quorindel::ui::editors {
namespace {

TEST(WaveformThumbnail, DrawsVisibleColumnsOnlyAndNothingForDegenerateInput) {
  testing::ImGuiFixture ui;
  const std::vector<float> data(48000, 0.5f);  // 1 s at 48 kHz, 120 bpm: 2 beats
  const widgets::WaveformPyramid pyramid(data);
  std::vector<int> added;
  auto draw = [&] {
    ImGui::Begin("Thumb");
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Measures one call by how far the vertex buffer grows; a filled rectangle adds four vertices.
    auto vertices = [&](auto&& paint) {
      const int before = painter.VtxBuffer.Size;
      paint();
      added.push_back(painter.VtxBuffer.Size - before);
    };
    const ImU32 c = IM_COL32_WHITE;
    // Passing false replaces the window's own clip rectangle, so the window's size cannot hide
    // columns and change the counts.
    painter.PushClipRect(ImVec2(0, 0), ImVec2(1000, 1000), false);
    // At 1.5 px wide the thumbnail is too narrow to draw.
    vertices([&] { draw_waveform_thumbnail(painter, ImVec2(10, 10), ImVec2(11.5f, 50), pyramid, 48000, 120, 0, 2, c); });
    // Starting 3 beats in lies past the 2 beats of audio, so nothing is drawn.
    vertices([&] { draw_waveform_thumbnail(painter, ImVec2(10, 10), ImVec2(110, 50), pyramid, 48000, 120, 3, 2, c); });
    vertices([&] { draw_waveform_thumbnail(painter, ImVec2(10, 10), ImVec2(110, 50), pyramid, 48000, 120, 0, 2, c); });
    // Passing true intersects with the outer clip, leaving x from 10 to 30: 20 of the 100 columns.
    painter.PushClipRect(ImVec2(10, 0), ImVec2(30, 100), true);
    vertices([&] { draw_waveform_thumbnail(painter, ImVec2(10, 10), ImVec2(110, 50), pyramid, 48000, 120, 0, 2, c); });
    painter.PopClipRect();
    painter.PopClipRect();
    ImGui::End();
  };
  ui.frame(draw);
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(added[0], 0);
  EXPECT_EQ(added[1], 0);
  EXPECT_EQ(added[2], 100 * 4);  // one rectangle per column
  EXPECT_EQ(added[3], 20 * 4);   // only the columns inside the clip rectangle
}

// Columns kept between frames draw exactly what reading the pyramid draws,
// after a scroll (part new, part kept) and after the clip's span changes.
TEST(WaveformThumbnail, KeptColumnsDrawWhatThePyramidGives) {
  testing::ImGuiFixture ui;
  std::vector<float> data(96000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::sin(static_cast<float>(i) * 0.01f) * (i % 7 == 0 ? 1.0f : 0.3f);
  // NaN never equals itself, so the exact comparisons below would also fail if this sample reached
  // a vertex position.
  data[5000] = NAN;
  const widgets::WaveformPyramid pyramid(data);
  ThumbnailColumns kept;
  std::vector<std::vector<ImDrawVert>> drawn;
  auto draw_at = [&](float left, float trim, ThumbnailColumns* cache) {
    ui.frame([&] {
      ImGui::Begin("Thumb");
      ImDrawList& painter = *ImGui::GetWindowDrawList();
      const int before = painter.VtxBuffer.Size;
      painter.PushClipRect(ImVec2(100, 0), ImVec2(400, 100), false);
      draw_waveform_thumbnail(painter, ImVec2(left, 10), ImVec2(left + 1000, 50), pyramid, 48000, 120, trim, 3,
                              IM_COL32_WHITE, cache);
      painter.PopClipRect();
      // Copied out because the draw list's buffer is reused by the next frame.
      drawn.emplace_back(painter.VtxBuffer.Data + before, painter.VtxBuffer.Data + painter.VtxBuffer.Size);
      ImGui::End();
    });
  };
  // With 300 visible columns, the steps cover an unchanged view, a 70 px scroll that shares 230
  // columns, a 180 px scroll that shares 120, a 400 px jump that shares none, and a new trim at
  // the same position.
  for (auto [left, trim] : {std::pair{50.0f, 0.0f}, {50.0f, 0.0f}, {-20.0f, 0.0f}, {-200.0f, 0.0f}, {-600.0f, 0.0f}, {-600.0f, 0.5f}}) {
    drawn.clear();
    // `kept` survives from one step to the next, so stale columns would show up against the
    // uncached drawing that follows.
    draw_at(left, trim, &kept);
    draw_at(left, trim, nullptr);
    ASSERT_EQ(drawn[0].size(), drawn[1].size()) << left << " " << trim;
    // Two empty drawings would match as well, so this makes sure there is something to compare.
    EXPECT_GT(drawn[0].size(), 0u);
    for (std::size_t v = 0; v < drawn[0].size(); ++v) {
      ASSERT_EQ(drawn[0][v].pos.x, drawn[1][v].pos.x);
      ASSERT_EQ(drawn[0][v].pos.y, drawn[1][v].pos.y);
    }
  }
}

}  // namespace
}  // namespace quorindel::ui::editors
