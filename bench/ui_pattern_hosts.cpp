// The pattern editor's hosts in whole frames of the application object: 64
// instruments, each carrying a plug-in instrument whose saved state is 0 or
// 1 MB, one pattern of one bar selected in the piano roll, docked and with the
// floating piano roll open beside it. The frame must cost the same whatever
// the plug-in states weigh.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shell_frame.hpp"

namespace {

using namespace quorindel;

model::SequencerState instruments_with_states(std::size_t state_bytes) {
  model::SequencerState doc;
  for (int i = 0; i < 64; ++i) {
    model::Instrument inst;
    inst.id = static_cast<std::uint64_t>(i);
    inst.name = "Synth " + std::to_string(i);
    model::HostedPlugin plugin;
    plugin.state.assign(state_bytes, static_cast<std::uint8_t>(i));
    inst.plugin_instrument = std::move(plugin);
    doc.instruments.push_back(std::move(inst));
  }
  doc.next_instrument_id = 64;
  model::Pattern pattern;
  pattern.name = "Lead";
  pattern.instrument_id = 3;
  model::PatternBar bar;
  for (int n = 0; n < 16; ++n) {
    model::SequencedNote note;
    note.note = static_cast<std::int16_t>(n % 12);
    note.start_beat = 0.25f * static_cast<float>(n);
    note.duration = 0.25f;
    bar.notes.push_back(note);
  }
  pattern.bars.push_back(std::move(bar));
  doc.patterns.push_back(std::move(pattern));
  doc.next_pattern_id = 1;
  return doc;
}

// Arguments: plug-in state bytes per instrument, 1 when the piano roll also
// floats (both hosts draw).
void BM_PatternEditorFrame(benchmark::State& state) {
  bench_support::ShellFrame shell(instruments_with_states(static_cast<std::size_t>(state.range(0))));
  ui::shell::ZozedeRoredo& app = *shell.app;
  app.show_instrument_rack = false;
  app.show_playlist = false;
  app.show_piano_roll = true;
  app.selected_pattern = 0;
  if (state.range(1) != 0) app.detachable = ui::shell::DetachablePanels::FloatPianoRoll;
  for (auto _ : state) shell.frame();
}
BENCHMARK(BM_PatternEditorFrame)
    ->ArgNames({"state_bytes", "floating"})
    ->Args({0, 0})
    ->Args({1 << 20, 0})
    ->Args({0, 1})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
