/*
 * Checks how pointer gestures, zoom, wheel and delete requests on the playlist canvas act on a
 * view and a playlist. Driver turns positions into press, hold and release frames, which pass
 * through the item response state into playlist_pointer_gestures. Moves and selections land in the
 * playlist or view, while placements and deletions come back as requests in the output. Driver
 * keeps its state between calls, so later steps in a test start from what earlier ones left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/playlist.hpp"
#include "ui/editors/playlist_canvas.hpp"

namespace quorindel::ui::editors {
namespace {

// A 1000 x 208 canvas at (100, 50): 40 px per beat, 52 px lanes, 4 lanes.
CanvasGeometry geometry() {
  CanvasGeometry g;
  g.min = ImVec2(100, 50);
  g.max = ImVec2(1100, 258);
  return g;
}

model::Playlist playlist() {
  model::Playlist p;
  p.time_sig_markers = {{0.0, {4, 4}}, {8.0, {3, 4}}};
  p.ensure_lane_time_sigs(4);
  return p;
}

// 30 px below a lane's top lies inside the clip band, which runs from 18 to 48 px: for lane 2 that
// is 184, between 172 and 202.
float y_in_lane(std::size_t lane) { return 50.0f + 52.0f * static_cast<float>(lane) + 30.0f; }
float x_at(double beat) { return 100.0f + static_cast<float>(beat) * 40.0f; }

// Drives the gestures with pointer frames as the canvas's item response makes them.
struct Driver {
  PlaylistView view;
  model::Playlist playlist = editors::playlist();
  CanvasGeometry geom = geometry();
  CanvasContext context;
  widgets::ItemResponseState state;
  bool down = false;

  // Press and release are edges, found by comparing button with the previous frame's value, so
  // calls must come in time order. The output starts fresh in each frame.
  PlaylistDrawOutput frame(ImVec2 position, bool button, bool secondary_release = false) {
    widgets::PointerSample sample;
    sample.position = position;
    sample.hovered = position.x >= geom.min.x && position.x <= geom.max.x && position.y >= geom.min.y &&
                     position.y <= geom.max.y;
    sample.primary_pressed = button && !down;
    sample.primary_down = button;
    sample.primary_released = !button && down;
    sample.secondary_released = secondary_release;
    // Updated only after the edges are worked out; done earlier, no press or release would ever be
    // seen.
    down = button;
    CanvasPointer pointer{widgets::advance_item_response(state, sample), button, position};
    PlaylistDrawOutput out;
    playlist_pointer_gestures(view, playlist, context, geom, pointer, out);
    return out;
  }
  // The midpoint frame makes the movement arrive in two steps. Only the release frame's output is
  // returned, so requests raised earlier in the drag do not reach the caller.
  PlaylistDrawOutput drag(ImVec2 from, ImVec2 to) {
    frame(from, true);
    frame(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2), true);
    frame(to, true);
    return frame(to, false);
  }
  PlaylistDrawOutput click(ImVec2 at) {
    frame(at, true);
    return frame(at, false);
  }
};

TEST(CanvasGeometry, RowsBoxesAndLanesPastTheLast) {
  CanvasGeometry g = geometry();
  EXPECT_FLOAT_EQ(g.row_top(2), 50.0f + 104.0f);
  const ClipBox box = clip_box(g, 2, 0.0f, 4.0f);
  EXPECT_FLOAT_EQ(box.top, 50.0f + 122.0f);
  EXPECT_FLOAT_EQ(box.bottom, 50.0f + 152.0f);
  EXPECT_FLOAT_EQ(clip_box(g, 200, 0.0f, 4.0f).top, clip_box(g, 3, 0.0f, 4.0f).top);
  g.scroll_x = 80.0f;  // view starts at beat 2
  // Beats 0 to 6 map to x 20 to 260 here: left is cut to the canvas edge at 100, while x0 stays at
  // 20.
  const ClipBox half = clip_box(g, 0, 0.0f, 6.0f);
  EXPECT_FLOAT_EQ(half.left, 100.0f);
  EXPECT_FLOAT_EQ(half.right, x_at(4.0));
  EXPECT_FLOAT_EQ(half.x0, 20.0f);  // the true box keeps its time
  EXPECT_EQ(g.hover_lane(10.0f), 0u);
  EXPECT_EQ(g.hover_lane(10000.0f), 3u);
}

TEST(HitZones, EdgesBodyAndFades) {
  const ClipBox box = clip_box(geometry(), 0, 1.0f, 2.0f);  // x 140..220
  const float y = box.top + 5;
  EXPECT_EQ(pattern_clip_zone(box, 150, y), ClipGrabZone::LeftEdge);
  EXPECT_EQ(pattern_clip_zone(box, 153, y), ClipGrabZone::Body);
  EXPECT_EQ(pattern_clip_zone(box, 210, y), ClipGrabZone::RightEdge);
  EXPECT_FALSE(pattern_clip_zone(box, 150, box.top - 1));
  const ClipBox narrow = clip_box(geometry(), 0, 1.0f, 0.5f);  // 20 px: no body
  for (float x = 140; x <= 160; x += 1) EXPECT_NE(pattern_clip_zone(narrow, x, y), ClipGrabZone::Body);
  EXPECT_EQ(audio_clip_zone(box, 160, y, true), AudioGrabZone::FadeInZone);
  EXPECT_EQ(audio_clip_zone(box, 160, y, false), AudioGrabZone::Body);
  EXPECT_EQ(audio_clip_zone(box, 200, y, true), AudioGrabZone::FadeOutZone);
}

TEST(Gestures, PlainClickSelectsAnOffGridClipWithoutMovingIt) {
  Driver d;
  // The fields are pattern id, lane, start, length and repeat. Start 1.1 is off the quarter-beat
  // grid, so snapping on a plain click would show as a changed start.
  d.playlist.clips = {{3, 0, 1.1f, 2.0f, false}};
  const PlaylistDrawOutput out = d.click(ImVec2(x_at(2.0), y_in_lane(0)));
  EXPECT_EQ(out.open_pattern, 3u);
  EXPECT_EQ(d.view.selected_clip, 0u);
  EXPECT_FLOAT_EQ(d.playlist.clips[0].start_beat, 1.1f);
  EXPECT_FALSE(out.changed);
}

TEST(Gestures, BodyDragMovesAcrossLanesAndSnaps) {
  Driver d;
  d.playlist.clips = {{3, 0, 1.0f, 2.0f, false}};
  // The grab is one beat into the clip, so the pointer at 4.1 asks for a start of 3.1, which snaps
  // to 3.0.
  d.drag(ImVec2(x_at(2.0), y_in_lane(0)), ImVec2(x_at(4.1), y_in_lane(2)));
  EXPECT_FLOAT_EQ(d.playlist.clips[0].start_beat, 3.0f);
  EXPECT_EQ(d.playlist.clips[0].track_index, 2u);
  EXPECT_FALSE(d.view.clip_drag);  // released
}

TEST(Gestures, LeftEdgeStopsBeforeTheEndAndKeepsTheLane) {
  Driver d;
  d.playlist.clips = {{3, 1, 1.0f, 2.0f, false}};
  // The pointer goes to beat 6, past the clip's end at 3. The start stops at 2.75 to leave 0.25
  // beats, and the pointer's move to lane 3 has no effect.
  d.drag(ImVec2(x_at(1.0) + 4, y_in_lane(1)), ImVec2(x_at(6.0), y_in_lane(3)));
  EXPECT_FLOAT_EQ(d.playlist.clips[0].start_beat, 2.75f);
  EXPECT_FLOAT_EQ(d.playlist.clips[0].length_beats, 0.25f);
  EXPECT_EQ(d.playlist.clips[0].track_index, 1u);
}

TEST(Gestures, AudioLeftEdgeTrimsWithoutSlidingTheAudio) {
  Driver d;
  const std::vector<model::Sample> samples{model::Sample::from_mono("loop", std::vector<float>(96000), 48000)};
  d.context.samples = samples;  // 2 s at 120 bpm: 4 beats
  model::AudioPlaylistClip clip;
  clip.name = "loop";
  clip.sample_id = 0;
  clip.start_beat = 4.0f;
  clip.length_beats = 4.0f;
  d.playlist.audio_clips = {clip};
  // Dragged left past the trim of 0: nothing moves.
  d.drag(ImVec2(x_at(4.0) + 3, y_in_lane(0)), ImVec2(x_at(2.0), y_in_lane(0)));
  EXPECT_FLOAT_EQ(d.playlist.audio_clips[0].start_beat, 4.0f);
  EXPECT_FLOAT_EQ(d.playlist.audio_clips[0].trim_offset_beats, 0.0f);
  // Dragged right: start and trim advance together, the end stays.
  d.drag(ImVec2(x_at(4.0) + 3, y_in_lane(0)), ImVec2(x_at(5.0) + 3, y_in_lane(0)));
  // One beat of travel takes the start to 5 and the trim to 1, and the length drops to 3 so that
  // the end remains at 8.
  EXPECT_FLOAT_EQ(d.playlist.audio_clips[0].start_beat, 5.0f);
  EXPECT_FLOAT_EQ(d.playlist.audio_clips[0].trim_offset_beats, 1.0f);
  EXPECT_FLOAT_EQ(d.playlist.audio_clips[0].length_beats, 3.0f);
}

TEST(Gestures, MarkersArmedPlacementAndPatternPlacement) {
  Driver d;
  d.view.armed_marker_signature = model::TimeSignature{7, 8};
  d.context.placeable_pattern = 5;
  PlaylistDrawOutput out = d.click(ImVec2(x_at(5.3), y_in_lane(1)));
  ASSERT_TRUE(out.place_marker);
  EXPECT_DOUBLE_EQ(out.place_marker->beat, 5.25);
  EXPECT_FALSE(out.place_clip);
  // Placing the marker disarms it, which is why the same click next time places the pattern.
  EXPECT_FALSE(d.view.armed_marker_signature);
  out = d.click(ImVec2(x_at(5.3), y_in_lane(1)));
  ASSERT_TRUE(out.place_clip);
  EXPECT_EQ(*out.place_clip, (model::PatternClip{5, 1, 5.25f, 4.0f, false}));
  // A press 5 px right of the marker at 8 grabs it and moves it.
  d.drag(ImVec2(x_at(8.0) + 5, y_in_lane(0)), ImVec2(x_at(10.0) + 5, y_in_lane(0)));
  // Press and release carry the same 5 px offset, so the marker travels exactly two beats. The
  // grab wins over pattern placement, as placeable_pattern is still set.
  EXPECT_DOUBLE_EQ(d.playlist.time_sig_markers[1].beat, 10.0);
  EXPECT_EQ(d.view.selected_marker, 1u);
  // The beat-0 marker is never grabbed or deleted from the canvas.
  out = d.frame(ImVec2(x_at(0.0) + 2, y_in_lane(0)), false, true);
  EXPECT_FALSE(out.delete_marker);
}

TEST(Gestures, SecondaryClickPrefersAudioOverPattern) {
  Driver d;
  d.playlist.clips = {{3, 0, 0.0f, 8.0f, false}};
  model::AudioPlaylistClip clip;
  clip.sample_id = 99;
  clip.start_beat = 2.0f;
  clip.length_beats = 2.0f;
  d.playlist.audio_clips = {clip};
  const PlaylistDrawOutput out = d.frame(ImVec2(x_at(3.0), y_in_lane(0)), false, true);
  EXPECT_EQ(out.delete_audio_clip, 0u);
  EXPECT_FALSE(out.delete_clip);
  EXPECT_TRUE(out.changed);
}

TEST(Gestures, LaneLabelDragSwapsLanesStepByStep) {
  Driver d;
  d.playlist.clips = {{1, 0, 0.0f, 4.0f, false}, {2, 1, 0.0f, 4.0f, false}, {3, 2, 0.0f, 4.0f, false}};
  // This is 5 px below the lane's top, above the clip band; 25 px lower the press would land on
  // the clip.
  d.frame(ImVec2(120, y_in_lane(0) - 25), true);
  d.frame(ImVec2(120, y_in_lane(1)), true);
  d.frame(ImVec2(120, y_in_lane(2)), true);
  d.frame(ImVec2(120, y_in_lane(2)), false);
  // Entering lane 1 swaps lanes 0 and 1, then entering lane 2 swaps 1 and 2, giving 2, 0, 1. One
  // direct swap of 0 and 2 would give 2, 1, 0.
  EXPECT_EQ(d.playlist.clips[0].track_index, 2u);
  EXPECT_EQ(d.playlist.clips[1].track_index, 0u);
  EXPECT_EQ(d.playlist.clips[2].track_index, 1u);
  EXPECT_EQ(d.view.selected_lane, 2u);
}

TEST(Gestures, PanStopsAtZeroAndClipsOnHighLanesAreReachable) {
  Driver d;
  d.view.scroll_x = 10.0f;
  d.drag(ImVec2(600, y_in_lane(1)), ImVec2(700, y_in_lane(1)));
  EXPECT_FLOAT_EQ(d.view.scroll_x, 0.0f);
  // Lane 130 is shown in the last row, so hit testing must limit lanes as clip_box does for a
  // click in lane 3 to find it.
  d.playlist.clips = {{4, 130, 1.0f, 2.0f, false}};
  const PlaylistDrawOutput out = d.click(ImVec2(x_at(2.0), y_in_lane(3)));
  EXPECT_EQ(out.open_pattern, 4u);
}

TEST(ZoomAndKeys, AnchoredZoomKeepsTheBeatUnderThePointer) {
  PlaylistView view;
  view.scroll_x = 100.0f;
  const float left = 100.0f, pointer = 420.0f;
  const float beat = (view.scroll_x + pointer - left) / 40.0f;  // 10.5
  PlaylistDrawOutput out;
  // The scroll has to become 150.4: beat 10.5 at 44.8 px per beat is 470.4 px, and the pointer is
  // 320 px from the left edge.
  playlist_key_commands(view, left, PlaylistKeys{true, false, pointer}, out);
  EXPECT_FLOAT_EQ(view.zoom, 1.12f);
  EXPECT_NEAR((view.scroll_x + pointer - left) / (40.0f * view.zoom), beat, 1e-4);
  const float scroll = view.scroll_x;
  playlist_key_commands(view, left, PlaylistKeys{false, true, std::nullopt}, out);
  EXPECT_FLOAT_EQ(view.zoom, 1.12f / 1.25f);
  EXPECT_FLOAT_EQ(view.scroll_x, scroll);
  view.zoom = 0.001f;
  playlist_key_commands(view, left, PlaylistKeys{false, true, std::nullopt}, out);
  EXPECT_FLOAT_EQ(view.zoom, 0.001f);
}

TEST(ZoomAndKeys, WheelZoomsScrollsOrPassesOn) {
  PlaylistView view;
  const CanvasGeometry g = geometry();
  // A delta of -3 still gives a single step of 0.88, so its size does not multiply the zoom.
  EXPECT_TRUE(playlist_wheel(view, g, 0.0f, CanvasWheel{-3.0f, true, false, 300.0f, true}));
  EXPECT_FLOAT_EQ(view.zoom, 0.88f);
  view.scroll_x = 1.0f;
  EXPECT_TRUE(playlist_wheel(view, g, 0.0f, CanvasWheel{1.0f, false, true, 300.0f, true}));
  EXPECT_FLOAT_EQ(view.scroll_x, 0.0f);
  // The result tells whether the wheel was used. With a third argument of 0 this plain wheel is
  // passed on; with 500 below, one notch moves 0.85 of a lane, 44.2 px.
  EXPECT_FALSE(playlist_wheel(view, g, 0.0f, CanvasWheel{1.0f, false, false, 300.0f, true}));
  EXPECT_TRUE(playlist_wheel(view, g, 500.0f, CanvasWheel{-1.0f, false, false, 300.0f, true}));
  EXPECT_FLOAT_EQ(view.scroll_y, 0.85f * 52.0f);
}

TEST(DeleteRequest, MarkerThenAudioThenPatternNeverTheStartMarker) {
  PlaylistView view;
  model::Playlist p = playlist();
  p.clips = {{1, 0, 0.0f, 4.0f, false}};
  p.audio_clips.resize(1);
  view.selected_clip = 0;
  view.selected_audio_clip = 0;
  view.selected_marker = 0;  // the start marker: skipped
  auto request = playlist_delete_request(view, p);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, PlaylistDeleteRequest::Kind::AudioClip);
  // A marker that can be deleted comes before the audio clip, even with all three selections still
  // set.
  view.selected_marker = 1;
  EXPECT_EQ(playlist_delete_request(view, p)->kind, PlaylistDeleteRequest::Kind::Marker);
  view = PlaylistView{};
  EXPECT_FALSE(playlist_delete_request(view, p));
}

}  // namespace
}  // namespace quorindel::ui::editors
