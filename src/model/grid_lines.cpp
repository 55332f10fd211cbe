#include "model/grid_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.hpp"

// [SECTION] shared helpers
// [SECTION] global grid
// [SECTION] lane grids

namespace quorindel::model {

namespace {

// [SECTION] shared helpers ----------------------------------------------------

constexpr double kAccept = 1e-9;  // lines accepted this far outside the window
constexpr double kMerge = 1e-6;   // lines closer than this are one line

struct Window {
  double s = 0.0;
  double e = 0.0;
};

Window clamp_window(double start, double end) noexcept {
  const double s = core::nan_max(start, 0.0);
  return {s, core::nan_max(end, s)};
}

bool within_grid_range(double beat) noexcept { return std::abs(beat) <= kMaxGridBeat; }

// Counts loop steps; a call that runs out returns no lines.
class Budget {
 public:
  bool spend(std::size_t n = 1) noexcept {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }

 private:
  std::size_t left_ = kMaxGridLines;
};

// floor(x) as a signed 64-bit line index, saturating; NaN gives 0.
std::int64_t line_index(double x) noexcept { return core::sat_cast<std::int64_t>(std::floor(x)); }

double bar_at(std::int64_t k, double len, double anchor) noexcept { return static_cast<double>(k) * len + anchor; }

// Stable sort by beat (skipped when already ascending), then keep the first
// line of every run closer than 1e-6 to the last kept line.
void sort_and_merge(std::vector<GridLine>& lines) {
  const auto by_beat = [](const GridLine& a, const GridLine& b) { return core::FloatTotalLess{}(a.beat, b.beat); };
  if (!std::is_sorted(lines.begin(), lines.end(), by_beat)) std::stable_sort(lines.begin(), lines.end(), by_beat);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (kept > 0 && std::abs(lines[i].beat - lines[kept - 1].beat) < kMerge) continue;
    lines[kept++] = lines[i];
  }
  lines.resize(kept);
}

}  // namespace

// [SECTION] global grid -------------------------------------------------------

std::vector<GridLine> global_grid_lines(std::span<const TimeSigMarker> markers, double start, double end) {
  const auto [s, e] = clamp_window(start, end);
  if (!within_grid_range(e)) return {};
  const std::vector<TimeSigMarker> ms = normalized_markers(markers);

  std::vector<GridLine> lines;
  Budget budget;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    const TimeSigMarker& m = ms[i];
    const double f = m.beat;
    if (!within_grid_range(f)) continue;  // also NaN
    const double next = i + 1 < ms.size() ? ms[i + 1].beat : std::numeric_limits<double>::infinity();
    const double len = m.signature.bar_length_beats();
    const double lo = core::nan_max(f, s);
    const double hi = core::nan_min(next, e);
    if (lo >= hi) continue;

    // Bar lines of this segment.
    std::int64_t k = line_index((lo - f) / len);
    for (double b = bar_at(k, len, f); b <= hi + kAccept; b = bar_at(++k, len, f)) {
      if (!budget.spend()) return {};
      if (b >= s - kAccept) lines.push_back({b, m.signature, true});
    }
    // Whole beats of the arrangement strictly inside the segment, except
    // those on this segment's bar lines.
    for (double a = std::ceil(lo); a < hi; a += 1.0) {
      if (!budget.spend()) return {};
      if (a >= s && std::fmod(a - f, len) > 0.01) lines.push_back({a, m.signature, false});
    }
  }
  sort_and_merge(lines);
  return lines;
}

// [SECTION] lane grids --------------------------------------------------------

namespace {

// Collects lines that normally arrive in ascending order, merging close ones
// on the way (what a stable sort followed by the merge gives for an
// ascending sequence). A line that arrives out of order is noted; the caller
// then generates again into a plain list and sorts it.
class AscendingSink {
 public:
  explicit AscendingSink(std::vector<GridLine>& out) : out_(out) {}
  void add(const GridLine& line) {
    if (line.beat < last_) {
      in_order_ = false;
      return;
    }
    last_ = line.beat;
    if (line.beat - last_kept_ < kMerge) return;  // ascending: the difference is never negative
    last_kept_ = line.beat;
    out_.push_back(line);
  }
  bool in_order() const noexcept { return in_order_; }

 private:
  std::vector<GridLine>& out_;
  double last_ = -std::numeric_limits<double>::infinity();
  double last_kept_ = -std::numeric_limits<double>::infinity();
  bool in_order_ = true;
};

class PlainSink {
 public:
  explicit PlainSink(std::vector<GridLine>& out) : out_(out) {}
  void add(const GridLine& line) { out_.push_back(line); }

