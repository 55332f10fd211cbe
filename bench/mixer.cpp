// Mixer throughput at 48 kHz on one core, one 256-frame block per iteration.
// The "x_realtime" counter is frames per second / 48000: how many times
// faster than real time the mixer renders.
//
//   BM_MixerIdle          nothing playing: voices idle, empty racks
//   BM_MixerDirectVoices  64 direct voices, no racks, samples at 48000 Hz and
//                         at 44100 Hz (the voices step by the ratio of the
//                         two rates)
//   BM_MixerFullMix       16 instruments x (EQ3, compressor, reverb), 2 buses,
//                         both sends with reverb and delay, master EQ3 and
//                         compressor, 64 voices (target: >= 10x real time)
//   BM_MixerFullMixDrainingAChainCommand
//                         the full mix, each block starting by draining one
//                         SetInstrumentEffects (delay and reverb, built on
//                         the sending side, untimed) through the queue: the
//                         swap and retire cost on top of the full mix
//   BM_DrainChainCommand  draining that one command alone (the swap)
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/chain_commands.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/command_queues.hpp"
#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"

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

// Argument: the samples' rate.
void BM_MixerDirectVoices(benchmark::State& state) {
  auto library = scenario_library();
  for (model::Sample& s : library) s.sample_rate = static_cast<std::uint32_t>(state.range(0));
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
BENCHMARK(BM_MixerDirectVoices)->Arg(48000)->Arg(44100);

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

// A chain a user edits: delay and reverb for one instrument, built as the
// scheduler builds it.
audio::AudioCommand edited_chain(std::uint64_t n) {
  using model::EffectKind;
  using model::EffectModel;
  const model::EffectChain chain{EffectModel{EffectKind::Delay{.delay_ms = 120.0f}},
                                 EffectModel{EffectKind::Reverb{.mix = 0.2f}}};
  return audio::make_effects_command(plugins::PluginRackTarget::Instrument{n % kScenarioInstruments}, chain, 48000,
                                     model::Tuning{});
}

void BM_MixerFullMixDrainingAChainCommand(benchmark::State& state) {
  const auto library = scenario_library();
  auto queue = audio::AudioCommandQueue::create();
  auto retire = std::make_shared<audio::RetireRing>();
  audio::Mixer mixer(48000);
  mixer.set_retire_ring(retire);
  configure_full_mix(mixer);
  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the sending side and the collector
    queue.producer.push_blocking(edited_chain(n++));
    retire->collect();
    keep_voices_playing(mixer, counter);
    state.ResumeTiming();
    audio::drain_audio_commands(queue.consumer, mixer, {});
    mixer.process_block(library, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  report(state);
}
BENCHMARK(BM_MixerFullMixDrainingAChainCommand);

void BM_DrainChainCommand(benchmark::State& state) {
  auto queue = audio::AudioCommandQueue::create();
  auto retire = std::make_shared<audio::RetireRing>();
  audio::Mixer mixer(48000);
  mixer.set_retire_ring(retire);
  configure_full_mix(mixer);
  std::uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    queue.producer.push_blocking(edited_chain(n++));
    retire->collect();
    state.ResumeTiming();
    benchmark::DoNotOptimize(audio::drain_audio_commands(queue.consumer, mixer, {}));
  }
}
BENCHMARK(BM_DrainChainCommand);

}  // namespace
