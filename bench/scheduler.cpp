// The scheduler's hot paths, one iteration each:
//
//   BM_SchedulerPass        one steady playing pass (500 µs of transport) over
//                           64 clips x 16 bars x 32 notes, sample and plug-in
//                           instruments, pattern and playlist automation; the
//                           audio queue is drained after each pass
//                           (target: under 50 µs, a tenth of the period)
//   BM_ReloadAllFirst       a ReloadAll of 32 instruments (3 effects each),
//                           8 buses, master and sends, every chain sent
//   BM_ReloadAllUnchanged   the same reload again: copies and channels only
#include <benchmark/benchmark.h>

#include "audio/scheduler_reload.hpp"
#include "audio/scheduler_rig.hpp"

namespace {

using namespace quorindel;
using namespace quorindel::audio;
using namespace quorindel::audio::scheduler_testing;

model::SequencerState large_arrangement() {
  model::SequencerState doc;
  for (std::uint64_t i = 0; i < 16; ++i) {
    doc.instruments.push_back(i % 2 == 0 ? sample_instrument(i, 0)
                                         : plugin_instrument(i, model::MicrotonalMidiMode::PitchBend));
  }
  for (std::uint64_t p = 0; p < 16; ++p) {
    std::vector<std::vector<model::SequencedNote>> bars(16);
    for (auto& bar : bars) {
      for (int n = 0; n < 32; ++n) {
        bar.push_back(note_at(0.125f * static_cast<float>(n), 0.25f, static_cast<std::int16_t>(n % 12)));
      }
    }
    model::Pattern pattern = pattern_of(p, p, bars);
    pattern.automation.volume.points = {{0.0f, 0.2f}, {64.0f, 1.0f}};
    doc.patterns.push_back(pattern);
  }
  for (std::uint64_t c = 0; c < 64; ++c) {
    doc.playlist.clips.push_back(clip_of(c % 16, static_cast<float>(c % 8), c % 2 == 0 ? 64.0f : 0.0f, c % 2 == 0));
  }
  using Target = model::AutomationTarget;
  doc.playlist.automation.lanes = {{"master", Target{Target::MasterVolume{}}, {{{0.0f, 0.5f}, {64.0f, 1.0f}}}}};
  return doc;
}

void BM_SchedulerPass(benchmark::State& state) {
  SchedulerRig rig;
  rig.edit([](model::SequencerState& d) { d = large_arrangement(); });
  rig.send(TransportCommand::reload_all());
  rig.send(TransportCommand::play());
  auto discard = [](AudioCommand&&) {};
  for (int i = 0; i < 1000; ++i) {
    rig.pass();
    rig.audio.consumer.drain(discard);
  }
  for (auto _ : state) {
    rig.pass();
    rig.audio.consumer.drain(discard);
    // Loop the arrangement so every iteration stays inside it.
    if (rig.transport().beat() > 60.0) rig.send(TransportCommand::seek_beat(8.0f));
  }
}
BENCHMARK(BM_SchedulerPass);

model::SequencerState large_mixer() {
  model::SequencerState doc;
  for (std::uint64_t i = 0; i < 32; ++i) {
    model::Instrument inst = sample_instrument(i, 0);
    inst.effects = {model::EffectModel{model::EffectKind::Eq3{}}, model::EffectModel{model::EffectKind::Compressor{}},
                    model::EffectModel{model::EffectKind::Reverb{}}};
    inst.output_bus = i % 8;
    doc.instruments.push_back(inst);
  }
  for (std::uint64_t b = 0; b < 8; ++b) {
    model::Bus bus;
    bus.id = b;
    bus.effects = {model::EffectModel{model::EffectKind::Delay{}}};
    doc.buses.push_back(bus);
  }
  doc.master_effects = {model::EffectModel{model::EffectKind::Eq3{}}};
  doc.send_effects[0] = {model::EffectModel{model::EffectKind::Reverb{}}};
  doc.send_effects[1] = {model::EffectModel{model::EffectKind::Delay{}}};
  return doc;
}

struct ReloadBench {
  AudioCommandQueue::Halves audio = AudioCommandQueue::create();
  Transport transport;
  TempoCell tempo;
  EngineRackRecord sent;
  SchedulerSnapshot snapshot;
  model::SequencerState doc = large_mixer();

  void reload() {
    ReloadContext context;
    context.audio = &audio.producer;
    context.transport = &transport;
    context.tempo_cell = &tempo;
    context.sent = &sent;
    apply_scheduler_reload(ReloadScope::kAll, doc, snapshot, context);
    audio.consumer.drain([](AudioCommand&&) {});
  }
};

void BM_ReloadAllFirst(benchmark::State& state) {
  ReloadBench b;
  for (auto _ : state) {
    b.sent.clear();
    b.reload();
  }
}
BENCHMARK(BM_ReloadAllFirst);

void BM_ReloadAllUnchanged(benchmark::State& state) {
  ReloadBench b;
  b.reload();
  for (auto _ : state) b.reload();
}
BENCHMARK(BM_ReloadAllUnchanged);

}  // namespace