 private:
  std::vector<GridLine>& out_;
};

struct LaneGrid {
  TimeSignature signature;
  double s = 0.0;
  double e = 0.0;
  double origin = 0.0;
  std::vector<double> offsets;  // subdivision offsets inside a beat
};

// Bars, beats and subdivisions of one lane meter into `sink`; false when the
// line budget ran out.
template <class Sink>
bool generate_lane_lines(const LaneGrid& g, Sink& sink) {
  const double lo = g.s - kAccept;
  const double hi = g.e + kAccept;
  const double len = g.signature.bar_length_beats();
  const std::uint32_t beats = g.signature.beats_per_bar;
  Budget budget;
  std::int64_t k = line_index((g.s - g.origin) / len);
  for (double b = bar_at(k, len, g.origin); b <= hi; b = bar_at(++k, len, g.origin)) {
    if (!budget.spend()) return false;
    if (b >= lo) sink.add({b, g.signature, true});
    // Beats that end more than a beat before the window add nothing: skip them.
    const double skip = std::floor(lo - b) - 3.0;
    const std::uint32_t first = skip > 0.0 ? core::sat_cast<std::uint32_t>(skip) : 0;
    for (std::uint32_t j = first; j < beats; ++j) {
      const double p = b + static_cast<double>(j);
      if (p > hi) break;
      if (!budget.spend(g.offsets.size() + 1)) return false;
      if (j > 0 && p >= lo) sink.add({p, g.signature, false});
      for (const double t : g.offsets) {
        const double q = p + t;
        if (q >= lo && q <= hi) sink.add({q, g.signature, false});
      }
    }
  }
  return true;
}

}  // namespace

std::vector<GridLine> lane_subdivision_grid_lines(TimeSignature signature, std::uint32_t steps_per_beat,
                                                  double start, double end, double origin) {
  const auto [s, e] = clamp_window(start, end);
  if (!within_grid_range(e) || !within_grid_range(origin)) return {};
  const std::uint32_t steps = std::max<std::uint32_t>(steps_per_beat, 1);
  if (steps > kMaxGridLines) return {};
  const double len = signature.bar_length_beats();
  if (bar_at(line_index((s - origin) / len), len, origin) > e + kAccept) return {};

  std::vector<GridLine> lines;
  if (signature.beats_per_bar == 0) {
    // Bar lines only, one per beat: ascending and a beat apart.
    const double lo = s - kAccept;
    const double hi = e + kAccept;
    Budget budget;
    std::int64_t k = line_index((s - origin) / len);
    for (double b = bar_at(k, len, origin); b <= hi; b = bar_at(++k, len, origin)) {
      if (!budget.spend()) return {};
      if (b >= lo) lines.push_back({b, signature, true});
    }
    return lines;
  }

  LaneGrid grid{signature, s, e, origin, {}};
  // Offsets of the subdivisions inside a beat: a running sum, as drawn.
  const double step = 1.0 / static_cast<double>(steps);
  grid.offsets.reserve(steps);
  for (double t = step; t < 0.999999999; t += step) {
    if (t > 1e-9) grid.offsets.push_back(t);
  }
  const double expected = (e - s + len) * static_cast<double>(grid.offsets.size() + 1) + 2.0;
  lines.reserve(std::min(kMaxGridLines, core::sat_cast<std::size_t>(expected)));

  AscendingSink ascending(lines);
  if (!generate_lane_lines(grid, ascending)) return {};
  if (ascending.in_order()) return lines;
  // Rounding at large beats put a line out of order: sort the full list.
  lines.clear();
  PlainSink plain(lines);
  if (!generate_lane_lines(grid, plain)) return {};
  sort_and_merge(lines);
  return lines;
}

std::vector<double> lane_grid_lines(TimeSignature signature, double start, double end, double origin) {
  const auto [s, e] = clamp_window(start, end);
  if (!within_grid_range(e) || !within_grid_range(origin)) return {};
  const double hi = e + kAccept;
  const double len = signature.bar_length_beats();
  std::vector<double> out;
  Budget budget;
  std::int64_t k = line_index((s - origin) / len);
  for (double b = bar_at(k, len, origin); b <= hi; b = bar_at(++k, len, origin)) {
    if (!budget.spend()) return {};
    if (b >= s - kAccept) out.push_back(b);
  }
  return out;
}

}  // namespace quorindel::model
