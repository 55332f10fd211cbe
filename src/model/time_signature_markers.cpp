/*
 * Answers which meter and which bar hold at a beat of the arrangement, and edits the marker list
 * behind those answers. The global lookups go through with_normalized, which hands on the stored
 * list when it is already normalized and a temporary normalized copy otherwise, so they never
 * change the caller's list. The editing functions change the stored list in place and sort it
 * again after an insertion, but do not normalize it. An edit can shift or drop entries, so an
 * index held by a caller has to be looked up again afterwards.
 */
#include "model/time_signature_markers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/json_record.hpp"
#include "core/numeric.hpp"

// [SECTION] normalising
// [SECTION] lookups
// [SECTION] editing
// [SECTION] JSON

namespace quorindel::model {

namespace {

bool beat_less(const TimeSigMarker& a, const TimeSigMarker& b) noexcept {
  // A plain < is no valid sort order once a NaN beat is in the list, and std::stable_sort requires
  // one.
  return core::FloatTotalLess{}(a.beat, b.beat);
}

void stable_sort_by_beat(std::vector<TimeSigMarker>& markers) {
  // Stability matters: markers at equal beats keep their stored order, which lets
  // normalized_markers give the win to the one stored later.
  std::stable_sort(markers.begin(), markers.end(), beat_less);
}

// How an empty list reads: a single 0/0 marker at beat 0.
constexpr std::array<TimeSigMarker, 1> kEmptyListReading{};

// Negative beats count as the start too. NaN compares false, so a NaN marker is an ordinary one
// that can be removed or moved.
bool is_start_marker(const TimeSigMarker& m) noexcept { return m.beat <= kMarkerSameBeat; }

// Runs `f` on the normalized view of `markers`, copying only when the stored
// list is not normalized already.
template <class F>
auto with_normalized(std::span<const TimeSigMarker> markers, F&& f) {
  // The copy dies when this function returns, so f must return a value that holds no view into the
  // markers.
  if (markers_are_normalized(markers)) return f(markers);
  const std::vector<TimeSigMarker> copy = normalized_markers(markers);
  return f(std::span<const TimeSigMarker>(copy));
}

}  // namespace

// [SECTION] normalising -----------------------------------------------------

std::vector<TimeSigMarker> normalized_markers(std::span<const TimeSigMarker> markers) {
  if (markers.empty()) return {TimeSigMarker{0.0, TimeSignature{}}};
  std::vector<TimeSigMarker> sorted(markers.begin(), markers.end());
  stable_sort_by_beat(sorted);

  std::vector<TimeSigMarker> out;
  out.reserve(sorted.size() + 1);
  for (const TimeSigMarker& m : sorted) {
    // The comparison is with the marker kept last, whose beat may itself have been replaced, so
    // beats 0, 0.8e-9 and 1.6e-9 collapse into one marker at 1.6e-9.
    if (!out.empty() && std::abs(out.back().beat - m.beat) < kMarkerSameBeat) {
      out.back() = m;  // the later of two markers at (nearly) one beat wins
    } else {
      out.push_back(m);
    }
  }
  // The first signature is extended back to beat 0: a lone 3/4 at beat 4 becomes 3/4 at 0 and 3/4
  // at 4.
  if (out.front().beat != 0.0) out.insert(out.begin(), TimeSigMarker{0.0, out.front().signature});
  return out;
}

bool markers_are_normalized(std::span<const TimeSigMarker> markers) noexcept {
  if (markers.empty() || !(markers.front().beat == 0.0)) return false;
  // Strictly ascending (which also rules out NaN) and at least 1e-9 apart;
  // counting the faults instead of stopping early keeps the loop branch-free.
  std::size_t faults = 0;
  for (std::size_t i = 1; i < markers.size(); ++i) {
    const double gap = markers[i].beat - markers[i - 1].beat;
    faults += !(gap >= kMarkerSameBeat) ? 1 : 0;
  }
  return faults == 0;
}

// [SECTION] lookups ---------------------------------------------------------

TimeSignature signature_at(std::span<const TimeSigMarker> markers, double beat) {
  // An empty list does not count as normalized, so without this substitution the lookup would
  // allocate a copy for it.
  if (markers.empty()) markers = kEmptyListReading;
  return with_normalized(markers, [beat](std::span<const TimeSigMarker> ms) {
    const double limit = beat + kMarkerSameBeat;
    // Scanning from the end makes the first hit the latest marker in force. A NaN marker fails the
    // comparison and is passed over; a NaN beat matches nothing and gives 0/0.
    for (std::size_t i = ms.size(); i-- > 0;) {
      if (ms[i].beat <= limit) return ms[i].signature;
    }
    return TimeSignature{};
  });
}

TimeSignature lane_signature_at(std::span<const TimeSigMarker> markers, std::span<const LaneTimeSignature> lanes,
                                std::size_t lane_index, double beat) {
  // The bounds test must come first. Only polymeter selects the lane's meter; custom_grid has no
  // influence here.
  if (lane_index < lanes.size() && lanes[lane_index].polymeter) return lanes[lane_index].signature;
  return signature_at(markers, beat);
}

BarPosition bar_position_at(std::span<const TimeSigMarker> markers, double beat) {
  const double x = core::nan_max(beat, 0.0);
  if (markers.empty()) markers = kEmptyListReading;
  return with_normalized(markers, [x](std::span<const TimeSigMarker> ms) {
    std::uint32_t bars_before = 0;  // wraps, like the bar number itself
    for (std::size_t i = 0; i < ms.size(); ++i) {
      const TimeSigMarker& m = ms[i];
      const double next = i + 1 < ms.size() ? ms[i + 1].beat : std::numeric_limits<double>::infinity();
      const double len = m.signature.bar_length_beats();
      // The next segment takes over 1e-9 before its marker, in step with signature_at, so a beat a
      // rounding error short of a marker does not land in the old segment.
      if (x < next - kMarkerSameBeat) {
        // With 4/4 at 0 and 3/4 at 10, beat 9 gives k = floor(9 / 4) = 2, so bar 0 + 2 + 1 = 3 and
        // beat_in_bar 9 - 8 = 1. The division is defined because bar_length_beats turns a
        // numerator of 0 into 1.
        const auto k = core::sat_cast<std::uint32_t>(std::floor((x - m.beat) / len));
        return BarPosition{bars_before + k + 1u, (x - m.beat) - static_cast<double>(k) * len, m.signature,
                           m.beat};
      }
      // In the same list, beat 13 first adds floor(10 / 4) = 2 here; the 3/4 segment then gives k
      // = 1 and bar 2 + 1 + 1 = 4.
      bars_before += core::sat_cast<std::uint32_t>(std::floor((next - m.beat) / len));
    }
    // Only a beat of +infinity gets here: it lies outside the arrangement;
    // report the start of the bar after the last counted one.
    const TimeSigMarker& last = ms.back();
    return BarPosition{bars_before + 1u, 0.0, last.signature, last.beat};
  });
}

// [SECTION] editing ---------------------------------------------------------

void upsert_marker(std::vector<TimeSigMarker>& markers, double beat, TimeSignature signature) {
  const double b = core::nan_max(beat, 0.0);
  for (TimeSigMarker& m : markers) {
    if (std::abs(m.beat - b) < kMarkerPlaceBeat) {
      // The marker keeps its own beat: placing at 4.0000005 onto a marker at 4.0 changes only the
      // signature.
      m.signature = signature;
      return;
    }
  }
  markers.push_back(TimeSigMarker{b, signature});
  stable_sort_by_beat(markers);
}

bool remove_marker(std::vector<TimeSigMarker>& markers, std::size_t index) {
  // The range test guards the element access after it. Refusing the start marker keeps the opening
  // meter in the list.
  if (index >= markers.size() || is_start_marker(markers[index])) return false;
  markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void clear_markers(std::vector<TimeSigMarker>& markers) {
  TimeSignature start;
  for (const TimeSigMarker& m : markers) {
    if (is_start_marker(m)) {
      start = m.signature;
      break;
    }
  }
  // The signature was copied out beforehand, because assign discards the old markers.
  markers.assign(1, TimeSigMarker{0.0, start});
}

bool move_marker(std::vector<TimeSigMarker>& markers, std::size_t index, double new_beat) {
  if (index >= markers.size() || is_start_marker(markers[index])) return false;
  const TimeSignature signature = markers[index].signature;
  // Erasing before the search keeps the marker from matching itself when it moves by less than
  // 1e-6. From here on index no longer refers to it: with markers at 0, 4 and 8, moving index 1 to
  // 10 leaves it at index 2.
  markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
  const double b = core::nan_max(new_beat, 0.0);
  for (TimeSigMarker& m : markers) {
    if (std::abs(m.beat - b) < kMarkerPlaceBeat) {
      m.signature = signature;  // merged into the marker already there
      return true;
    }
  }
  markers.push_back(TimeSigMarker{b, signature});
  stable_sort_by_beat(markers);
  return true;
}

// [SECTION] JSON ------------------------------------------------------------

core::Json to_json_value(const TimeSigMarker& marker) {
  return core::RecordWriter().field("beat", marker.beat).field("signature", marker.signature).take();
}

void from_json_value(const core::Json& value, TimeSigMarker& marker) {
  static constexpr std::array<std::string_view, 2> kFields{"beat", "signature"};
  core::RecordReader r(value, "TimeSigMarker", kFields);
  marker.beat = r.required<double>("beat");
  marker.signature = r.required<TimeSignature>("signature");
}

core::Json to_json_value(const LaneTimeSignature& lane) {
  return core::RecordWriter()
      .field("signature", lane.signature)
      .field("polymeter", lane.polymeter)
      .field("grid_steps_per_beat", lane.grid_steps_per_beat)
      .field("custom_grid", lane.custom_grid)
      .take();
}

void from_json_value(const core::Json& value, LaneTimeSignature& lane) {
  static constexpr std::array<std::string_view, 4> kFields{"signature", "polymeter", "grid_steps_per_beat",
                                                           "custom_grid"};
  core::RecordReader r(value, "LaneTimeSignature", kFields);
  lane.signature = r.required<TimeSignature>("signature");
  // The fallbacks equal the member initializers of LaneTimeSignature, so a record holding only a
  // signature reads like a new lane with that meter.
  lane.polymeter = r.or_default<bool>("polymeter", false);
  lane.grid_steps_per_beat = r.or_default<std::uint32_t>("grid_steps_per_beat", 4);
  lane.custom_grid = r.or_default<bool>("custom_grid", false);
}

}  // namespace quorindel::model
