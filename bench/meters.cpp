// Meter lookups at the playhead: bar_position_at and signature_at over 100
// markers, on the stored (normalized) list and on an unsorted list that has
// to be normalized per call; and the meter text parser.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/time_signature_markers.hpp"

namespace {

using namespace quorindel::model;

std::vector<TimeSigMarker> hundred_markers(bool shuffled) {
  std::vector<TimeSigMarker> markers;
  for (int i = 0; i < 100; ++i) markers.push_back({i * 6.0, TimeSignature{static_cast<std::uint32_t>(2 + i % 6), 4}});
  if (shuffled) std::shuffle(markers.begin(), markers.end(), std::mt19937(9));
  return markers;
}

void run_bar_position(benchmark::State& state, bool shuffled) {
  const auto markers = hundred_markers(shuffled);
  double beat = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bar_position_at(markers, beat));
    beat = beat > 620.0 ? 0.0 : beat + 1.37;
  }
}

void BM_BarPositionAt100Markers(benchmark::State& state) { run_bar_position(state, false); }
BENCHMARK(BM_BarPositionAt100Markers);

void BM_BarPositionAt100UnsortedMarkers(benchmark::State& state) { run_bar_position(state, true); }
BENCHMARK(BM_BarPositionAt100UnsortedMarkers);

void BM_SignatureAt100Markers(benchmark::State& state) {
  const auto markers = hundred_markers(false);
  double beat = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(signature_at(markers, beat));
    beat = beat > 620.0 ? 0.0 : beat + 1.37;
  }
}
BENCHMARK(BM_SignatureAt100Markers);

void BM_ParseTimeSignature(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_time_signature(" 3/8 + 3/8 + 2/8 "));
}
BENCHMARK(BM_ParseTimeSignature);

}  // namespace
