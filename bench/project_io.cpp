// Saving and loading a large project: 200 patterns of 8 bars with 64 notes
// each, and 50 plug-in slots holding 64 KiB of state each. The save and load
// benchmarks report the file size; the text and apply benchmarks split the
// work into layout and parse; the last ones seal the file with a passphrase.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#if QUORINDEL_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include <chrono>

#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"
#include "large_project.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorindel;
using model::SequencerState;

const SequencerState& document() {
  static const SequencerState doc = quorindel::bench::large_document();
  return doc;
}

const std::string& text() {
  static const std::string t = project::project_text(document()).value();
  return t;
}

fs::path bench_path(const char* name) {
  return fs::temp_directory_path() / (std::string("quorindel-bench-") + std::to_string(::getpid()) + "-" + name);
}

void BM_SaveProject(benchmark::State& state) {
  const fs::path path = bench_path("save.quorindel");
  document();  // built before the clock starts
  for (auto _ : state) {
    auto saved = project::save_state_to_path(path, document());
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
  const fs::path path = bench_path("load.quorindel");
  if (!project::save_state_to_path(path, document())) state.SkipWithError("could not write the file");
  for (auto _ : state) {
    SequencerState doc;
    auto loaded = project::load_state_from_path(path, doc);
    if (!loaded) state.SkipWithError(loaded.error().c_str());
    benchmark::DoNotOptimize(doc.patterns.data());
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// The parts of a save: the JSON value, then its text.
void BM_ProjectToJson(benchmark::State& state) {
  for (auto _ : state) {
    core::Json value = project::project_to_json(document());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ProjectToJson)->Unit(benchmark::kMillisecond);

// The layout alone, of a tree built once.
void BM_LayoutProjectJson(benchmark::State& state) {
  const core::Json value = project::project_to_json(document());
  const std::size_t size = text().size();
  for (auto _ : state) {
    std::string t;
    t.reserve(size);
    core::append_pretty_exact(t, value);
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_LayoutProjectJson)->Unit(benchmark::kMillisecond);

void BM_ProjectText(benchmark::State& state) {
  for (auto _ : state) {
    auto t = project::project_text(document());
    benchmark::DoNotOptimize(t);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_ProjectText)->Unit(benchmark::kMillisecond);

// The parts of a load: parsing, then applying.
void BM_ParseProjectText(benchmark::State& state) {
  for (auto _ : state) {
    core::Json value = core::parse_json(text(), {.max_depth = 512, .mark_repeated_keys = false});
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_ParseProjectText)->Unit(benchmark::kMillisecond);

void BM_ApplyProjectJson(benchmark::State& state) {
  const core::Json value = core::parse_json(text(), {.max_depth = 512, .mark_repeated_keys = false});
  for (auto _ : state) {
    SequencerState doc;
    project::apply_json(doc, value);
    benchmark::DoNotOptimize(doc.patterns.data());
  }
}
BENCHMARK(BM_ApplyProjectJson)->Unit(benchmark::kMillisecond);

// Key derivation plus AES-256-GCM over the whole project text.
void BM_EncryptProjectText(benchmark::State& state) {
  for (auto _ : state) {
    auto sealed = project::encrypt_project(text(), "correct horse battery staple");
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
}
BENCHMARK(BM_EncryptProjectText)->Unit(benchmark::kMillisecond);

void BM_SaveEncryptedProject(benchmark::State& state) {
  const fs::path path = bench_path("sealed.quorindel");
  const project::ProjectSaveOptions options{"correct horse battery staple", true};
  for (auto _ : state) {
    auto saved = project::save_state_to_path_with_options(path, document(), options);
    if (!saved) state.SkipWithError(saved.error().c_str());
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}
BENCHMARK(BM_SaveEncryptedProject)->Unit(benchmark::kMillisecond);

#if QUORINDEL_BENCH_SIMDJSON
// The whole load (read, parse, apply) of the large project against simdjson's
// parse of the same file (read and parse into its DOM), side by side in one
// run: "project_ms", "simdjson_ms" and their "ratio" (goal: at most 1.2).
void BM_LoadVsSimdjson(benchmark::State& state) {
  const fs::path path = bench_path("simdjson.quorindel");
  if (!project::save_state_to_path(path, document())) state.SkipWithError("could not write the file");
  simdjson::dom::parser parser;
  using Clock = std::chrono::steady_clock;
  double project_s = 0.0;
  double peer_s = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    {
      SequencerState doc;
      if (!project::load_state_from_path(path, doc)) state.SkipWithError("the project did not load");
      benchmark::DoNotOptimize(doc.patterns.data());
    }
    const auto t1 = Clock::now();
    {
      simdjson::dom::element root;
      if (parser.load(path.string()).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
      benchmark::DoNotOptimize(root);
    }
    const auto t2 = Clock::now();
    project_s += std::chrono::duration<double>(t1 - t0).count();
    peer_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["project_ms"] = 1e3 * project_s / n;
  state.counters["simdjson_ms"] = 1e3 * peer_s / n;
  state.counters["ratio"] = project_s / peer_s;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}
BENCHMARK(BM_LoadVsSimdjson)->Unit(benchmark::kMillisecond)->Iterations(5);
#endif

}  // namespace

