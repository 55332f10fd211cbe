// The pattern editor on a headless ImGui context with the real font atlas:
// one frame of PatternEditor::draw over 64 bars with 500 notes in the shown
// bar, 20,000 ghost notes and four heads three levels deep at ÷16; one frame
// of the head view of a 4,096-node tree; PianoRoll::snap_beat.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "model/pattern.hpp"
#include "model/tuning.hpp"
#include "ui/editors/pattern_editor.hpp"
#include "ui/editors/piano_roll.hpp"
#include "ui/editors/rhythm_tree_view.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"
#include "headless_frame.hpp"

namespace {

using namespace quorindel;

// Frames drawn inside one full-screen window, as the editor's hosts do.
struct Headless : bench_support::HeadlessFrame {
  template <class F>
  void frame(F&& draw) {
    // The qualified call reaches the base class's frame, which this template hides; an unqualified
    // one would call itself. The caller's draw runs between Begin and End and so needs no window
    // of its own.
    HeadlessFrame::frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("Bench", nullptr, ImGuiWindowFlags_HorizontalScrollbar);
      draw();
      ImGui::End();
    });
  }
};

// A fixed pseudo-random sequence (no global state).
struct Lcg {
  std::uint64_t state = 12345;
  std::uint32_t next() {
    // Unsigned arithmetic wraps modulo 2^64. The shift below keeps the upper 31 bits, since the
    // low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Yields 0 to 0.99999 and never 1, so unit() * 4 stays inside a four-beat bar.
  float unit() { return static_cast<float>(next() % 100000) / 100000.0f; }
};

// One head as a chain of three nodes: each has 16 divisions, but the first two hold a single child
// and the last none. Four heads in each of 64 bars make 256 chains, or 768 nodes.
model::RhythmNode chain_head() {
  model::RhythmNode root;
  root.divisions = 16;
  root.children.resize(1);
  root.children[0].divisions = 16;
  root.children[0].children.resize(1);
  root.children[0].children[0].divisions = 16;
  return root;
}

void BM_PatternEditorFrame(benchmark::State& state) {
  Headless ui;
  Lcg rng;
  model::Pattern pattern;
  pattern.name = "Bench";
  pattern.bars.resize(64);
  for (model::PatternBar& bar : pattern.bars) {
    bar.time_signature = {4, 4};
    bar.head_rhythms = {chain_head(), chain_head(), chain_head(), chain_head()};
  }
  for (int i = 0; i < 500; ++i) {
    model::SequencedNote note;
    note.set_start_in_bar(static_cast<double>(rng.unit()) * 4.0);
    note.duration = 0.25f;
    note.note = static_cast<std::int16_t>(rng.next() % 24);
    pattern.bars[0].notes.push_back(note);
  }
  std::vector<model::SequencedNote> ghosts;
  for (int i = 0; i < 20000; ++i) {
    model::SequencedNote note;
    // 256 is 64 bars of 4 beats, so these starts count from the beginning of the pattern, not of a
    // bar. The ghosts share the generator with the notes above, so changing the number of notes
    // changes them too.
    note.set_start_in_bar(static_cast<double>(rng.unit()) * 256.0);
    note.duration = 0.5f;
    // The cast to int comes before the subtraction because next() is unsigned: a draw of 5 gives
    // -15 instead of wrapping to a huge value. The results run from -20 to 39.
    note.note = static_cast<std::int16_t>(static_cast<int>(rng.next() % 60) - 20);
    ghosts.push_back(note);
  }
  const model::Tuning global;
  const std::vector<model::Instrument> instruments;
  const std::vector<ui::editors::InstrumentChoice> choices;
  const std::vector<ui::editors::PianoRollEditCommand> commands;
  ui::editors::PatternEditor editor;
  const ui::editors::PatternEditorInputs inputs{global, instruments, choices, commands, ghosts, 1.5f};
  auto draw = [&] { benchmark::DoNotOptimize(editor.draw(pattern, inputs)); };
  for (int i = 0; i < 3; ++i) ui.frame(draw);  // first frames: layout and the hit positions
  for (auto _ : state) ui.frame(draw);
  // Reported beside the time because frame times are comparable only while the heads yield the
  // same number of beats.
  state.counters["rhythm_beats"] = static_cast<double>(editor.piano_roll.rhythm_beats().size());
}
BENCHMARK(BM_PatternEditorFrame)->Unit(benchmark::kMillisecond);

void BM_TreeHeadView4096(benchmark::State& state) {
  Headless ui;
  model::RhythmNode root;
  root.divisions = 4;
  root.children.resize(63);
  for (model::RhythmNode& child : root.children) child.children.resize(64);  // 1 + 63 + 4032 = 4096 nodes
  ui::editors::RhythmTreeView view;
  auto draw = [&] { benchmark::DoNotOptimize(view.draw_head(root, 0)); };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_TreeHeadView4096)->Unit(benchmark::kMillisecond);

void BM_SnapBeat(benchmark::State& state) {
  ui::editors::PianoRoll roll;
  std::vector<model::ColoredBeat> beats;
  // Gives 4097 ascending beats from 0 to 256, 0.0625 apart; a float holds these sixteenths
  // exactly.
  for (int i = 0; i <= 4096; ++i) beats.push_back(model::ColoredBeat{static_cast<float>(i) / 16.0f, {0}, 0});
  roll.set_rhythm_beats(std::move(beats));
  float beat = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(roll.snap_beat(beat));
    // About five lookups fall between two neighbouring beats (0.0625 / 0.013 = 4.8), so the
    // distance to the nearest one varies. The reset below keeps the lookups within the grid.
    beat += 0.013f;
    if (beat > 256.0f) beat = 0.0f;
  }
}
BENCHMARK(BM_SnapBeat);

}  // namespace
