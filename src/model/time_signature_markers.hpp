#pragma once
// Global meter markers, per-lane meters, and the lookups of the meter and the
// bar/beat at a position of the arrangement (beats are 64-bit floats here).
//
//   markers {0: 4/4, 10: 3/4}
//   bar_position_at(markers, 9.0)  -> bar 3, beat_in_bar 1.0 (4/4 from 8)
//   bar_position_at(markers, 10.0) -> bar 3, beat_in_bar 0.0 (3/4 from 10)
//   bar_position_at(markers, 13.0) -> bar 4
// Only whole bars of a segment count: the partial bar 8..10 and the first 3/4
// bar carry the same number.
//
// Tolerances: 1e-9 beat decides identity inside normalized_markers, the
// at-or-before tests of the lookups and the start marker (beat <= 1e-9);
// 1e-6 beat decides whether a marker already sits where one is placed or
// moved. Readers never trust the stored order: every lookup reads the list as
// normalized_markers gives it (sorted, merged, starting at beat 0), so old or
// hand-edited lists read correctly.
//
// Real time: signature_at and bar_position_at allocate nothing when the list
// is already normalized (what the editing operations keep, once a start
// marker exists); otherwise they work on a normalized copy.
//
// [SECTION] records
// [SECTION] lookups
// [SECTION] editing
// [SECTION] JSON

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/time_signature.hpp"

namespace quorindel::model {

// [SECTION] records ---------------------------------------------------------

// A global meter change: `signature` is in force from `beat` on.
struct TimeSigMarker {
  double beat = 0.0;  // beats from the start of the arrangement; >= 0 when set by the operations below
  TimeSignature signature{};

  friend bool operator==(const TimeSigMarker&, const TimeSigMarker&) = default;
};

// The meter record of one arrangement lane (the playlist keeps one per lane).
struct LaneTimeSignature {
  TimeSignature signature{};              // the lane's own meter
  bool polymeter = false;                 // the lane follows `signature`, not the global markers
  std::uint32_t grid_steps_per_beat = 4;  // subdivisions per beat of the lane's own grid
  bool custom_grid = false;               // own grid resolution while following the global meter

  friend bool operator==(const LaneTimeSignature&, const LaneTimeSignature&) = default;
};

// Where a beat falls: bar counted from 1, beats since that bar's start, and
// the marker segment holding it (its signature as stored: 0/0 stays 0/0).
struct BarPosition {
  std::uint32_t bar = 1;
  double beat_in_bar = 0.0;
  TimeSignature signature{};
  double marker_beat = 0.0;

  friend bool operator==(const BarPosition&, const BarPosition&) = default;
};

inline constexpr double kMarkerSameBeat = 1e-9;   // identity, at-or-before, start marker
inline constexpr double kMarkerPlaceBeat = 1e-6;  // placing and moving onto an existing marker

// [SECTION] lookups ---------------------------------------------------------

// Sorted by beat (stable; NaN beats sort last), each marker within 1e-9 of
// the one kept before it replacing that one (beat and signature), and a marker
// at beat 0.0 carrying the first signature put in front when the first beat
// is not exactly 0. Empty input gives [{0.0, 0/0}].
//   [{4.0, 3/4}, {0.0, 4/4}, {4.0000000001, 5/4}] -> [{0.0, 4/4}, {4.0000000001, 5/4}]
std::vector<TimeSigMarker> normalized_markers(std::span<const TimeSigMarker> markers);

// True when `markers` is exactly what normalized_markers would return.
bool markers_are_normalized(std::span<const TimeSigMarker> markers) noexcept;

// The signature of the last normalized marker at or before `beat` + 1e-9;
// 0/0 for a beat below -1e-9. A marker at 4.0 already holds at 3.9999999995.
TimeSignature signature_at(std::span<const TimeSigMarker> markers, double beat);

// The lane's own signature when lane record `lane_index` exists with
// `polymeter` set; otherwise signature_at(markers, beat).
TimeSignature lane_signature_at(std::span<const TimeSigMarker> markers,
                                std::span<const LaneTimeSignature> lanes, std::size_t lane_index,
                                double beat);

// Bar and beat of `beat` (negative or NaN reads as 0). A 0/0 meter counts one
// beat per bar: beat 2.5 is bar 3, beat_in_bar 0.5. With 7/8 at 0, beat 7.0
// is bar 2, beat_in_bar 0. Bar numbers wrap at 2^32.
BarPosition bar_position_at(std::span<const TimeSigMarker> markers, double beat);

// [SECTION] editing (the playlist's stored list) ------------------------------

// Re-signs the first stored marker within 1e-6 of max(beat, 0), or inserts
// {max(beat, 0), signature} and stable-sorts the list by beat.
void upsert_marker(std::vector<TimeSigMarker>& markers, double beat, TimeSignature signature);

// Removes the marker at `index` of the stored list; false (and no change) for
// an index out of range or the start marker (beat <= 1e-9).
bool remove_marker(std::vector<TimeSigMarker>& markers, std::size_t index);

// Leaves only {0.0, signature of the first stored start marker} (0/0 when
// there is none).
void clear_markers(std::vector<TimeSigMarker>& markers);

// Moves the marker at `index` to max(new_beat, 0). When another marker sits
// within 1e-6 of that beat, it takes the moved marker's signature and the
// moved one disappears (moving onto beat 0 re-signs the start marker).
// False (and no change) for an index out of range or the start marker.
bool move_marker(std::vector<TimeSigMarker>& markers, std::size_t index, double new_beat);

// [SECTION] JSON ------------------------------------------------------------
// TimeSigMarker: {"beat", "signature"}, both required.
// LaneTimeSignature: {"custom_grid", "grid_steps_per_beat", "polymeter",
// "signature"}; only "signature" is required (defaults false, 4, false).

core::Json to_json_value(const TimeSigMarker& marker);
void from_json_value(const core::Json& value, TimeSigMarker& marker);
core::Json to_json_value(const LaneTimeSignature& lane);
void from_json_value(const core::Json& value, LaneTimeSignature& lane);

}  // namespace quorindel::model
