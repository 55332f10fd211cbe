// Hit positions of a bar's head trees, as the editors recompute them on every
// frame they draw.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "model/rhythm_tree.hpp"
#include "model/tree_tools.hpp"

namespace {

using quorindel::model::RhythmNode;

RhythmNode node(std::uint32_t divisions) {
  RhythmNode n;
  n.divisions = divisions;
  return n;
}

// A node of `divisions` whose every descendant down to `levels` below it has
// the children 7, 5 and 3.
RhythmNode fan(std::uint32_t divisions, int levels) {
  RhythmNode n = node(divisions);
  if (levels > 0) {
    for (std::uint32_t d : {7u, 5u, 3u}) n.children.push_back(fan(d, levels - 1));
  }
  return n;
}

// A chain 7 → 5 → 3.
RhythmNode chain() {
  RhythmNode n = node(7);
  n.children.push_back(node(5));
  n.children[0].children.push_back(node(3));
  return n;
}

void run(benchmark::State& state, const std::vector<RhythmNode>& heads) {
  std::size_t count = 0;
  for (auto _ : state) {
    const auto hits = quorindel::model::generate_colored_positions_from_heads(heads, 16.0f);
    count = hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["positions"] = static_cast<double>(count);
}

void BM_Preset(benchmark::State& state) {
  const auto presets = quorindel::model::default_presets();
  run(state, {presets[static_cast<std::size_t>(state.range(0))].root});
  state.SetLabel(presets[static_cast<std::size_t>(state.range(0))].name);
}
BENCHMARK(BM_Preset)->DenseRange(0, 2);

// Four heads, each a chain 7 → 5 → 3.
void BM_FourChains753(benchmark::State& state) { run(state, {chain(), chain(), chain(), chain()}); }
BENCHMARK(BM_FourChains753);

// Four heads of 7, 5, 3 and 2 divisions, every node having the children
// 7, 5, 3 down to depth 3 (about 74 000 boundaries visited).
void BM_FourHeadsFan753Depth3(benchmark::State& state) {
  run(state, {fan(7, 3), fan(5, 3), fan(3, 3), fan(2, 3)});
}
BENCHMARK(BM_FourHeadsFan753Depth3)->Unit(benchmark::kMicrosecond);

}  // namespace
