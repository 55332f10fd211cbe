// Saving and loading a large project: 200 patterns of 8 bars with 64 notes
// each, and 50 plug-in slots holding 64 KiB of state each. The save and load
// benchmarks report the file size; the text and apply benchmarks split the
// work into layout and parse; the last ones seal the file with a passphrase.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json_record.hpp"
#include "core/json_text.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorindel;
using model::SequencerState;

constexpr int kPatterns = 200;
constexpr int kBarsPerPattern = 8;
constexpr int kNotesPerBar = 64;
constexpr int kInstruments = 10;
constexpr int kSlotsPerInstrument = 5;  // 50 slots
constexpr std::size_t kStateBytes = 64 * 1024;

SequencerState large_document() {
  SequencerState doc;
  for (int p = 0; p < kPatterns; ++p) {
    model::Pattern pattern;
    pattern.id = static_cast<std::uint64_t>(p);
    pattern.name = "Pattern " + std::to_string(p);
    pattern.instrument_id = static_cast<std::uint64_t>(p % kInstruments);
    for (int b = 0; b < kBarsPerPattern; ++b) {
      model::PatternBar bar;
      bar.head_rhythms = {model::single_division_head(), model::single_division_head()};
      for (int n = 0; n < kNotesPerBar; ++n) {
        model::SequencedNote note;
        note.note = static_cast<std::int16_t>(n % 24 - 12);
        note.set_start_in_bar(0.0625 * n);
        note.duration = 0.1f * static_cast<float>(n % 7 + 1);
        note.sample_id = static_cast<std::uint64_t>(n % 5);
        note.volume = 0.8f;
        note.pan = -0.3f;
        bar.notes.push_back(note);
      }
      pattern.bars.push_back(std::move(bar));
    }
    doc.patterns.push_back(std::move(pattern));
  }
  for (int i = 0; i < kInstruments; ++i) {
    model::Instrument inst;
    inst.id = static_cast<std::uint64_t>(i);
    for (int s = 0; s < kSlotsPerInstrument; ++s) {
      model::HostedPlugin slot;
      slot.descriptor_id = "/usr/lib/vst3/Plugin" + std::to_string(s) + ".vst3";
      slot.state.resize(kStateBytes);
      for (std::size_t k = 0; k < kStateBytes; ++k) slot.state[k] = static_cast<std::uint8_t>((k * 131 + i) & 0xFF);
      inst.plugin_inserts.push_back(std::move(slot));
    }
    doc.instruments.push_back(std::move(inst));
  }
  doc.next_pattern_id = kPatterns;
  doc.next_instrument_id = kInstruments;
  return doc;
}

const SequencerState& document() {
  static const SequencerState doc = large_document();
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

}  // namespace

