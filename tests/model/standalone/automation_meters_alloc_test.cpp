// Proves that the lookups the scheduler and the mixer make per pass or per
// frame allocate nothing: automation lane evaluation (sorted, unsorted and
// NaN lanes), the volume rules, the playlist lookups, applying an fx lane to
// a chain the caller owns, and the meter lookups on a normalized or empty
// marker list. Global operator new is replaced by a counting one (this file
// is its own executable).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "model/automation.hpp"
#include "model/time_signature_markers.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::model {
namespace {

TEST(RealTimeLookups, CounterSeesAnAllocation) {
  AllocationCounter counter;
  auto* v = new std::vector<float>(16);
  delete v;
  EXPECT_GE(counter.count(), 1);
}

TEST(RealTimeLookups, AutomationEvaluationDoesNotAllocate) {
  AutomationLane sorted;
  for (int i = 0; i < 64; ++i) sorted.points.push_back({i * 0.5f, (i % 7) / 7.0f});
  AutomationLane unsorted = sorted;
  std::swap(unsorted.points[3], unsorted.points[40]);
  AutomationLane with_nan = sorted;
  with_nan.points[10].beat = std::numeric_limits<float>::quiet_NaN();

  PatternAutomation pattern{sorted, unsorted};
  PlaylistAutomation playlist;
  playlist.lanes = {{"m", AutomationTarget::MasterVolume{}, sorted},
                    {"v", AutomationTarget::InstrumentVolume{2}, unsorted},
                    {"p", AutomationTarget::PluginParam{2, 0, 7}, with_nan}};
  const EffectChain stored{{EffectKind::Reverb{}, false, {}}, {EffectKind::LowPass{}, true, {}}};
  EffectChain scratch;
  scratch.reserve(stored.size());

  float sink = 0.0f;
  AllocationCounter counter;
  for (float t = -2.0f; t < 40.0f; t += 0.0625f) {
    sink += sorted.value_at(t) + unsorted.value_at(t) + with_nan.value_at(t);
    sink += pattern.apply_volume(0.8f, t);
    sink += playlist.master_volume_at(t, 1.0f) + playlist.instrument_volume_at(2, t, 1.0f);
    sink += playlist.plugin_param_at(2, 0, 7, t).value_or(0.0f);
    sink += playlist.has_master_lane() ? 1.0f : 0.0f;
    scratch.assign(stored.begin(), stored.end());  // fits the reserved capacity
    pattern.automate_effects_in_place(scratch, t);
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_TRUE(std::isfinite(sink));
}

TEST(RealTimeLookups, MeterLookupsOnNormalizedListsDoNotAllocate) {
  std::vector<TimeSigMarker> markers;
  for (int i = 0; i < 100; ++i) markers.push_back({i * 7.0, {static_cast<std::uint32_t>(2 + i % 6), 4}});
  ASSERT_TRUE(markers_are_normalized(markers));
  const std::vector<TimeSigMarker> empty;

  std::uint64_t sink = 0;
  AllocationCounter counter;
  for (double beat = -1.0; beat < 720.0; beat += 0.75) {
    sink += signature_at(markers, beat).beats_per_bar + bar_position_at(markers, beat).bar;
    sink += signature_at(empty, beat).beats_per_bar + bar_position_at(empty, beat).bar;
  }
  EXPECT_EQ(counter.count(), 0);
  EXPECT_GT(sink, 0u);
}

}  // namespace
}  // namespace quorindel::model
