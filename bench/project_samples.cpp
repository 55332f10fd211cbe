// Saving and opening a project that uses 20 samples made in the program, 30 s
// each at 48 kHz (115 MB of float audio): the first save writes them beside
// the project, a save with nothing changed writes none of them again, and
// opening loads them into a library that has none of them yet.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sample_library.hpp"
#include "project/project_samples.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorindel;

constexpr int kSamples = 20;
constexpr std::uint32_t kRate = 48000;
// 30 × 48,000 gives 1,440,000 frames per sample, which at four bytes a float is 5.76 MB each.
constexpr std::size_t kFrames = 30 * kRate;

struct Fixture {
  audio::SampleLibrary library;
  model::SequencerState doc;
  Fixture() {
    model::PatternBar bar;
    for (int i = 0; i < kSamples; ++i) {
      std::vector<float> data(kFrames);
      // The offset `i` gives each sample different content. Sample 0 starts 0, 7/101, 14/101 and
      // sample 1 starts 1/101, 8/101. Values stay below 1.0 and repeat every 101 frames.
      for (std::size_t f = 0; f < kFrames; ++f) data[f] = static_cast<float>((f * 7 + static_cast<std::size_t>(i)) % 101) / 101.0f;
      const model::SampleId id = library.add(model::Sample::from_mono("Take " + std::to_string(i), std::move(data), kRate));
      model::SequencedNote note;
      note.sample_id = id;
      // The document refers to the samples only through these notes, one note per sample, all in a
      // single bar.
      bar.notes.push_back(note);
    }
    model::Pattern pattern;
    pattern.bars = {bar};
    doc.patterns = {pattern};
  }
};

// Built on the first call and then shared read-only. Each benchmark calls this before its loop, so
// generating the audio is never timed.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The process id keeps simultaneous runs apart, and `name` keeps the benchmarks of one run apart.
fs::path bench_dir(const char* name) {
  return fs::temp_directory_path() / (std::string("quorindel-bench-") + std::to_string(::getpid()) + "-" + name);
}

void BM_FirstSaveWritesSamples(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path dir = bench_dir("first-save");
  for (auto _ : state) {
    // Every iteration has to be a first save, so the folder is emptied and the record of written
    // files starts blank, both with the clock stopped.
    state.PauseTiming();
    fs::remove_all(dir);
    project::WrittenSampleFiles written;
    state.ResumeTiming();
    auto saved = project::save_project_with_samples(dir / "song.quorindel", f.doc,
                                                    {f.library.samples(), dir / "assets", &written}, {});
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples *
                          static_cast<std::int64_t>(kFrames * sizeof(float)));
  fs::remove_all(dir);
}
// Wall-clock time includes waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_FirstSaveWritesSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAgainUnchanged(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path dir = bench_dir("save-again");
  // Lives outside the loop because `context` keeps its address and each timed save relies on what
  // the untimed first save recorded.
  project::WrittenSampleFiles written;
  const project::ProjectSamplesContext context{f.library.samples(), dir / "assets", &written};
  if (!project::save_project_with_samples(dir / "song.quorindel", f.doc, context, {})) {
    // An error reported before the loop keeps the loop from running, so control falls through to
    // the cleanup.
    state.SkipWithError("first save failed");
  }
  for (auto _ : state) {
    auto saved = project::save_project_with_samples(dir / "song.quorindel", f.doc, context, {});
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_SaveAgainUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenWithSamples(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path dir = bench_dir("open");
  if (!project::save_project_with_samples(dir / "song.quorindel", f.doc, {f.library.samples(), dir / "assets", nullptr},
                                          {})) {
    state.SkipWithError("save failed");
  }
  for (auto _ : state) {
    // A fresh library and document each time, so nothing loaded by the previous iteration can be
    // reused.
    audio::SharedSampleLibrary library;
    model::SequencerState doc;
    auto opened = project::open_project_with_samples(dir / "song.quorindel", doc, library, dir / "assets", std::nullopt);
    // An open that succeeds but reports a nonzero count also ends the benchmark as failed.
    if (!opened || opened->count != 0) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_OpenWithSamples)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
