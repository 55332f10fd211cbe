#pragma once
// Where the arrangement places things in time: evenly spaced subdivision
// lines, the rhythm-tree onsets of the pattern clips on a lane, and the snap
// of a beat to the nearest of those, the meter grid, clip edges and beat 0.
//
//   subdivision_grid_lines(0, 1, 4)   -> 0, 0.25, 0.5, 0.75, 1
//   snap_beat(2.37) with a 1/4 grid in 4/4, no clips   -> 2.25
//   snap_beat(2.375) (equidistant 2.25 / 2.5)          -> 2.25 (the lower wins)
//   snap_beat(30) with only clip edges on, one clip ending at 10 -> 30
//     (candidates count only within 4 beats of the beat; none there: kept)
//
// Rhythm onsets come from a RhythmOnsetTable built once per pattern-list
// revision, so drawing and snapping never walk rhythm trees per frame.
//
// [SECTION] grid modes and snap settings
// [SECTION] rhythm onsets
// [SECTION] grid lines
// [SECTION] clip index
// [SECTION] snapping

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"

namespace quorindel::ui::editors {

// [SECTION] grid modes and snap settings ------------------------------------

// The grid subdivisions of the view and of every lane's own grid.
enum class PlaylistGridMode : std::uint8_t {
  Beat = 0,
  Half = 1,
  Quarter = 2,
  Eighth = 3,
  Sixteenth = 4,
  ThirtySecond = 5,
  RhythmTree = 6,
};

inline constexpr PlaylistGridMode kPlaylistGridModes[] = {
    PlaylistGridMode::Beat,      PlaylistGridMode::Half,         PlaylistGridMode::Quarter,
    PlaylistGridMode::Eighth,    PlaylistGridMode::Sixteenth,    PlaylistGridMode::ThirtySecond,
    PlaylistGridMode::RhythmTree,
};

// "1/1 (beats)", "1/2", "1/4", "1/8", "1/16", "1/32", "Rhythm tree".
std::string_view grid_mode_label(PlaylistGridMode mode) noexcept;
// 1, 2, 4, 8, 16, 32; 0 for RhythmTree.
std::uint32_t grid_mode_steps(PlaylistGridMode mode) noexcept;
// The mode showing `steps` per beat; any count not in the table (3, 5, 64) is Quarter.
PlaylistGridMode grid_mode_from_steps(std::uint32_t steps) noexcept;
// A lane's grid label by its steps: 0 "Rhythm", 1 "1/1", 2 "1/2", 8 "1/8",
// 16 "1/16", 32 "1/32", anything else "1/4".
std::string_view lane_grid_label(std::uint32_t steps) noexcept;

// The view's snap toggles, read together.
struct SnapSettings {
  bool snap = true;              // "Snap"
  bool show_grid = true;         // "Grid lines": the grid is drawn and snaps
  bool rhythm_snap = false;      // "+Rhythm snap"
  bool snap_clip_edges = true;   // "Clip edges"
  PlaylistGridMode grid_mode = PlaylistGridMode::Quarter;
};

// A lane has its own grid when its record sets polymeter or custom grid.
bool lane_has_own_grid(const model::LaneTimeSignature& lane) noexcept;

// [SECTION] rhythm onsets ---------------------------------------------------

// Per pattern id (the first pattern with that id in list order): its length
// L = total_beats and the onsets of one pass: the first bar's head trees
// spread over L, with 0 added, sorted, onsets within 1e-5 merged; {0} for a
// pattern without bars or heads.
class RhythmOnsetTable {
 public:
  struct Entry {
    std::uint64_t pattern_id = 0;
    float length_beats = 1.0f;     // total_beats of the pattern
    std::vector<double> onsets;    // ascending, within one pass
  };

  RhythmOnsetTable() = default;
  explicit RhythmOnsetTable(std::span<const model::Pattern> patterns);

  // The entry of `pattern_id`, or nullptr when no pattern has it.
  const Entry* find(std::uint64_t pattern_id) const noexcept;

