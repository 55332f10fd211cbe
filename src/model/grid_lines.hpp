#pragma once
// Bar, beat and subdivision lines for a window of beats, drawn under the
// arrangement's clips and used for snapping. Pure: nothing is cached; the
// caller asks for the visible window (or a window around the pointer).
//
//   markers {0: 4/4, 6: 3/4}, window 0..12:
//     bars at 0, 4 (4/4), 6, 9, 12 (3/4); beats at 1, 2, 3, 5, 7, 8, 10, 11
//   lane 3/4 with 4 steps, window 0..1:
//     bar 0, subdivisions 0.25, 0.5, 0.75, beat 1
//   lane_grid_lines 5/4, origin 2, window 0..12: 2, 7, 12
//
// Common rules: the window is [s, e] with s = max(start, 0), e = max(end, s);
// a bar lasts max(beats_per_bar, 1) beats; bar line k of a meter anchored at
// beat a lies at k·len + a (recomputed from k, never accumulated); lines are
// taken from s − 1e-9 to e + 1e-9 unless stated otherwise. The two GridLine
// lists are sorted by beat and hold no two lines closer than 1e-6 (the first
// of a close run is kept).
//
// Bounds: a window reaching past 2^53 beats, an origin beyond ±2^53, more than
// 2^20 steps per beat, or a window that would need more than 2^20 lines gives
// no lines at all; a meter marker beyond ±2^53 contributes none.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/time_signature.hpp"
#include "model/time_signature_markers.hpp"

namespace quorindel::model {

struct GridLine {
  double beat = 0.0;        // beats from the start of the arrangement
  TimeSignature signature{};  // the meter that produced the line
  bool is_bar = false;      // bar line (drawn stronger) or beat/subdivision line

  friend bool operator==(const GridLine&, const GridLine&) = default;
};

// Upper bound on the lines (and loop steps) of one call; past it: no lines.
inline constexpr std::size_t kMaxGridLines = std::size_t{1} << 20;
// Beats beyond this are not whole-beat exact in a double: no lines there.
inline constexpr double kMaxGridBeat = 9007199254740992.0;  // 2^53

// The global grid from the meter markers (read normalized): for each marker
// segment its bar lines at f + k·len and, strictly inside the segment and
// the window, a line on every whole beat of the arrangement that is not
// (within 0.01) on a bar line of that segment. Where a marker falls on a bar
// line of the previous meter, the one line kept carries the previous meter.
// A window whose end is at or before its start gives no lines.
std::vector<GridLine> global_grid_lines(std::span<const TimeSigMarker> markers, double start, double end);

// One lane meter anchored at `origin`: bar lines, beat lines, and
// max(steps_per_beat, 1) − 1 subdivision lines per beat at the running sums
// step, step + step, ... below 0.999999999 (10 steps: nine per beat; 7 steps:
// six). A 0/0 meter gives only bar lines, one per beat. Every line carries
// `signature`.
std::vector<GridLine> lane_subdivision_grid_lines(TimeSignature signature, std::uint32_t steps_per_beat,
                                                  double start, double end, double origin);

// The bar lines of one lane meter anchored at `origin`, ascending; with an
// origin after the window start they continue backwards from it.
std::vector<double> lane_grid_lines(TimeSignature signature, double start, double end, double origin);

}  // namespace quorindel::model
