// Automation lane evaluation as the scheduler and the clip-envelope path call
// it: value_at over 2, 32 and 512 hand-drawn points, sorted (the editors keep
// them so) and unsorted (old files); and the first-enabled-slot fx rule.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "model/automation.hpp"

namespace {

using namespace quorindel::model;

AutomationLane lane_of(std::size_t n, bool sorted) {
  AutomationLane lane;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (std::size_t i = 0; i < n; ++i) lane.points.push_back({static_cast<float>(i) * 0.25f, value(rng)});
  if (!sorted) std::shuffle(lane.points.begin(), lane.points.end(), rng);
  return lane;
}

// Beats swept across the lane (and a little beyond both ends).
void run_value_at(benchmark::State& state, bool sorted) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const AutomationLane lane = lane_of(n, sorted);
  const float span = static_cast<float>(n) * 0.25f + 1.0f;
  float t = -0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lane.value_at(t));
    t += 0.0371f;
    if (t > span) t = -0.5f;
  }
}

void BM_ValueAtSorted(benchmark::State& state) { run_value_at(state, true); }
BENCHMARK(BM_ValueAtSorted)->Arg(2)->Arg(32)->Arg(512);

void BM_ValueAtUnsorted(benchmark::State& state) { run_value_at(state, false); }
BENCHMARK(BM_ValueAtUnsorted)->Arg(2)->Arg(32)->Arg(512);

void BM_AutomateEffectsInPlace(benchmark::State& state) {
  PatternAutomation automation;
  automation.fx_param = lane_of(32, true);
  const EffectChain stored{{EffectKind::Reverb{}, false, {}}, {EffectKind::LowPass{}, true, {}},
                           {EffectKind::Delay{}, true, {}}, {EffectKind::Compressor{}, true, {}}};
  EffectChain scratch;
  scratch.reserve(stored.size());
  float t = 0.0f;
  for (auto _ : state) {
    scratch.assign(stored.begin(), stored.end());
    automation.automate_effects_in_place(scratch, t);
    benchmark::DoNotOptimize(scratch.data());
    t = t > 8.0f ? 0.0f : t + 0.01f;
  }
}
BENCHMARK(BM_AutomateEffectsInPlace);

}  // namespace
