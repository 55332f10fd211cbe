// The mixer on a headless ImGui context with the real font atlas: one frame
// of 64 instruments and 16 buses with 4 built-in effects and 4 plug-in
// inserts each, the master selected (strips outside the scrolled row laid out
// as space); the smoothing of 80 meters; one editor frame per effect kind;
// and the Reload 0x04 a knob edit causes on that document (what the reload
// coalescer's 100 ms spacing is sized against).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "audio/command_queues.hpp"
#include "audio/scheduler_reload.hpp"
#include "audio/transport.hpp"
#include "model/sequencer_state.hpp"
#include "ui/panels/builtin_fx.hpp"
#include "ui/panels/mixer_panel.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"
#include "headless_frame.hpp"

namespace {

using namespace quorindel;
using model::EffectKind;

using Headless = bench_support::HeadlessFrame;

// The order matters: BM_KnobEditReload04 takes the LowPass at index 1 with std::get, which throws
// if another kind sits there.
model::EffectChain four_effects() {
  return {model::EffectModel{EffectKind::Gain{}}, model::EffectModel{EffectKind::LowPass{}},
          model::EffectModel{EffectKind::Delay{}}, model::EffectModel{EffectKind::Compressor{}}};
}

std::vector<model::HostedPlugin> four_inserts() {
  std::vector<model::HostedPlugin> out(4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].descriptor_id = "/plugins/Insert" + std::to_string(i) + ".clap";
  return out;
}

model::SequencerState mixer_document() {
  model::SequencerState doc;
  // Ids are the loop indices, 0 to 63 here and 0 to 15 for the buses, because meters() keys its
  // levels by the same numbers; change both together. Bus names count from 1, so the bus with id 0
  // is "Bus 1".
  for (std::uint64_t i = 0; i < 64; ++i) {
    model::Instrument inst;
    inst.id = i;
    inst.name = "Instrument " + std::to_string(i);
    inst.effects = four_effects();
    inst.plugin_inserts = four_inserts();
    doc.instruments.push_back(std::move(inst));
  }
  for (std::uint64_t j = 0; j < 16; ++j) {
    model::Bus bus;
    bus.id = j;
    bus.name = "Bus " + std::to_string(j + 1);
    bus.effects = four_effects();
    bus.plugin_inserts = four_inserts();
    doc.buses.push_back(std::move(bus));
  }
  // The first id not yet taken, as the buses above use 0 to 15.
  doc.next_bus_id = 16;
  doc.master_effects = four_effects();
  doc.master_plugin_inserts = four_inserts();
  return doc;
}

audio::MeterSnapshot meters() {
  audio::MeterSnapshot m;
  for (std::uint64_t i = 0; i < 64; ++i) m.instrument_levels.try_emplace(i, 0.5f);
  for (std::uint64_t j = 0; j < 16; ++j) m.bus_levels.try_emplace(j, 0.25f);
  m.master_peak = 0.8f;
  return m;
}

void BM_MixerFrame(benchmark::State& state) {
  Headless ui;
  model::SequencerState doc = mixer_document();
  const audio::MeterSnapshot snapshot = meters();
  const std::vector<model::PluginDescriptor> catalogue;
  ui::panels::MixerPanelUi mixer;
  mixer.selected_strip = ui::panels::StripSelection::master();
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1920, 1080));
    ImGui::Begin("Mixer");
    benchmark::DoNotOptimize(mixer.draw(doc, snapshot, catalogue, doc.bpm, "bench"));
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_MixerFrame)->Unit(benchmark::kMicrosecond);

void BM_MeterSmoothing80(benchmark::State& state) {
  ui::panels::MixerPanelUi mixer;
  const audio::MeterSnapshot snapshot = meters();
  // One pass before the timing, so the loop measures a mixer that has already met all 80 ids. The
  // snapshot and the 1/60 s step stay the same throughout, so the timed passes differ only in the
  // state the mixer keeps.
  mixer.smooth_meters(snapshot, 1.0f / 60.0f);
  for (auto _ : state) {
    mixer.smooth_meters(snapshot, 1.0f / 60.0f);
    benchmark::DoNotOptimize(mixer.master_level);
  }
}
BENCHMARK(BM_MeterSmoothing80)->Unit(benchmark::kNanosecond);

void BM_EffectEditorFrame(benchmark::State& state) {
  Headless ui;
  // The benchmark argument indexes this array, so DenseRange(0, 9) below has to match its ten
  // entries: 0 is Gain, 9 is Autotune. A kind added here needs the upper bound raised as well, or
  // it is not measured.
  const std::array<EffectKind, model::kEffectKindCount> kinds{
      EffectKind::Gain{},   EffectKind::LowPass{}, EffectKind::Delay{},      EffectKind::Distortion{},
      EffectKind::SidechainDucker{}, EffectKind::Reverb{}, EffectKind::Eq3{}, EffectKind::Compressor{},
      EffectKind::Chorus{}, EffectKind::Autotune{}};
  EffectKind kind = kinds[static_cast<std::size_t>(state.range(0))];
  // The benchmark's name carries only the index, so the label tells which effect a result belongs
  // to.
  state.SetLabel(std::string(ui::panels::effect_kind_display_name(kind)));
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("Editor");
    benchmark::DoNotOptimize(ui::panels::draw_effect_kind(kind, 120.0f));
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_EffectEditorFrame)->DenseRange(0, 9)->Unit(benchmark::kMicrosecond);

// A knob edit on one instrument's chain, then the channel reload it causes.
void BM_KnobEditReload04(benchmark::State& state) {
  audio::AudioCommandQueue::Halves queue = audio::AudioCommandQueue::create();
  audio::Transport transport;
  audio::TempoCell tempo;
  // This record and the snapshot live outside the reload lambda, so each call works with the same
  // two objects as the one before, while the context pointing to the record is rebuilt every time.
  audio::EngineRackRecord sent;
  audio::SchedulerSnapshot snapshot;
  model::SequencerState doc = mixer_document();
  auto reload = [&](audio::ReloadScope scope) {
    audio::ReloadContext context;
    context.audio = &queue.producer;
    context.transport = &transport;
    context.tempo_cell = &tempo;
    context.sent = &sent;
    audio::apply_scheduler_reload(scope, doc, snapshot, context);
    // Nothing else consumes this queue, so the commands of each reload are discarded here to keep
    // them from piling up across iterations. The draining counts towards the measured time.
    queue.consumer.drain([](audio::AudioCommand&&) {});
  };
  // One reload with the full scope runs untimed, so the loop measures channel reloads that follow
  // it and not the first pass over fresh objects.
  reload(audio::ReloadScope::kAll);
  float cutoff = 800.0f;
  for (auto _ : state) {
    // Flips between 800 and 900, starting with 900, so every iteration brings a real change. The
    // exact comparison works because a float holds both values exactly.
    cutoff = cutoff == 800.0f ? 900.0f : 800.0f;
    std::get<EffectKind::LowPass>(doc.instruments[7].effects[1].kind).cutoff = cutoff;
    reload(audio::ReloadScope::kChannels);
  }
}
BENCHMARK(BM_KnobEditReload04)->Unit(benchmark::kMicrosecond);

}  // namespace
