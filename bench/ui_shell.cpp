// The shell's hot paths on a large document (200 patterns of 8 bars with 64
// notes each, 200 playlist clips, 32 instruments): an undo checkpoint, one
// undo step (snapshot of the current state plus applying the checkpoint),
// and the per-frame update with nothing to draw but the strips.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "ui/shell/app.hpp"
#include "shell_frame.hpp"

namespace {

using namespace quorindel;

model::SequencerState large_document() {
  model::SequencerState doc;
  for (int p = 0; p < 200; ++p) {
    model::Pattern pattern;
    pattern.id = static_cast<std::uint64_t>(p);
    pattern.name = "Pattern " + std::to_string(p);
    pattern.instrument_id = static_cast<std::uint64_t>(p % 32);
    for (int b = 0; b < 8; ++b) {
      model::PatternBar bar;
      for (int n = 0; n < 64; ++n) {
        model::SequencedNote note;
        note.note = static_cast<std::int16_t>(n % 24 - 12);
        note.start_beat = 0.0625f * static_cast<float>(n);
        note.duration = 0.25f;
        bar.notes.push_back(note);
      }
      pattern.bars.push_back(std::move(bar));
    }
    doc.patterns.push_back(std::move(pattern));
    model::PatternClip clip;
    clip.pattern_id = static_cast<std::size_t>(p);
    clip.track_index = static_cast<std::size_t>(p % 4);
    clip.start_beat = 32.0f * static_cast<float>(p / 4);
    clip.length_beats = 32.0f;
    doc.playlist.clips.push_back(clip);
  }
  for (int i = 0; i < 32; ++i) {
    model::Instrument inst;
    inst.id = static_cast<std::uint64_t>(i);
    inst.name = "Instrument " + std::to_string(i);
    doc.instruments.push_back(std::move(inst));
  }
  doc.next_pattern_id = 200;
  doc.next_instrument_id = 32;
  return doc;
}

// A checkpoint as the program takes it: one note moved since the last one,
// the stack full (the oldest entry is dropped on every push).
void BM_UndoCheckpoint(benchmark::State& state) {
  model::SequencerState doc = large_document();
  ui::shell::UndoStack stack;
  for (std::size_t i = 0; i < ui::shell::kUndoDepth; ++i) stack.push(doc);
  std::size_t edit = 0;
  for (auto _ : state) {
    doc.patterns[edit % doc.patterns.size()].bars[0].notes[0].note += 1;
    ++edit;
    stack.push(doc);
  }
}
BENCHMARK(BM_UndoCheckpoint)->Unit(benchmark::kMillisecond);

// A snapshot with nothing to share: the whole arrangement copied.
void BM_UndoCaptureCold(benchmark::State& state) {
  const model::SequencerState doc = large_document();
  for (auto _ : state) {
    ui::shell::UndoSnapshot snapshot = ui::shell::UndoSnapshot::capture(doc);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_UndoCaptureCold)->Unit(benchmark::kMillisecond);

// One undo and one redo per iteration; the figure is per step.
void BM_UndoStep(benchmark::State& state) {
  model::SequencerState doc = large_document();
  ui::shell::UndoStack stack;
  stack.push(doc);
  doc.bpm = 90.0f;
  for (auto _ : state) {
    stack.undo(doc);
    stack.redo(doc);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_UndoStep)->Unit(benchmark::kMillisecond);

void BM_FrameUpdate(benchmark::State& state) {
  bench_support::ShellFrame shell(large_document());
  for (auto _ : state) shell.frame();
}
BENCHMARK(BM_FrameUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
