// Offline render speed on one core, one whole render pass (to a WAV file in
// a temporary folder) per iteration. "x_realtime" is seconds of audio per
// second of rendering; "peak_rss_mb" the process's peak resident memory after
// the run. The arrangements come in 1- and 5-minute versions, run short
// first: a peak that stays put for the long one shows memory does not grow
// with the arrangement's length.
//
//   BM_RenderSampleInstruments  8 sample instruments, a note every 8th
//                               (target: >= 100x real time)
//   BM_RenderRacks              the same with reverb and delay on every
//                               instrument, two buses with reverb, both sends
//                               with reverb and delay (target: >= 20x)
//   BM_RenderAudioClips         64 audio clips of 10-second samples plus one
//                               sample instrument
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "render/offline_renderer.hpp"

namespace {

using namespace quorindel;

double peak_rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

audio::SampleLibrary bench_library() {
  audio::SampleLibrary lib;
  for (int s = 0; s < 8; ++s) {
    std::vector<float> data(24000);  // half a second, decaying sine
    for (std::size_t i = 0; i < data.size(); ++i) {
      const double t = static_cast<double>(i) / 48000.0;
      data[i] = static_cast<float>(0.3 * std::sin(2.0 * 3.14159265 * (110.0 * (s + 1)) * t) * std::exp(-6.0 * t));
    }
    lib.add(model::Sample::from_mono("tone", std::move(data), 48000));
  }
  std::vector<float> loop(480000);  // ten seconds
  for (std::size_t i = 0; i < loop.size(); ++i) loop[i] = 0.1f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
  lib.add(model::Sample::from_mono("loop", std::move(loop), 48000));
  return lib;
}

// `instruments` sample instruments, each a 4-bar pattern of eighth notes
// repeated over `minutes` at 120 BPM.
model::SequencerState arrangement(int instruments, double minutes) {
  model::SequencerState doc;
  const double beats = minutes * 120.0;
  for (int i = 0; i < instruments; ++i) {
    model::Instrument inst;
    inst.id = static_cast<std::uint64_t>(i);
    inst.sample_id = static_cast<model::SampleId>(i % 8);
    inst.volume = 0.3f;
    doc.instruments.push_back(inst);
    model::Pattern p;
    p.id = static_cast<std::uint64_t>(i);
    p.instrument_id = inst.id;
    for (int b = 0; b < 4; ++b) {
      model::PatternBar bar;
      bar.time_signature = {4, 4};
      for (int n = 0; n < 8; ++n) {
        model::SequencedNote note;
        note.start_beat = 0.5f * static_cast<float>(n);
        note.note = static_cast<std::int16_t>((n * 3 + i) % 12);
        note.volume = 0.8f;
        bar.notes.push_back(note);
      }
      p.bars.push_back(bar);
    }
    doc.patterns.push_back(p);
    for (double start = 0.0; start < beats; start += 16.0) {
      model::PatternClip c;
      c.pattern_id = p.id;
      c.track_index = static_cast<std::size_t>(i);
      c.start_beat = static_cast<float>(start);
      c.length_beats = 16.0f;
      doc.playlist.clips.push_back(c);
    }
  }
  return doc;
}

void add_racks(model::SequencerState& doc) {
  const model::EffectModel reverb{.kind = model::EffectKind::Reverb{.room_size = 0.5f, .mix = 0.3f}};
  const model::EffectModel delay{.kind = model::EffectKind::Delay{.delay_ms = 250.0f, .mix = 0.3f}};
  for (int b = 0; b < 2; ++b) {
    model::Bus bus;
    bus.id = static_cast<std::uint64_t>(b);
    bus.effects = {reverb};
    doc.buses.push_back(bus);
  }
  for (auto& inst : doc.instruments) {
    inst.effects = {reverb, delay};
    inst.send_levels = {0.3f, 0.2f};
    inst.output_bus = inst.id % 2;
  }
  doc.send_effects[0] = {reverb};
  doc.send_effects[1] = {delay};
}

void run(benchmark::State& state, const model::SequencerState& doc, const audio::SampleLibrary& lib) {
  const auto path = std::filesystem::temp_directory_path() / ("quorindel_bench_render_" + std::to_string(::getpid()) + ".wav");
  auto len = render::render_length(doc, lib, 0.0f);
  for (auto _ : state) {
    auto r = render::render_mixdown(doc, lib, path, std::nullopt, 0.0f, false, nullptr);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  std::filesystem::remove(path);
  const double seconds = static_cast<double>(len->total_frames) / 48000.0 * static_cast<double>(state.iterations());
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_RenderSampleInstruments(benchmark::State& state) {
  const auto lib = bench_library();
  const auto doc = arrangement(8, static_cast<double>(state.range(0)));
  run(state, doc, lib);
}
BENCHMARK(BM_RenderSampleInstruments)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderRacks(benchmark::State& state) {
  const auto lib = bench_library();
  auto doc = arrangement(8, static_cast<double>(state.range(0)));
  add_racks(doc);
  run(state, doc, lib);
}
BENCHMARK(BM_RenderRacks)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RenderAudioClips(benchmark::State& state) {
  const auto lib = bench_library();
  auto doc = arrangement(1, static_cast<double>(state.range(0)));
  const double beats = static_cast<double>(state.range(0)) * 120.0;
  for (int i = 0; i < 64; ++i) {
    model::AudioPlaylistClip c;
    c.sample_id = 8;
    c.track_index = static_cast<std::size_t>(i % 16);
    c.start_beat = static_cast<float>(std::fmod(static_cast<double>(i) * 9.5, beats - 20.0));
    c.volume = 0.2f;
    doc.playlist.audio_clips.push_back(c);
  }
  run(state, doc, lib);
}
BENCHMARK(BM_RenderAudioClips)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
