// Grid lines: the worked windows, the step running sum, the merge of close
// lines, a literal reference for lane grids, and the bounds on absurd input.
#include "model/grid_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/numeric.hpp"

namespace quorindel::model {
namespace {

using Markers = std::vector<TimeSigMarker>;
constexpr TimeSignature k44{4, 4};
constexpr TimeSignature k34{3, 4};

std::vector<double> beats_of(const std::vector<GridLine>& lines, bool bars) {
  std::vector<double> out;
  for (const GridLine& l : lines) {
    if (l.is_bar == bars) out.push_back(l.beat);
  }
  return out;
}

const GridLine* line_at(const std::vector<GridLine>& lines, double beat) {
  for (const GridLine& l : lines) {
    if (std::abs(l.beat - beat) < 1e-9) return &l;
  }
  return nullptr;
}

TEST(GlobalGridLines, WorkedWindows) {
  const auto one = global_grid_lines(Markers{{0.0, k44}}, 0.0, 8.0);
  EXPECT_EQ(beats_of(one, true), (std::vector<double>{0, 4, 8}));
  EXPECT_EQ(beats_of(one, false), (std::vector<double>{1, 2, 3, 5, 6, 7}));

  const auto two = global_grid_lines(Markers{{0.0, k44}, {6.0, k34}}, 0.0, 12.0);
  EXPECT_EQ(beats_of(two, true), (std::vector<double>{0, 4, 6, 9, 12}));
  EXPECT_EQ(beats_of(two, false), (std::vector<double>{1, 2, 3, 5, 7, 8, 10, 11}));
  EXPECT_EQ(line_at(two, 4.0)->signature, k44);
  EXPECT_EQ(line_at(two, 6.0)->signature, k34);
  EXPECT_EQ(line_at(two, 7.0)->signature, k34);

  // A marker on a bar line of the previous meter: one line, the earlier meter.
  const auto on_bar = global_grid_lines(Markers{{0.0, k44}, {8.0, k34}}, 0.0, 12.0);
  EXPECT_EQ(beats_of(on_bar, true), (std::vector<double>{0, 4, 8, 11}));
  EXPECT_EQ(beats_of(on_bar, false), (std::vector<double>{1, 2, 3, 5, 6, 7, 9, 10}));
  EXPECT_EQ(line_at(on_bar, 8.0)->signature, k44);

  // Beat lines stay on whole beats of the arrangement after a marker at 2.5.
  const auto off_beat = global_grid_lines(Markers{{0.0, k44}, {2.5, k34}}, 0.0, 9.0);
  EXPECT_EQ(beats_of(off_beat, true), (std::vector<double>{0, 2.5, 5.5, 8.5}));
  EXPECT_EQ(beats_of(off_beat, false), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(GlobalGridLines, WindowEdgesAndDefaultMeter) {
  const auto late = global_grid_lines(Markers{{0.0, k44}}, 0.5, 4.0);
  EXPECT_EQ(beats_of(late, true), (std::vector<double>{4}));
  EXPECT_EQ(beats_of(late, false), (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(global_grid_lines(Markers{{0.0, k44}}, 4.0, 4.0).empty());
  EXPECT_TRUE(global_grid_lines(Markers{{0.0, k44}}, 4.0, 2.0).empty());
  // A negative start reads as 0; an empty marker list is one 0/0 meter: a bar
  // line on every whole beat and no beat lines.
  const auto plain = global_grid_lines({}, -5.0, 3.0);
  EXPECT_EQ(beats_of(plain, true), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_TRUE(beats_of(plain, false).empty());
  EXPECT_EQ(plain.front().signature, TimeSignature{});
}

TEST(LaneSubdivisionGridLines, BarsBeatsAndSubdivisions) {
  const auto lines = lane_subdivision_grid_lines(k34, 4, 0.0, 1.0, 0.0);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], (GridLine{0.0, k34, true}));
  EXPECT_EQ(lines[1], (GridLine{0.25, k34, false}));
  EXPECT_EQ(lines[2], (GridLine{0.5, k34, false}));
  EXPECT_EQ(lines[3], (GridLine{0.75, k34, false}));
  EXPECT_EQ(lines[4], (GridLine{1.0, k34, false}));

  // Running sums: 10 steps reach 0.9999999999999999 (> 0.999999999): nine
  // lines per beat; 7 steps stop at 0.9999999999999998 after six.
  EXPECT_EQ(lane_subdivision_grid_lines({1, 4}, 10, 0.0, 0.99999, 0.0).size(), 10u);
  EXPECT_EQ(lane_subdivision_grid_lines({1, 4}, 7, 0.0, 0.99999, 0.0).size(), 7u);
  EXPECT_EQ(lane_subdivision_grid_lines({1, 4}, 10, 0.0, 2.0, 0.0).size(), 21u);  // none doubled on a beat

  // Steps 0 behave as 1: bar and beat lines only.
  const auto coarse = lane_subdivision_grid_lines(k44, 0, 0.0, 4.0, 0.0);
  EXPECT_EQ(beats_of(coarse, true), (std::vector<double>{0, 4}));
  EXPECT_EQ(beats_of(coarse, false), (std::vector<double>{1, 2, 3}));

  // 0/0: bar lines only, one per beat; lines anchored at the origin.
  const auto zero = lane_subdivision_grid_lines({}, 4, 0.0, 2.0, 0.5);
  EXPECT_EQ(beats_of(zero, true), (std::vector<double>{0.5, 1.5}));
  EXPECT_TRUE(beats_of(zero, false).empty());

  // An empty window gives at most a line at s.
  EXPECT_EQ(lane_subdivision_grid_lines(k44, 4, 4.0, 2.0, 0.0), (std::vector<GridLine>{{4.0, k44, true}}));
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 4, 4.1, 2.0, 0.0).empty());
}

// The lane-grid rule as written, with no shortcuts.
std::vector<GridLine> reference_lane_lines(TimeSignature sig, std::uint32_t steps_per_beat, double start,
                                           double end, double origin) {
  const double s = std::fmax(start, 0.0);
  const double e = std::fmax(end, s);
  const double step = 1.0 / std::max<std::uint32_t>(steps_per_beat, 1);
  const double lo = s - 1e-9;
  const double hi = e + 1e-9;
  const double len = std::max<std::uint32_t>(sig.beats_per_bar, 1);
  std::int64_t k = core::sat_cast<std::int64_t>(std::floor((s - origin) / len));
  double b = static_cast<double>(k) * len + origin;
  std::vector<GridLine> lines;
  for (; b <= hi; b = static_cast<double>(++k) * len + origin) {
    if (b >= lo) lines.push_back({b, sig, true});
    if (sig.beats_per_bar == 0) continue;
    for (std::uint32_t j = 0; j < sig.beats_per_bar; ++j) {
      const double p = b + j;
      if (p > hi) break;
      if (j > 0 && p >= lo) lines.push_back({p, sig, false});
      for (double t = step; t < 0.999999999; t += step) {
        if (t > 1e-9 && p + t >= lo && p + t <= hi) lines.push_back({p + t, sig, false});
      }
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const GridLine& a, const GridLine& c) { return a.beat < c.beat; });
  std::vector<GridLine> out;
  for (const GridLine& l : lines) {
    if (out.empty() || !(std::abs(l.beat - out.back().beat) < 1e-6)) out.push_back(l);
  }
  return out;
}

TEST(LaneSubdivisionGridLines, MatchesTheLiteralRuleOnRandomWindows) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::uint32_t> num(0, 40), steps(0, 12);
  std::uniform_real_distribution<double> pos(-5.0, 200.0), width(-1.0, 30.0), origin(-20.0, 20.0);
  for (int trial = 0; trial < 500; ++trial) {
    const TimeSignature sig{num(rng), 4};
    const std::uint32_t st = steps(rng);
    const double s = pos(rng);
    const double e = s + width(rng);
    const double o = trial % 3 == 0 ? 0.0 : origin(rng);
    const auto got = lane_subdivision_grid_lines(sig, st, s, e, o);
    ASSERT_EQ(got, reference_lane_lines(sig, st, s, e, o))
        << sig.display() << " steps " << st << " window " << s << ".." << e << " origin " << o;
    for (std::size_t i = 1; i < got.size(); ++i) ASSERT_GE(got[i].beat - got[i - 1].beat, 1e-6);
  }
}

TEST(LaneGridLines, BarLinesFromTheOrigin) {
  EXPECT_EQ(lane_grid_lines({5, 4}, 0.0, 12.0, 2.0), (std::vector<double>{2, 7, 12}));
  EXPECT_EQ(lane_grid_lines({}, 0.5, 3.0, 0.0), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(lane_grid_lines(k44, 4.0, 1.0, 0.0), (std::vector<double>{4}));
  EXPECT_EQ(lane_grid_lines(k34, 0.0, 6.0, 100.0), (std::vector<double>{1, 4}));  // backwards from the origin
}

TEST(GridBounds, AbsurdWindowsGiveNoLinesInsteadOfLooping) {
  constexpr double kHuge = 1e17;  // beyond 2^53: whole beats no longer step by one
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const Markers m{{0.0, k44}};
  EXPECT_TRUE(global_grid_lines(m, kHuge, kHuge + 64.0).empty());
  EXPECT_TRUE(global_grid_lines(m, 0.0, kInf).empty());
  EXPECT_TRUE(global_grid_lines(m, 0.0, 1e9).empty());  // would need a billion lines
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 4, kHuge, kHuge + 4.0, 0.0).empty());
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 4294967295u, 0.0, 1.0, 0.0).empty());
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 64, 0.0, 1e7, 0.0).empty());
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 4, 0.0, 8.0, -kInf).empty());
  EXPECT_TRUE(lane_subdivision_grid_lines(k44, 4, 0.0, 8.0, std::nan("")).empty());
  EXPECT_TRUE(lane_grid_lines(k44, 0.0, kHuge, 0.0).empty());
  EXPECT_TRUE(lane_grid_lines({1, 4}, 0.0, 1e8, 0.0).empty());
  EXPECT_TRUE(lane_grid_lines(k44, 0.0, 8.0, 1e300).empty());
  // A meter marker far beyond the window or beyond 2^53 does not disturb the rest.
  const auto far = global_grid_lines(Markers{{0.0, k44}, {1e300, k34}}, 0.0, 4.0);
  EXPECT_EQ(beats_of(far, true), (std::vector<double>{0, 4}));
  // A bar far longer than the window: only the lines inside it are visited.
  const auto long_bar = lane_subdivision_grid_lines({4000000000u, 4}, 4, 3999999990.0, 3999999991.0, 0.0);
  EXPECT_EQ(beats_of(long_bar, false), (std::vector<double>{3999999990.0, 3999999990.25, 3999999990.5,
                                                            3999999990.75, 3999999991.0}));
  // A NaN start reads as 0.
  EXPECT_EQ(beats_of(global_grid_lines(m, std::nan(""), 4.0), true), (std::vector<double>{0, 4}));
}

}  // namespace
}  // namespace quorindel::model
