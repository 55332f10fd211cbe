// Plug-in block adapters and instrument sources against the bare plug-in:
// one iteration is one 64-frame block (64 process / next_sample calls for
// the adapter, one process call for the bare plug-in), so the difference
// divided by 64 is the overhead per frame. Also the chain build time for 8
// slots with and without the probe child. Needs the test plug-ins (built
// with the tests) and the program.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"

#if defined(QUORINDEL_TEST_PLUGINS_CLAP) && defined(QUORINDEL_TEST_VST3_DIR)

namespace {

using namespace quorindel;
using namespace quorindel::plugins;

model::PluginDescriptor test_clap(const char* plugin_id) {
  model::PluginDescriptor d;
  d.id = d.path = QUORINDEL_TEST_PLUGINS_CLAP;
  d.name = "Test";
  d.tags = {"CLAP"};
  d.clap_plugin_id = plugin_id;
  return d;
}

std::shared_ptr<ClapInstance> started(const char* plugin_id) {
  auto inst = create_clap_instance(test_clap(plugin_id));
  if (!inst.ok() || !(*inst)->activate(48000.0, 64, 64).ok() || !(*inst)->start_processing()) {
    std::fprintf(stderr, "cannot start the test plug-in %s\n", plugin_id);
    std::abort();
  }
  return *inst;
}

void BM_ClapGainBare(benchmark::State& state) {
  auto inst = started("org.quorindel.test.gain");
  ClapAudioBlock block(2, 2, 64);
  ClapInputEventList in;
  ClapOutputEventList out;
  const clap::Process p = block.process_record(0, 64, nullptr, in.events(), out.events());
  for (auto _ : state) {
    inst->process(p);
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
}
BENCHMARK(BM_ClapGainBare);

void BM_ClapBlockEffect(benchmark::State& state) {
  auto registry = PluginControlRegistry::create();
  const PluginSlotKey key{PluginRackTarget::Master{}, 0};
  registry->set_parameter(key, 1, 0.5);   // a slot with a pending value, as after a slider move
  ClapBlockEffect fx(started("org.quorindel.test.gain"), 0.5f, false, key, registry);
  dsp::StereoFrame f{0.1f, 0.2f};
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) f = fx.process(f, std::nullopt);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ClapBlockEffect);

void BM_ClapNotesBare(benchmark::State& state) {
  auto inst = started("org.quorindel.test.notes");
  ClapAudioBlock block(0, 2, 64);
  ClapInputEventList in;
  ClapOutputEventList out;
  const clap::Process p = block.process_record(0, 64, nullptr, in.events(), out.events());
  for (auto _ : state) {
    inst->process(p);
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
}
BENCHMARK(BM_ClapNotesBare);

void BM_ClapInstrumentSource(benchmark::State& state) {
  ClapInstrumentSource src(started("org.quorindel.test.notes"), false);
  src.flush_block();
  dsp::StereoFrame f;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) f = src.next_sample();
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ClapInstrumentSource);

std::string vst3_bundle(const char* name) { return std::string(QUORINDEL_TEST_VST3_DIR) + "/" + name + ".vst3"; }

void BM_Vst3GainBare(benchmark::State& state) {
  model::HostedPlugin record;
  record.descriptor_id = vst3_bundle("QuorindelGain");
  auto registry = PluginControlRegistry::create();
  auto loaded = load_vst3_effect(record.descriptor_id, record, {PluginRackTarget::Master{}, 0}, *registry, 48000.0);
  if (!loaded.ok()) std::abort();
  for (auto _ : state) {
    loaded->runner->process(loaded->buffers);
    benchmark::DoNotOptimize(loaded->buffers.output(0)[0]);
  }
}
BENCHMARK(BM_Vst3GainBare);

void BM_Vst3BlockEffect(benchmark::State& state) {
  model::HostedPlugin record;
  record.descriptor_id = vst3_bundle("QuorindelGain");
  auto registry = PluginControlRegistry::create();
  auto loaded = load_vst3_effect(record.descriptor_id, record, {PluginRackTarget::Master{}, 0}, *registry, 48000.0);
  if (!loaded.ok()) std::abort();
  Vst3BlockEffect fx(std::move(loaded).value());
  dsp::StereoFrame f{0.1f, 0.2f};
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) f = fx.process(f, std::nullopt);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_Vst3BlockEffect);

// An adapter called the way racks call it: 256 frames at a time through
// process_block. Argument 0 runs the frame-by-frame form every effect
// inherits (Effect::process_block calling process() per frame), 1 the
// adapter's own block form; "per_frame" is the time per stereo frame.
void run_in_blocks(benchmark::State& state, dsp::Effect& fx) {
  std::vector<dsp::StereoFrame> block(256, dsp::StereoFrame{0.1f, 0.2f});
  const std::vector<dsp::StereoFrame> side(256, dsp::StereoFrame{0.2f, 0.2f});
  const bool own_form = state.range(0) != 0;
  for (auto _ : state) {
    if (own_form) {
      fx.process_block(block, side);
    } else {
      fx.dsp::Effect::process_block(block, side);
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.counters["per_frame"] =
      benchmark::Counter(256.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ClapBlockEffectInBlocks(benchmark::State& state) {
  auto registry = PluginControlRegistry::create();
  const PluginSlotKey key{PluginRackTarget::Master{}, 0};
  registry->set_parameter(key, 1, 0.5);
  ClapBlockEffect fx(started("org.quorindel.test.gain"), 0.5f, false, key, registry);
  run_in_blocks(state, fx);
}
BENCHMARK(BM_ClapBlockEffectInBlocks)->Arg(0)->Arg(1);

void BM_Vst3BlockEffectInBlocks(benchmark::State& state) {
  model::HostedPlugin record;
  record.descriptor_id = vst3_bundle("QuorindelGain");
  auto registry = PluginControlRegistry::create();
  auto loaded = load_vst3_effect(record.descriptor_id, record, {PluginRackTarget::Master{}, 0}, *registry, 48000.0);
  if (!loaded.ok()) std::abort();
  Vst3BlockEffect fx(std::move(loaded).value());
  run_in_blocks(state, fx);
}
BENCHMARK(BM_Vst3BlockEffectInBlocks)->Arg(0)->Arg(1);

// 8 CLAP gain slots; argument 1 runs the probe child for each.
void BM_BuildEffectChain8(benchmark::State& state) {
  model::PluginManagerState manager;
  manager.use_subprocess_probe = state.range(0) != 0;
  manager.descriptors.push_back(test_clap("org.quorindel.test.gain"));
  std::vector<model::HostedPlugin> records(8);
  for (auto& r : records) r.descriptor_id = manager.descriptors[0].id;
  auto registry = PluginControlRegistry::create();
  const ProbeOptions probe{QUORINDEL_EXECUTABLE, kPluginProbeTimeout};
  for (auto _ : state) {
    auto chain = build_effect_chain(records, manager, PluginRackTarget::Master{}, registry, nullptr, nullptr, probe);
    if (chain.keepalives.size() != 8) std::abort();
    benchmark::DoNotOptimize(chain);
  }
}
BENCHMARK(BM_BuildEffectChain8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
