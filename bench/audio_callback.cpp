// The device callback's own cost per 256-frame buffer at 48 kHz, as the
// difference between audio_callback and a bare Mixer::process_block on the
// same idle mixer (the mixer's graph is measured in bench_mixer):
//
//   BM_CallbackOverhead/<ch>  both, interleaved in one loop on twin idle
//                             mixers so that machine noise hits both alike;
//                             counter overhead_ns = callback - process_block
//                             per buffer (target: < 1000 ns for stereo)
//   BM_IdleProcessBlock       process_block alone
//   BM_IdleCallbackStereo     audio_callback on a stereo stream: empty queue
//                             drain, library try-lock, clock reads, CPU load
//                             to the meters
//   BM_IdleCallbackMono       the same on a mono stream (adds the downmix)
//   BM_IdleCallbackSixChannel the same on a six-channel stream (adds the
//                             spread and the silent channels)
//   BM_CallbackEightCommands  stereo, with eight voice starts queued before
//                             every buffer (voices end within the buffer's
//                             next few blocks; measures the drain path)
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/mixer.hpp"
#include "audio/sample_library.hpp"

namespace {

using namespace quorindel;
using namespace quorindel::audio;

constexpr std::uint32_t kFrames = 256;

std::shared_ptr<SharedSampleLibrary> hits() {
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("hit", std::vector<float>(64, 0.1f), 48000));
  return std::make_shared<SharedSampleLibrary>(std::move(lib));
}

struct Rig {
  AudioCommandProducer producer;
  std::unique_ptr<AudioCallbackState> state;
  explicit Rig(std::uint32_t channels) : Rig(AudioCommandQueue::create(), channels) {}

 private:
  Rig(AudioCommandQueue::Halves q, std::uint32_t channels) : producer(q.producer) {
    Mixer mixer(48000);
    mixer.set_meters(new_shared_meters());
    state = std::make_unique<AudioCallbackState>(AudioState{std::move(mixer), std::move(q.consumer), nullptr}, hits(),
                                                 48000, channels, kFrames);
  }
};

void BM_IdleProcessBlock(benchmark::State& state) {
  auto library = hits();
  Mixer mixer(48000);
  mixer.set_meters(new_shared_meters());
  std::vector<float> buffer(kFrames * 2);
  for (auto _ : state) {
    auto view = library->read();
    mixer.process_block(view->samples(), buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_IdleProcessBlock);

void callback_bench(benchmark::State& state, std::uint32_t channels) {
  Rig rig(channels);
  std::vector<float> buffer(std::size_t{kFrames} * channels);
  for (auto _ : state) {
    audio_callback(*rig.state, buffer, kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
}
void BM_IdleCallbackStereo(benchmark::State& state) { callback_bench(state, 2); }
void BM_IdleCallbackMono(benchmark::State& state) { callback_bench(state, 1); }
void BM_IdleCallbackSixChannel(benchmark::State& state) { callback_bench(state, 6); }
BENCHMARK(BM_IdleCallbackStereo);
BENCHMARK(BM_IdleCallbackMono);
BENCHMARK(BM_IdleCallbackSixChannel);

void BM_CallbackOverhead(benchmark::State& state) {
  const auto channels = static_cast<std::uint32_t>(state.range(0));
  using Clock = std::chrono::steady_clock;
  Rig rig(channels);
  auto library = hits();
  Mixer bare(48000);
  bare.set_meters(new_shared_meters());
  std::vector<float> device(std::size_t{kFrames} * channels);
  std::vector<float> stereo(kFrames * 2);
  double callback_ns = 0.0;
  double block_ns = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      auto view = library->read();
      bare.process_block(view->samples(), stereo);
    }
    const auto t1 = Clock::now();
    audio_callback(*rig.state, device, kFrames);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(stereo.data());
    benchmark::DoNotOptimize(device.data());
    block_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    callback_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["process_block_ns"] = block_ns / n;
  state.counters["callback_ns"] = callback_ns / n;
  state.counters["overhead_ns"] = (callback_ns - block_ns) / n;
}
BENCHMARK(BM_CallbackOverhead)->Arg(2)->Arg(1)->Arg(6);

void BM_CallbackEightCommands(benchmark::State& state) {
  Rig rig(2);
  std::vector<float> buffer(kFrames * 2);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 8; ++i) rig.producer.try_push(AudioCommand::Trigger{.sample = 0, .gain = 0.5f});
    state.ResumeTiming();
    audio_callback(*rig.state, buffer, kFrames);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_CallbackEightCommands);

}  // namespace