 private:
  std::vector<Entry> entries_;  // sorted by id
};

// [SECTION] grid lines ------------------------------------------------------

// Lines every 1/n beat covering [from, to] (1e-9 margin), generated as a
// running sum from floor(max(middle - reach, 0) / step) * step, reach =
// (to - from) + 4. Nothing for n = 0, and nothing when the range would hold
// more than model::kMaxGridLines lines. Never below 0.
std::vector<double> subdivision_grid_lines(double from, double to, std::uint32_t steps_per_beat);

// The onsets of every pattern clip on `lane` within [from, to] (1e-9
// margin), ascending, merged within 1e-5. A clip without repeat carries one
// pass up to min(its length, L); a repeating clip repeats every length_beats
// from its start up to the window's end, each period carrying the onsets up
// to min(length, L). Clips with a length of 0 or less, or whose pattern is
// missing, add nothing.
//
// min_gap_beats bounds the work for drawing: a repeating clip whose period is
// shorter than min_gap_beats adds nothing (a level denser than that cannot be
// drawn), and a line closer than min_gap_beats to the one kept before it is
// dropped. 0 keeps every line (what snapping uses). Clips on `lane` are
// matched by their shown lane: min(track_index, lane_count - 1) when
// lane_count is given (0: exact track index).
std::vector<double> rhythm_grid_lines(std::span<const model::PatternClip> clips, const RhythmOnsetTable& onsets,
                                      std::size_t lane, double from, double to, double min_gap_beats = 0.0,
                                      std::size_t lane_count = 0);

// [SECTION] clip index ------------------------------------------------------

// The playlist's clip edges sorted by beat and its pattern clips by shown
// lane, kept between frames so snapping reads the few clips near a beat
// instead of every clip. update() compares every clip's start, length and
// lane with what the index was built from (exactly, bit for bit) and
// rebuilds on any difference, so a stale index is never read.
class PlaylistClipIndex {
 public:
  struct Edge {
    double beat = 0.0;        // start, or start + length summed in 32-bit as stored
    std::uint32_t clip = 0;   // index into clips or audio_clips
    bool audio = false;
  };

  // Brings the index up to date with `playlist`, lanes matched as in
  // rhythm_grid_lines (lane_count 0: exact track index).
  void update(const model::Playlist& playlist, std::size_t lane_count);
  // Edges with lo <= beat <= hi, ascending.
  std::span<const Edge> edges_between(double lo, double hi) const noexcept;
  // Pattern-clip indices shown on `lane`, ascending.
  std::span<const std::uint32_t> pattern_clips_on(std::size_t lane) const noexcept;

 private:
  std::vector<std::uint32_t> key_;  // counts, lane count, then per clip start/length bits and lane
  std::vector<Edge> edges_;
  std::vector<std::vector<std::uint32_t>> by_lane_;
};

// [SECTION] snapping --------------------------------------------------------

// What snap_beat reads of the document.
struct SnapContext {
  const model::Playlist& playlist;
  const RhythmOnsetTable& onsets;
  std::size_t lane_count = 0;  // shown lanes (0: match clips by exact track index)
  // Kept by the view between frames; null: every clip is read.
  PlaylistClipIndex* clip_index = nullptr;
};

inline constexpr double kSnapWindowBeats = 4.0;

// The nearest snap position to `beat` on `lane`, never below 0. With snap off:
// max(beat, 0). Otherwise the candidates are the grid of the lane (its own
// grid, or the view's mode over the global meter) when show_grid is on, the
// lane's rhythm onsets with rhythm_snap, every clip edge but the excluded
// clips' with snap_clip_edges, and 0; only candidates within 4 beats of the
// beat count. Of two equally near candidates the lower wins; with none in
// reach the beat is kept (max(beat, 0); NaN gives 0).
double snap_beat(double beat, std::size_t lane, const SnapContext& context, const SnapSettings& settings,
                 std::optional<std::size_t> excluded_audio_clip = std::nullopt,
                 std::optional<std::size_t> excluded_pattern_clip = std::nullopt);

}  // namespace quorindel::ui::editors
