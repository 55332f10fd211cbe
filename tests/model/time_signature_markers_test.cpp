// Meter markers: normalising, lookups, editing operations, bar numbering and
// the JSON forms of markers and lane records.
#include "model/time_signature_markers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

using Markers = std::vector<TimeSigMarker>;
// A `{}` signature in the expectations is 0/0, not 4/4, so a result that fell back to the default
// differs from all four of these.
constexpr TimeSignature k44{4, 4};
constexpr TimeSignature k34{3, 4};
constexpr TimeSignature k54{5, 4};
constexpr TimeSignature k78{7, 8};

// An empty list becomes a single 0/0 marker at beat 0. A list that starts later gets a start
// marker that borrows the signature of its earliest marker, so 3/4 at beat 8 also governs beats 0
// to 8.
TEST(NormalizedMarkers, SortsMergesAndStartsAtZero) {
  EXPECT_EQ(normalized_markers({}), (Markers{{0.0, {}}}));
  EXPECT_EQ(normalized_markers(Markers{{8.0, k34}}), (Markers{{0.0, k34}, {8.0, k34}}));
  // Sorting comes before merging: the gap between 4.0 and 4.0000000001 is 1e-10, below the 1e-9
  // limit, so the pair becomes one marker with the beat and signature of the later one.
  EXPECT_EQ(normalized_markers(Markers{{4.0, k34}, {0.0, k44}, {4.0000000001, k54}}),
            (Markers{{0.0, k44}, {4.0000000001, k54}}));
  // A chain of markers each within 1e-9 of the previous collapses into its last.
  EXPECT_EQ(normalized_markers(Markers{{0.0, k44}, {1.0, k34}, {1.0 + 6e-10, k54}, {1.0 + 1.2e-9, k78}}),
            (Markers{{0.0, k44}, {1.0 + 1.2e-9, k78}}));
  // Equal beats keep their stored order, so the later stored marker wins.
  EXPECT_EQ(normalized_markers(Markers{{2.0, k54}, {0.0, k44}, {2.0, k34}}), (Markers{{0.0, k44}, {2.0, k34}}));
  // 1e-9 apart is not "the same beat"; -0.0 counts as a start at 0.
  const Markers apart{{-0.0, k44}, {1.0, k34}, {1.0 + 2e-9, k54}};
  // The comparison treats -0.0 and 0.0 as equal, so it does not tell whether the sign of the zero
  // is kept.
  EXPECT_EQ(normalized_markers(apart), apart);
}

TEST(NormalizedMarkers, RecognisesListsThatNeedNoCopy) {
  EXPECT_TRUE(markers_are_normalized(Markers{{0.0, k44}, {6.0, k34}}));
  EXPECT_FALSE(markers_are_normalized(Markers{}));
  // The start has to be at zero itself; 1e-12 is refused although it lies well inside the merge
  // tolerance.
  EXPECT_FALSE(markers_are_normalized(Markers{{1e-12, k44}}));
  EXPECT_FALSE(markers_are_normalized(Markers{{0.0, k44}, {6.0, k34}, {5.0, k54}}));
  // Ascending order is not enough: 5e-10 apart is a pair that normalising would still merge.
  EXPECT_FALSE(markers_are_normalized(Markers{{0.0, k44}, {6.0, k34}, {6.0 + 5e-10, k54}}));
  EXPECT_FALSE(markers_are_normalized(Markers{{0.0, k44}, {std::nan(""), k34}}));
}

TEST(SignatureAt, LooksAheadByTolerance) {
  const Markers m{{0.0, k44}, {4.0, k34}};
  // The marker at 4.0 is 5e-10 ahead and already applies. In the next line it is 2e-9 ahead,
  // beyond the 1e-9 tolerance, so 4/4 still holds.
  EXPECT_EQ(signature_at(m, 3.9999999995), k34);
  EXPECT_EQ(signature_at(m, 3.999999998), k44);
  // Before beat 0, and for NaN, no marker applies and the answer is the default 0/0, whereas
  // -5e-10 is close enough to count as the start.
  EXPECT_EQ(signature_at(m, -1.0), TimeSignature{});
  EXPECT_EQ(signature_at(m, -5e-10), k44);
  EXPECT_EQ(signature_at(m, std::nan("")), TimeSignature{});
  EXPECT_EQ(signature_at({}, 10.0), TimeSignature{});
  // An unsorted list without a start marker reads as its normal form.
  const Markers stored{{8.0, k78}, {4.0, k34}};
  // The normal form is 3/4 at 0, 3/4 at 4 and 7/8 at 8: the earliest marker by beat supplies the
  // start, not the first one stored.
  EXPECT_EQ(signature_at(stored, 0.0), k34);
  EXPECT_EQ(signature_at(stored, 9.0), k78);
}

