// CLAP host overhead per 64-frame block of the test gain plug-in against
// calling its process function directly, and the probe child's round trip.
// Needs the test plug-ins (built with the tests) and the program.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/probe.hpp"

#ifdef QUORINDEL_TEST_PLUGINS_CLAP

namespace {

using namespace quorindel::plugins;

std::shared_ptr<ClapInstance> started_gain() {
  quorindel::model::PluginDescriptor d;
  d.id = d.path = QUORINDEL_TEST_PLUGINS_CLAP;
  d.tags = {"CLAP"};
  auto inst = create_clap_instance(d);
  if (!inst.ok() || !(*inst)->activate(48000.0, 64, 64).ok() || !(*inst)->start_processing()) {
    std::fprintf(stderr, "cannot start the test gain plug-in\n");
    std::abort();
  }
  return *inst;
}

// The plug-in's own process call on a prepared block with `params` prepared
// parameter events: the floor.
void BM_GainProcessDirect(benchmark::State& state) {
  auto inst = started_gain();
  ClapAudioBlock block(inst->port_layout(), 64);
  ClapInputEventList in;
  ClapOutputEventList out;
  for (int k = 0; k < static_cast<int>(state.range(0)); ++k) {
    clap::EventParamValue e{};
    e.header = {sizeof e, static_cast<std::uint32_t>(k), clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
    e.param_id = static_cast<clap::Id>(1 + k % 3);
    e.value = 1.0;
    in.push(e.header);
  }
  const clap::Process p = block.process_record(0, 64, nullptr, in.events(), out.events());
  const clap::Plugin* plugin = &inst->plugin();
  for (auto _ : state) {
    plugin->process(plugin, &p);
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
}
BENCHMARK(BM_GainProcessDirect)->Arg(0)->Arg(8);

// What the host adds per block: clearing and sorting the event lists, mapping
// `params` changed values from 0..1 to the plug-in's ranges, the process
// record, the thread marks — then the same process call.
void BM_GainProcessThroughHost(benchmark::State& state) {
  auto inst = started_gain();
  const auto changed = static_cast<int>(state.range(0));
  ClapAudioBlock block(inst->port_layout(), 64);
  ClapInputEventList in;
  ClapOutputEventList out;
  std::int64_t steady = 0;
  int tick = 0;
  for (auto _ : state) {
    in.clear();
    out.clear();
    for (int k = 0; k < changed; ++k) {
      const clap::Id id = static_cast<clap::Id>(1 + k % 3);
      const ClapParamRange* range = inst->find_param_range(id);
      clap::EventParamValue e{};
      e.header = {sizeof e, static_cast<std::uint32_t>(k), clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
      e.param_id = id;
      e.cookie = range->cookie;
      e.value = clap_plain_value(*range, 0.5 + 0.001 * ((tick + k) % 100));
      in.push(e.header);
    }
    in.sort_by_time();
    inst->process(block.process_record(steady, 64, nullptr, in.events(), out.events()));
    steady += 64;
    ++tick;
    benchmark::DoNotOptimize(block.output(0)[0]);
  }
}
BENCHMARK(BM_GainProcessThroughHost)->Arg(0)->Arg(8);

void BM_ProbeRoundTrip(benchmark::State& state) {
  const ProbeOptions options{QUORINDEL_EXECUTABLE, kPluginProbeTimeout};
  for (auto _ : state) {
    auto r = probe_plugin_in_subprocess(QUORINDEL_TEST_PLUGINS_CLAP, options);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
}
BENCHMARK(BM_ProbeRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

#endif
