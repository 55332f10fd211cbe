// Grid generation once per drawn frame: a 64-step lane grid over a 256-beat
// window, and the global grid over the same window with meter changes.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/grid_lines.hpp"

namespace {

using namespace quorindel::model;

void BM_LaneSubdivision64StepsOver256Beats(benchmark::State& state) {
  for (auto _ : state) {
    auto lines = lane_subdivision_grid_lines(TimeSignature{7, 8}, 64, 10.0, 266.0, 0.0);
    benchmark::DoNotOptimize(lines.data());
  }
  const auto lines = lane_subdivision_grid_lines(TimeSignature{7, 8}, 64, 10.0, 266.0, 0.0);
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_LaneSubdivision64StepsOver256Beats)->Unit(benchmark::kMicrosecond);

void BM_GlobalGridOver256Beats(benchmark::State& state) {
  std::vector<TimeSigMarker> markers;
  for (int i = 0; i < 16; ++i) markers.push_back({i * 16.0, TimeSignature{static_cast<std::uint32_t>(3 + i % 4), 4}});
  for (auto _ : state) {
    auto lines = global_grid_lines(markers, 0.0, 256.0);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_GlobalGridOver256Beats)->Unit(benchmark::kMicrosecond);

void BM_LaneBarLinesOver256Beats(benchmark::State& state) {
  for (auto _ : state) {
    auto lines = lane_grid_lines(TimeSignature{5, 4}, 0.0, 256.0, 2.0);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK(BM_LaneBarLinesOver256Beats)->Unit(benchmark::kMicrosecond);

}  // namespace
