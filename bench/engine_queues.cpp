// Engine command queues: one command through each queue (push under the
// producer mutex, pop by the consumer), and the audio callback's drain of a
// full ring of 1024 typical commands into a live mixer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/command_dispatch.hpp"

namespace {

using namespace quorindel::audio;
using quorindel::plugins::PluginControlRegistry;
using quorindel::plugins::PluginRackTarget;

// The benchmark thread is both producer and consumer. Each pass pops what it has just pushed, so
// the queue is drained before the next push_blocking, which could otherwise wait for room that
// only this same thread can make.
void BM_AudioQueuePushBlockingPop(benchmark::State& state) {
  auto [producer, consumer] = AudioCommandQueue::create();
  std::uint64_t i = 0;
  for (auto _ : state) {
    producer.push_blocking(AudioCommand::Trigger{.sample = i++, .route = VoiceRoute::Instrument{3}});
    auto c = consumer.pop();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_AudioQueuePushBlockingPop);

void BM_AudioQueueTryPushPop(benchmark::State& state) {
  auto [producer, consumer] = AudioCommandQueue::create();
  std::uint64_t i = 0;
  for (auto _ : state) {
    producer.try_push(AudioCommand::TransportSync{.position = i++, .play_generation = 1, .tempo = 120.0f, .playing = true});
    auto c = consumer.pop();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_AudioQueueTryPushPop);

void BM_TransportQueuePushPop(benchmark::State& state) {
  auto [producer, consumer] = TransportCommandQueue::create();
  std::uint32_t i = 0;
  for (auto _ : state) {
    producer.push_blocking(TransportCommand::seek_bar(i++));
    auto c = consumer.pop();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_TransportQueuePushPop);

// What a playing scheduler sends: voice starts, plug-in notes, channel
// automation, parameter automation and transport syncs.
AudioCommand typical_command(std::uint64_t i) {
  // The remainder picks the kind, so the kinds take turns and the same i gives the same command
  // again. With i = 7, 7 % 5 = 2 sets the channel of instrument 7; with i = 1023 the remainder is
  // 3, giving parameter 31 at index 3 of the master rack.
  switch (i % 5) {
    case 0:
      return AudioCommand::Trigger{.sample = i % 8, .gain = 0.8f, .route = VoiceRoute::Instrument{i % 16}};
    case 1: {
      quorindel::plugins::PluginInstrumentMidiBundle note;
      // Keys stay within 48 to 71, so the cast to a byte loses nothing.
      note.key = static_cast<std::uint8_t>(48 + i % 24);
      note.velocity = 100;
      return AudioCommand::PluginNoteOn{i % 4, note};
    }
    case 2:
      return AudioCommand::SetInstrumentChannel{.instrument = i % 16, .volume = 0.7f, .pan = 0.1f};
    case 3:
      return AudioCommand::SetPluginParameter{{PluginRackTarget::Master{}, i % 4}, static_cast<std::uint32_t>(i % 32), 0.5};
    default:
      return AudioCommand::TransportSync{.position = i * 256, .play_generation = 1, .tempo = 120.0f, .playing = true};
  }
}

void BM_Drain1024CommandsIntoMixer(benchmark::State& state) {
  auto [producer, consumer] = AudioCommandQueue::create();
  Mixer mixer(48000);
  auto controls = PluginControlRegistry::create();
  // The context takes its pointer from controls, which must therefore stay in scope until the last
  // drain.
  const CommandContext context{controls.get()};
  std::uint64_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter runs on across iterations, so batches begin differently: the first at 0 with a
    // Trigger, the second at 1024 with a TransportSync, since 1024 % 5 = 4.
    for (int k = 0; k < 1024; ++k) producer.try_push(typical_command(i++));
    state.ResumeTiming();
    benchmark::DoNotOptimize(drain_audio_commands(consumer, mixer, context));
  }
  // This factor has to match the batch size pushed above.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_Drain1024CommandsIntoMixer);

}  // namespace
