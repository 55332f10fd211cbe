// Mixer throughput at 48 kHz on one core, one 256-frame block per iteration.
// The "x_realtime" counter is frames per second / 48000: how many times
// faster than real time the mixer renders.
//
//   BM_MixerIdle          nothing playing: voices idle, empty racks
//   BM_MixerDirectVoices  64 direct voices, no racks
//   BM_MixerFullMix       16 instruments x (EQ3, compressor, reverb), 2 buses,
//                         both sends with reverb and delay, master EQ3 and
//                         compressor, 64 voices (target: >= 10x real time)
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"

namespace {

using namespace quorindel;
using namespace quorindel::audio::testing;

constexpr std::size_t kBlockFrames = 256;

void report(benchmark::State& state) {
  const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["x_realtime"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_MixerIdle(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  std::vector<float> buffer(kBlockFrames * 2);
  for (auto _ : state) {
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerIdle);

void BM_MixerDirectVoices(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    keep_voices_playing(mixer, counter, true);
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerDirectVoices);

void BM_MixerFullMix(benchmark::State& state) {
  const auto library = scenario_library();
  audio::Mixer mixer(48000);
  configure_full_mix(mixer);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  for (auto _ : state) {
    keep_voices_playing(mixer, counter);
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMix);

}  // namespace
