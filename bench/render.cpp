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
//   BM_RenderPlugins            two instruments playing the CLAP test
//                               instrument, each through two VST3 test gain
//                               inserts (four in all), rendered with the
//                               hosted builder (arg 1) or the plain one that
//                               loads nothing (arg 0); "load_ms" is the time
//                               the pass spends loading its plug-ins before
//                               its first block
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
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

void run(benchmark::State& state, const model::SequencerState& doc, const audio::SampleLibrary& lib,
         const render::RenderPlugins& plugins = *render::builtin_render_plugins()) {
  const auto path = std::filesystem::temp_directory_path() / ("quorindel_bench_render_" + std::to_string(::getpid()) + ".wav");
  auto len = render::render_length(doc, lib, 0.0f);
  for (auto _ : state) {
    auto r = render::render_mixdown(doc, lib, path, std::nullopt, 0.0f, false, nullptr, {}, plugins);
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

#if defined(QUORINDEL_TEST_PLUGINS_CLAP) && defined(QUORINDEL_TEST_VST3_DIR)
// A builder that times the builder it wraps.
class TimedPlugins final : public render::RenderPlugins {
 public:
  explicit TimedPlugins(std::shared_ptr<const render::RenderPlugins> inner) : inner_(std::move(inner)) {}
  std::vector<dsp::EffectPtr> build_inserts(std::span<const model::HostedPlugin> slots,
                                            const plugins::PluginRackTarget& target,
                                            const render::RenderPluginContext& context) const override {
    const auto start = std::chrono::steady_clock::now();
    auto built = inner_->build_inserts(slots, target, context);
    add(start);
    return built;
  }
  plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin& slot,
                                                      const model::PluginDescriptor& descriptor,
                                                      std::uint64_t instrument_id,
                                                      const render::RenderPluginContext& context) const override {
    const auto start = std::chrono::steady_clock::now();
    auto built = inner_->build_instrument(slot, descriptor, instrument_id, context);
    add(start);
    return built;
  }
  double seconds() const noexcept { return static_cast<double>(nanos_.load()) * 1e-9; }

 private:
  void add(std::chrono::steady_clock::time_point start) const noexcept {
    nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  }
  std::shared_ptr<const render::RenderPlugins> inner_;
  mutable std::atomic<std::int64_t> nanos_{0};
};

void BM_RenderPlugins(benchmark::State& state) {
  const auto lib = bench_library();
  auto doc = arrangement(2, 1.0);
  doc.plugin_manager.use_subprocess_probe = false;
  model::PluginDescriptor notes;
  notes.id = notes.path = QUORINDEL_TEST_PLUGINS_CLAP;
  notes.id += "#notes";
  notes.tags = {"CLAP"};
  notes.clap_plugin_id = "org.quorindel.test.notes";
  model::PluginDescriptor gain;
  gain.id = gain.path = std::string(QUORINDEL_TEST_VST3_DIR) + "/QuorindelGain.vst3";
  gain.tags = {"VST3"};
  doc.plugin_manager.descriptors = {notes, gain};
  model::HostedPlugin instrument_slot;
  instrument_slot.descriptor_id = notes.id;
  model::HostedPlugin insert_slot;
  insert_slot.descriptor_id = gain.id;
  for (auto& inst : doc.instruments) {
    inst.sample_id.reset();
    inst.plugin_instrument = instrument_slot;
    inst.plugin_inserts = {insert_slot, insert_slot};
  }
  const TimedPlugins plugins(state.range(0) == 1 ? render::hosted_render_plugins() : render::builtin_render_plugins());
  run(state, doc, lib, plugins);
  state.counters["load_ms"] = plugins.seconds() * 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderPlugins)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace
