// The scheduler's hot paths, one iteration each:
//
//   BM_SchedulerPass        one steady playing pass (500 µs of transport) over
//                           64 clips x 16 bars x 32 notes, sample and plug-in
//                           instruments, pattern and playlist automation; the
//                           audio queue is drained after each pass
//                           (target: under 50 µs, a tenth of the period)
//   BM_SchedulerPassLookingAhead   the same pass looking ahead one 512-frame
//                           device buffer plus the margin (timed notes)
//   BM_CallbackWithTimedNotes  one 512-frame buffer of the live callback
//                           starting that arrangement's timed notes on their
//                           frames (the passes that feed it are not timed)
//   BM_ReloadAllFirst       a ReloadAll of 32 instruments (3 effects each),
//                           8 buses, master and sends, every chain sent
//   BM_ReloadAllUnchanged   the same reload again: copies and channels only
#include <benchmark/benchmark.h>

#include "audio/audio_callback.hpp"
#include "audio/sample_library.hpp"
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

// Passes over the large arrangement, looped so every iteration stays inside
// it, after 1000 passes to settle.
void run_passes(benchmark::State& state, SchedulerRig& rig) {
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
    if (rig.transport().beat() > 60.0) rig.send(TransportCommand::seek_beat(8.0f));
  }
}

void BM_SchedulerPass(benchmark::State& state) {
  SchedulerRig rig;
  run_passes(state, rig);
}
BENCHMARK(BM_SchedulerPass);

// The same pass looking ahead one 512-frame device buffer plus the margin,
// every note carrying its due frame.
void BM_SchedulerPassLookingAhead(benchmark::State& state) {
  SchedulerRig rig(std::make_shared<std::atomic<std::uint32_t>>(513));
  run_passes(state, rig);
}
BENCHMARK(BM_SchedulerPassLookingAhead);

// One 512-frame device buffer of the live callback playing that arrangement:
// the timed notes of the passes that cover it (run outside the timing) wait
// in the callback and start on their frames inside the buffer.
void BM_CallbackWithTimedNotes(benchmark::State& state) {
  auto cell = std::make_shared<std::atomic<std::uint32_t>>(513);
  SchedulerRig rig(cell);
  rig.edit([](model::SequencerState& d) { d = large_arrangement(); });
  rig.send(TransportCommand::reload_all());
  rig.send(TransportCommand::play());
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("click", std::vector<float>(2400, 0.25f), 48000));
  auto library = std::make_shared<SharedSampleLibrary>(std::move(lib));
  AudioCallbackState callback(AudioState{Mixer(48000), std::move(rig.audio.consumer), nullptr, cell}, library, 48000,
                              2, 512);
  std::vector<float> out(2 * 512);
  // A buffer is 10.67 ms: 21 or 22 passes of 500 µs.
  int pass_count = 0;
  auto passes_for_one_buffer = [&] {
    const int target = (pass_count + 1) * 64 / 3 - pass_count * 64 / 3;
    for (int i = 0; i < target; ++i) rig.pass();
    ++pass_count;
    if (rig.transport().beat() > 60.0) rig.send(TransportCommand::seek_beat(8.0f));
  };
  for (int i = 0; i < 100; ++i) {
    passes_for_one_buffer();
    audio_callback(callback, out, 512);
  }
  std::size_t waiting = 0;
  for (auto _ : state) {
    state.PauseTiming();
    passes_for_one_buffer();
    state.ResumeTiming();
    audio_callback(callback, out, 512);
    waiting += callback.timed_events().size();
  }
  state.counters["waiting"] = benchmark::Counter(static_cast<double>(waiting), benchmark::Counter::kAvgIterations);
  state.counters["late"] = static_cast<double>(callback.late_events());
}
BENCHMARK(BM_CallbackWithTimedNotes);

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
