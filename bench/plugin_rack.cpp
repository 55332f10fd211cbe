// The plug-in rack reload's cost on the scheduler thread (document locked)
// when nothing changed, and the CLAP editor gate's cost per scheduler pass.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "audio/plugin_rack.hpp"
#include "audio/scheduler_reload.hpp"

namespace {

using namespace quorindel;

// 64 instruments with 4 insert records and a plug-in instrument each, every
// record with 4 KiB of state; records disabled so nothing loads.
model::SequencerState big_document() {
  model::SequencerState d;
  for (int k = 0; k < 32; ++k) {
    model::PluginDescriptor p;
    p.name = fmt::format("P{}", k);
    p.id = p.path = fmt::format("/plugins/{}.clap", p.name);
    p.tags = {"CLAP"};
    d.plugin_manager.descriptors.push_back(p);
  }
  model::HostedPlugin record;
  record.enabled = false;
  record.state.assign(4096, 7);
  for (std::uint64_t i = 1; i <= 64; ++i) {
    model::Instrument inst;
    inst.id = i;
    for (int s = 0; s < 4; ++s) {
      record.descriptor_id = d.plugin_manager.descriptors[(i + s) % 32].id;
      inst.plugin_inserts.push_back(record);
    }
    inst.plugin_instrument = record;
    d.instruments.push_back(inst);
  }
  return d;
}

void BM_RackReloadNothingChanged(benchmark::State& state) {
  const model::SequencerState doc = big_document();
  audio::SchedulerSnapshot snapshot;
  snapshot.instruments = doc.instruments;
  auto queue = audio::AudioCommandQueue::create();
  audio::Transport transport;
  audio::EngineRackRecord sent;
  audio::ReloadContext context;
  context.audio = &queue.producer;
  context.transport = &transport;
  context.sent = &sent;
  audio::PluginRackHandles handles;
  handles.background = false;
  audio::PluginRackReload rack(handles);
  rack.reload(doc, snapshot, context);   // the first build (nothing loads)
  queue.consumer.drain([](audio::AudioCommand&&) {});
  for (auto _ : state) rack.reload(doc, snapshot, context);
}
BENCHMARK(BM_RackReloadNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_GateWithoutRequest(benchmark::State& state) {
  auto gate = plugins::ClapEditorGate::create();
  audio::ClapInstrumentInstances instances;
  for (auto _ : state) {
    audio::process_clap_editor_suspend(*gate, instances);
    benchmark::DoNotOptimize(instances);
  }
}
BENCHMARK(BM_GateWithoutRequest);

}  // namespace
