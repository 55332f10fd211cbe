// VST3 real-time runner: what the runner adds to a plug-in's own process
// call, per 64-frame block, with the gain test bundle.
//
//   BM_Vst3BareProcess        the plug-in's process() called directly with a
//                             ready ProcessData (no parameter changes)
//   BM_Vst3RunnerIdle         runner.process(): empty queue, context from the
//                             shared transport, bus pointers, lists
//   BM_Vst3Runner8Params      8 parameter changes pushed through the control
//                             handle, then runner.process() (the plug-in reads
//                             the 8 changes too)
//
// Overhead = runner time - bare time; budget under 3 us per block.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "plugins/vst3_effect.hpp"

// The bundles are built with the tests; without them there is nothing to run.
#ifdef QUORINDEL_TEST_VST3_DIR
#include "plugins/vst3_bundles.hpp"

namespace {

using namespace quorindel::plugins;

std::unique_ptr<Vst3RealtimeRunner> gain_runner() {
  auto plugin = load_vst3_plugin_with_layout(quorindel::testing::vst3_bundle_path("QuorindelGain").string(),
                                             48000.0, 2);
  if (!plugin) throw std::runtime_error(plugin.error());
  auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), Vst3RealtimeRunner::kEffectQueueCapacity,
                                           PluginTransportState::create(48000));
  if (!runner->start()) throw std::runtime_error("start");
  return runner;
}

void BM_Vst3BareProcess(benchmark::State& state) {
  auto runner = gain_runner();
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  float* ins[2] = {io.input(0).data(), io.input(1).data()};
  float* outs[2] = {io.output(0).data(), io.output(1).data()};
  vst3::AudioBusBuffers in_bus{};
  in_bus.num_channels = 2;
  in_bus.channel_buffers32 = ins;
  vst3::AudioBusBuffers out_bus{};
  out_bus.num_channels = 2;
  out_bus.channel_buffers32 = outs;
  vst3::ProcessContext context = runner->last_context();
  vst3::ProcessData data{};
  data.num_samples = 64;
  data.num_inputs = 1;
  data.num_outputs = 1;
  data.inputs = &in_bus;
  data.outputs = &out_bus;
  data.process_context = &context;
  vst3::IAudioProcessor* processor = runner->plugin().processor();
  for (auto _ : state) {
    benchmark::DoNotOptimize(processor->process(data));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Vst3BareProcess);

void BM_Vst3RunnerIdle(benchmark::State& state) {
  auto runner = gain_runner();
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(runner->process(io));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Vst3RunnerIdle);

void BM_Vst3Runner8Params(benchmark::State& state) {
  auto runner = gain_runner();
  auto control = runner->control();
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  double v = 0.0;
  for (auto _ : state) {
    for (std::uint32_t p = 0; p < 8; ++p) control->push_parameter(p, v);
    v = v > 0.9 ? 0.0 : v + 0.01;
    benchmark::DoNotOptimize(runner->process(io));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Vst3Runner8Params);

}  // namespace
#endif