TEST(SignatureAt, StoredListsAgreeWithTheirNormalForm) {
  // The fixed seed makes a failing trial repeatable with the same standard library; the
  // distributions may draw other values with another one.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> count(0, 6), beat(0, 24), num(0, 9);
  for (int trial = 0; trial < 300; ++trial) {
    Markers stored;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      // Beats fall on a half-beat grid from 0 to 12, so duplicates, unsorted lists and lists
      // without a start all turn up. A numerator of 0 brings in the zero meter as well.
      stored.push_back({beat(rng) * 0.5, {static_cast<std::uint32_t>(num(rng)), 4}});
    }
    const Markers normal = normalized_markers(stored);
    ASSERT_TRUE(markers_are_normalized(normal));
    // Quarter-beat steps are exact in binary, so the probes land on markers as well as between
    // them, before beat 0 and past the last possible marker at 12.
    for (double b = -1.0; b < 14.0; b += 0.25) {
      ASSERT_EQ(signature_at(stored, b), signature_at(normal, b));
      ASSERT_EQ(bar_position_at(stored, b), bar_position_at(normal, b));
    }
  }
}

TEST(LaneSignatureAt, PolymeterLanesKeepTheirOwnMeter) {
  const Markers m{{0.0, k44}};
  // The fields are signature, polymeter, grid steps per beat and custom grid. Only the polymeter
  // flag makes a lane use its own signature.
  const std::vector<LaneTimeSignature> lanes{{k78, true, 4, false}, {k54, false, 4, true}};
  EXPECT_EQ(lane_signature_at(m, lanes, 0, 2.0), k78);
  EXPECT_EQ(lane_signature_at(m, lanes, 1, 2.0), k44);  // custom grid alone follows the global meter
  EXPECT_EQ(lane_signature_at(m, lanes, 5, 2.0), k44);  // no record for that lane
}

TEST(BarPositionAt, CountsWholeBarsOfEachSegment) {
  const Markers m{{0.0, k44}, {10.0, k34}};
  struct Case {
    double beat;
    BarPosition expected;
  };
  // The 4/4 segment from 0 to 10 holds two whole bars, and the cut-off third bar is not counted.
  // Bar number 3 therefore occurs twice: for beats 8 to 10, and again for the first 3/4 bar at
  // beat 10. Negative and NaN beats answer with the very start.
  const Case cases[] = {
      {0.0, {1, 0.0, k44, 0.0}},    {5.0, {2, 1.0, k44, 0.0}},    {8.0, {3, 0.0, k44, 0.0}},
      {9.0, {3, 1.0, k44, 0.0}},
      {9.5, {3, 1.5, k44, 0.0}},    {10.0, {3, 0.0, k34, 10.0}},  {12.5, {3, 2.5, k34, 10.0}},
      {13.0, {4, 0.0, k34, 10.0}},  {16.0, {5, 0.0, k34, 10.0}},  {-3.0, {1, 0.0, k44, 0.0}},
      {std::nan(""), {1, 0.0, k44, 0.0}},
      {9.9999999995, {3, 0.0, k34, 10.0}},  // within 1e-9 of the marker: its segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beat);
    const BarPosition p = bar_position_at(m, c.beat);
    EXPECT_EQ(p.bar, c.expected.bar);
    EXPECT_NEAR(p.beat_in_bar, c.expected.beat_in_bar, 1e-6);
    EXPECT_EQ(p.signature, c.expected.signature);
    EXPECT_EQ(p.marker_beat, c.expected.marker_beat);
  }
}

TEST(BarPositionAt, ZeroMeterCountsOneBeatPerBar) {
  // With 0/0 a bar lasts one beat: 2.5 is two whole bars plus 0.5, hence bar 3. The note value
  // does not affect the length either, as 7/8 fills 7 beats in the next line.
  EXPECT_EQ(bar_position_at({}, 2.5), (BarPosition{3, 0.5, {}, 0.0}));
  EXPECT_EQ(bar_position_at(Markers{{0.0, k78}}, 7.0), (BarPosition{2, 0.0, k78, 0.0}));
  EXPECT_EQ(bar_position_at(Markers{{0.0, {0, 4}}}, 3.0).signature, (TimeSignature{0, 4}));  // stored as is
  // Bar numbers saturate per segment and wrap as 32-bit when added up.
  EXPECT_EQ(bar_position_at(Markers{{0.0, {1, 4}}}, 1e12).bar, 0u);  // 4294967295 + 1 wraps
  const BarPosition far = bar_position_at(Markers{{0.0, k44}}, std::numeric_limits<double>::infinity());
  EXPECT_EQ(far.signature, k44);  // outside the model, but answered
}

// Editing treats beats less than 1e-6 apart as the same marker, a far wider tolerance than the
// 1e-9 used by normalising and lookups.
TEST(UpsertMarker, ResignsNearbyMarkersOrInsertsSorted) {
  Markers m{{0.0, k44}, {8.0, k34}};
  upsert_marker(m, -2.0, k78);  // works on beat 0: re-signs the start marker
  EXPECT_EQ(m, (Markers{{0.0, k78}, {8.0, k34}}));
  upsert_marker(m, 8.0000005, k54);  // within 1e-6: re-signs, keeps the beat
  EXPECT_EQ(m, (Markers{{0.0, k78}, {8.0, k54}}));
  upsert_marker(m, 4.0, k34);
  EXPECT_EQ(m, (Markers{{0.0, k78}, {4.0, k34}, {8.0, k54}}));
  upsert_marker(m, 8.0000011, k44);  // 1e-6 or more away is a new marker
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[3], (TimeSigMarker{8.0000011, k44}));
  Markers empty;
  upsert_marker(empty, std::nan(""), k34);
  EXPECT_EQ(empty, (Markers{{0.0, k34}}));
}

