/*
 * Checks the calculations behind the playlist grid: where lines fall, how grid modes map to step
 * counts, and where a beat snaps. Small builders make one-bar patterns and 4/4 playlists; a
 * RhythmOnsetTable is built from the patterns, and a SnapContext joins it to a playlist and a lane
 * count for snap_beat. The last test snaps with and without a clip index and requires equal
 * answers while the clips change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "ui/editors/playlist_grid.hpp"

namespace quorindel::ui::editors {
namespace {

model::Pattern one_bar_pattern(std::uint64_t id, std::vector<model::RhythmNode> heads = {}) {
  model::Pattern pattern;
  pattern.id = id;
  model::PatternBar bar;
  bar.time_signature = {4, 4};
  bar.head_rhythms = std::move(heads);
  pattern.bars.push_back(bar);
  return pattern;
}

model::Playlist four_four() {
  model::Playlist playlist;
  playlist.time_sig_markers = {{0.0, {4, 4}}};
  playlist.ensure_lane_time_sigs(4);
  return playlist;
}

TEST(SubdivisionGridLines, RunningSumWithinTheRange) {
  EXPECT_EQ(subdivision_grid_lines(0, 1, 4), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_TRUE(subdivision_grid_lines(0, 1, 0).empty());
  EXPECT_TRUE(subdivision_grid_lines(3.1, 3.2, 1).empty());
  for (double line : subdivision_grid_lines(-5, 2, 2)) EXPECT_GE(line, 0.0);
  // A range needing more lines than the grid bound gives none rather than millions.
  EXPECT_TRUE(subdivision_grid_lines(0, 1e7, 32).empty());
}

TEST(GridModes, StepsAndLabelsRoundTrip) {
  for (PlaylistGridMode mode : kPlaylistGridModes) EXPECT_EQ(grid_mode_from_steps(grid_mode_steps(mode)), mode);
  // Three steps per beat has no mode of its own and gives Quarter, much as 5 does for the lane
  // label below.
  EXPECT_EQ(grid_mode_from_steps(3), PlaylistGridMode::Quarter);
  EXPECT_EQ(grid_mode_label(PlaylistGridMode::Beat), "1/1 (beats)");
  EXPECT_EQ(grid_mode_label(PlaylistGridMode::RhythmTree), "Rhythm tree");
  EXPECT_EQ(lane_grid_label(0), "Rhythm");
  EXPECT_EQ(lane_grid_label(5), "1/4");
}

TEST(RhythmGridLines, OnePassOrRepeatedPerPeriod) {
  const std::vector<model::Pattern> patterns{one_bar_pattern(7)};
  const RhythmOnsetTable onsets(patterns);
  std::vector<model::PatternClip> clips{{7, 0, 4.0f, 8.0f, false}};
  // A pattern without head rhythms has a single onset at its start, so the clip from 4 to 12 gives
  // one line.
  EXPECT_EQ(rhythm_grid_lines(clips, onsets, 0, 0, 20), std::vector<double>{4});
  clips[0].repeat = true;
  // A repeat uses the clip's length, 8 beats, as its period and goes on past the clip's own end at
  // 12 to the end of the window.
  EXPECT_EQ(rhythm_grid_lines(clips, onsets, 0, 0, 20), (std::vector<double>{4, 12, 20}));
  clips = {{7, 0, 0.0f, 2.0f, true}};
  EXPECT_EQ(rhythm_grid_lines(clips, onsets, 0, 0, 7), (std::vector<double>{0, 2, 4, 6}));
  // Far to the right the repeat starts at the window, not at the clip start,
  // and a period shorter than the minimum gap is not drawn at all.
  EXPECT_EQ(rhythm_grid_lines(clips, onsets, 0, 1e6, 1e6 + 3), (std::vector<double>{1e6, 1e6 + 2}));
  // The last argument is the minimum gap, 4 beats here against a period of 2.
  EXPECT_TRUE(rhythm_grid_lines(clips, onsets, 0, 0, 100, 4.0).empty());
  // Other lanes, missing patterns and empty clips add nothing.
  EXPECT_TRUE(rhythm_grid_lines(clips, onsets, 1, 0, 7).empty());
  clips = {{99, 0, 0.0f, 2.0f, false}, {7, 0, 3.0f, 0.0f, false}};
  EXPECT_TRUE(rhythm_grid_lines(clips, onsets, 0, 0, 7).empty());
}

TEST(RhythmGridLines, HeadTreesSpreadOverThePatternAndCloseOnsetsMerge) {
  model::RhythmNode four;
  four.divisions = 4;
  const std::vector<model::Pattern> patterns{one_bar_pattern(1, {four})};
  const RhythmOnsetTable onsets(patterns);
  const std::vector<model::PatternClip> clips{{1, 2, 0.0f, 4.0f, false}, {1, 2, 0.000001f, 4.0f, false}};
  // Four divisions over four beats give 0 to 3, and the end of the tree adds 4. The second clip's
  // onsets lie a millionth of a beat later and merge with the first's.
  EXPECT_EQ(rhythm_grid_lines(clips, onsets, 2, 0, 10), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(SnapBeat, GridNearestAndTies) {
  model::Playlist playlist = four_four();
  const RhythmOnsetTable onsets;
  const SnapContext context{playlist, onsets, 4};
  SnapSettings settings;
  EXPECT_DOUBLE_EQ(snap_beat(2.37, 0, context, settings), 2.25);
  // Exactly midway between 2.25 and 2.5; the tie goes to the earlier line.
  EXPECT_DOUBLE_EQ(snap_beat(2.375, 0, context, settings), 2.25);
  settings.snap = false;
  EXPECT_DOUBLE_EQ(snap_beat(2.37, 0, context, settings), 2.37);
  EXPECT_DOUBLE_EQ(snap_beat(-3, 0, context, settings), 0.0);
}

TEST(SnapBeat, ClipEdgesAndZeroCountOnlyWithinFourBeats) {
  model::Playlist playlist = four_four();
  playlist.clips = {{1, 0, 6.0f, 4.0f, false}};
  const RhythmOnsetTable onsets;
  const SnapContext context{playlist, onsets, 4};
  SnapSettings settings;
  // Hiding the grid also removes its lines as snap targets, which leaves the clip's edges at 6 and
  // 10 and beat 0.
  settings.show_grid = false;
  EXPECT_DOUBLE_EQ(snap_beat(11.5, 0, context, settings), 10.0);  // the clip's end, on any lane
  EXPECT_DOUBLE_EQ(snap_beat(30.0, 2, context, settings), 30.0);  // nothing in reach: kept
  EXPECT_DOUBLE_EQ(snap_beat(2.5, 0, context, settings), 0.0);    // 0 beats 6 by 2.5 vs 3.5
  // The dragged clip never attracts itself.
  EXPECT_DOUBLE_EQ(snap_beat(9.0, 0, context, settings, std::nullopt, 0), 9.0);
  settings.snap_clip_edges = false;
  EXPECT_DOUBLE_EQ(snap_beat(3.9, 0, context, settings), 0.0);
  EXPECT_DOUBLE_EQ(snap_beat(4.1, 0, context, settings), 4.1);
}

TEST(SnapBeat, PolymeterLaneUsesItsOwnGrid) {
  model::Playlist playlist = four_four();
  // The lane has its own 3/4 signature and three steps per beat, so 7.3 goes to 7.333 although the
  // playlist's mode is whole beats.
  playlist.lane_time_sigs[1] = {{3, 4}, true, 3, true};
  const RhythmOnsetTable onsets;
  const SnapContext context{playlist, onsets, 4};
  SnapSettings settings;
  settings.grid_mode = PlaylistGridMode::Beat;
  EXPECT_NEAR(snap_beat(7.3, 1, context, settings), 7.0 + 1.0 / 3.0, 1e-9);
  EXPECT_DOUBLE_EQ(snap_beat(5.9, 1, context, settings), 6.0);  // a bar line of 3/4
  EXPECT_DOUBLE_EQ(snap_beat(7.3, 0, context, settings), 7.0);  // other lanes keep whole beats
}

TEST(SnapBeat, RhythmSnapAddsTheLanesOnsets) {
  model::RhythmNode three;
  three.divisions = 3;
  model::Playlist playlist = four_four();
  playlist.clips = {{1, 0, 0.0f, 3.0f, false}};
  // The bar becomes 3/4 before the onset table is built, so three divisions fall on whole beats.
  // In a 4/4 bar the second onset would be at 1.333, not 1.
  const std::vector<model::Pattern> patterns{[&] {
    model::Pattern p = one_bar_pattern(1, {three});
    p.bars[0].time_signature = {3, 4};
    return p;
  }()};
  const RhythmOnsetTable onsets(patterns);
  const SnapContext context{playlist, onsets, 4};
  SnapSettings settings;
  settings.grid_mode = PlaylistGridMode::Beat;
  settings.snap_clip_edges = false;
  EXPECT_DOUBLE_EQ(snap_beat(1.2, 0, context, settings), 1.0);
  settings.grid_mode = PlaylistGridMode::RhythmTree;
  EXPECT_DOUBLE_EQ(snap_beat(1.4, 0, context, settings), 1.0);  // onsets 0, 1, 2, 3 of 3 divisions over 3 beats
}


// The view's clip index must never change an answer: the same beats snap to
// the same places with and without it, also after clips move, appear or
// vanish between calls (the index rebuilds itself), with exclusions, lanes
// past the shown count and rhythm onsets.
TEST(SnapBeat, ClipIndexGivesTheSameAnswersAsReadingEveryClip) {
  model::RhythmNode three;
  three.divisions = 3;
  const std::vector<model::Pattern> patterns{one_bar_pattern(1, {three}), one_bar_pattern(2)};
  const RhythmOnsetTable onsets(patterns);
  model::Playlist playlist = four_four();
  playlist.lane_time_sigs[2] = {{5, 4}, true, 0, true};  // a rhythm lane
  // Lanes run from 0 to 6 while five are shown. Starts are 1.37 beats apart and lengths go from
  // 1.0 to 3.4, so clips overlap in time, and every third one repeats.
  for (std::size_t i = 0; i < 60; ++i) {
    playlist.clips.push_back({1 + i % 2, i % 7, static_cast<float>(i) * 1.37f, 1.0f + static_cast<float>(i % 5) * 0.6f,
                              i % 3 == 0});
  }
  for (std::size_t i = 0; i < 12; ++i) {
    model::AudioPlaylistClip clip;
    clip.track_index = i % 5;
    clip.start_beat = static_cast<float>(i) * 3.3f + 0.1f;
    clip.length_beats = 2.25f;
    playlist.audio_clips.push_back(clip);
  }
  // Kept across the compare calls, so stale contents from an earlier call would show as a
  // difference.
  PlaylistClipIndex index;
  auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    const SnapContext plain{playlist, onsets, 5};
    const SnapContext indexed{playlist, onsets, 5, &index};
    for (PlaylistGridMode mode : {PlaylistGridMode::Sixteenth, PlaylistGridMode::RhythmTree}) {
      for (bool show_grid : {true, false}) {
        SnapSettings settings;
        settings.grid_mode = mode;
        settings.show_grid = show_grid;
        settings.rhythm_snap = true;
        // Runs from before beat 0 to beyond the last pattern clip's end near 84.2.
        for (double beat = -1.0; beat < 90.0; beat += 0.173) {
          for (std::size_t lane : {0u, 2u, 4u, 6u}) {
            // Exact equality, so even a tie settled differently fails. A failure returns from the
            // lambda only, and the test goes on to the next compare call. The final 11 keeps
            // pattern clip 11 from attracting.
            ASSERT_EQ(snap_beat(beat, lane, indexed, settings, 3, 11), snap_beat(beat, lane, plain, settings, 3, 11))
                << "beat " << beat << " lane " << lane;
          }
        }
      }
    }
  };
  compare("first build");
  // The clip counts stay the same here, so the index has to notice changed values, not just
  // changed sizes.
  playlist.clips[11].start_beat += 0.5f;
  playlist.audio_clips[4].length_beats = 7.0f;
  compare("after moving clips");
  // Clip 5 goes from lane 5 to lane 6, both past the five shown.
  playlist.clips[5].track_index = 6;
  playlist.clips.pop_back();
  playlist.audio_clips.push_back(playlist.audio_clips.front());
  compare("after changing lanes and counts");
}

}  // namespace
}  // namespace quorindel::ui::editors