TEST(RemoveAndClearMarkers, StartMarkerStays) {
  Markers m{{0.0, k44}, {4.0, k34}, {8.0, k54}};
  EXPECT_FALSE(remove_marker(m, 0));
  // Index 3 is one past the end; it is refused and the list stays as it was.
  EXPECT_FALSE(remove_marker(m, 3));
  EXPECT_TRUE(remove_marker(m, 1));
  EXPECT_EQ(m, (Markers{{0.0, k44}, {8.0, k54}}));

  Markers near_zero{{4.0, k34}, {5e-10, k78}};
  // The refusal goes by the beat, not by the position in the list: this marker is stored second.
  EXPECT_FALSE(remove_marker(near_zero, 1));  // at most 1e-9 counts as the start marker
  clear_markers(near_zero);
  EXPECT_EQ(near_zero, (Markers{{0.0, k78}}));

  Markers no_start{{4.0, k34}};
  // Clearing does not borrow the 3/4 from beat 4 the way normalising does; with no marker near
  // zero, the start falls back to 0/0.
  clear_markers(no_start);
  EXPECT_EQ(no_start, (Markers{{0.0, {}}}));
}

TEST(MoveMarker, MovesMergesOrRefuses) {
  // The moves below build on each other, so every index refers to the list left by the step
  // before.
  const Markers start{{0.0, k44}, {4.0, k34}, {8.0, k54}};
  Markers m = start;
  EXPECT_FALSE(move_marker(m, 0, 2.0));
  EXPECT_FALSE(move_marker(m, 9, 2.0));
  EXPECT_EQ(m, start);

  EXPECT_TRUE(move_marker(m, 2, 2.0));
  EXPECT_EQ(m, (Markers{{0.0, k44}, {2.0, k54}, {4.0, k34}}));

  // The target is 9e-7 from the marker at 4.0. The moved signature wins, the beat already there
  // stays, and the list shrinks by one.
  EXPECT_TRUE(move_marker(m, 1, 4.0000009));  // onto another marker: merged into it
  EXPECT_EQ(m, (Markers{{0.0, k44}, {4.0, k54}}));

  EXPECT_TRUE(move_marker(m, 1, -3.0));  // onto beat 0: re-signs the start marker
  EXPECT_EQ(m, (Markers{{0.0, k54}}));
}

TEST(MarkerJson, MarkersAndLaneRecords) {
  EXPECT_EQ(core::write_json(TimeSigMarker{8.5, k78}).dump(),
            R"({"beat":8.5,"signature":{"beats_per_bar":7,"note_value":8}})");
  EXPECT_EQ(*core::parse_json_as<TimeSigMarker>(R"({"signature": [3, 4], "beat": 12})"),
            (TimeSigMarker{12.0, k34}));
  EXPECT_EQ(*core::parse_json_as<TimeSigMarker>(R"([2, {"beats_per_bar": 3, "note_value": 4}])"),
            (TimeSigMarker{2.0, k34}));
  // Both fields are required, and a beat must be a number: neither a string nor null will do.
  for (const char* bad : {R"({"beat": 1})", R"({"signature": [3, 4]})", R"({"beat": "1", "signature": [3, 4]})",
                          R"({"beat": null, "signature": [3, 4]})", R"([1])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(core::parse_json_as<TimeSigMarker>(bad).ok());
  }

  const LaneTimeSignature lane{k78, true, 3, false};
  EXPECT_EQ(core::write_json(lane).dump(),
            R"({"custom_grid":false,"grid_steps_per_beat":3,"polymeter":true,)"
            R"("signature":{"beats_per_bar":7,"note_value":8}})");
  EXPECT_EQ(*core::parse_json_as<LaneTimeSignature>(core::write_json(lane).dump()), lane);
  EXPECT_EQ(*core::parse_json_as<LaneTimeSignature>(R"({"signature": [7, 8]})"),
            (LaneTimeSignature{k78, false, 4, false}));
  // An array may stop early, and the remaining fields take their defaults (grid of 4, flags off).
  // Only the signature has no default.
  EXPECT_EQ(*core::parse_json_as<LaneTimeSignature>(R"([[7, 8], true])"), (LaneTimeSignature{k78, true, 4, false}));
  for (const char* bad : {R"({"polymeter": true})", R"({"signature": [7, 8], "polymeter": 1})",
                          R"({"signature": [7, 8], "grid_steps_per_beat": -4})",
                          R"([[7, 8], true, 4, false, 0])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(core::parse_json_as<LaneTimeSignature>(bad).ok());
  }
}

}  // namespace
}  // namespace quorindel::model
