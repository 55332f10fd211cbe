// The audio editor's hot paths: the waveform's columns of a 10-minute 48 kHz
// clip at zoom 64 from the pyramid against the plain column scan, the
// pyramid's rebuild after an edit, an edit pushed on a 60-s clip whose stack
// holds a pitch correction, and whole editor frames (headless ImGui) while
// the worker analyses the pitch of 10 minutes.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/clip_session.hpp"
#include "ui/editors/audio_editor.hpp"
#include "ui/editors/audio_editor_view.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/waveform_pyramid.hpp"
#include "headless_frame.hpp"

namespace {

using namespace quorindel;
using ui::editors::waveform_columns;
using ui::widgets::MinMax;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kColumns = 1600;  // a wide editor

std::vector<float> voice(double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                0.1 * std::sin(2.0 * std::numbers::pi * 1330.0 * t) * std::sin(t));
  }
  return out;
}

const std::vector<float>& ten_minutes() {
  static const std::vector<float> data = voice(600.0);
  return data;
}

void BM_WaveformFramePyramid(benchmark::State& state) {
  const ui::widgets::WaveformPyramid pyramid(ten_minutes());
  const double spp = ui::editors::samples_per_pixel(64.0f);
  std::vector<MinMax> columns(kColumns);
  std::uint64_t first = 0;
  for (auto _ : state) {
    waveform_columns(pyramid, first, spp, columns);
    benchmark::DoNotOptimize(columns.data());
    first = (first + 4801) % (ten_minutes().size() / 2);
  }
}
BENCHMARK(BM_WaveformFramePyramid)->Name("BM_WaveformFrame/10min/zoom64/pyramid")->Unit(benchmark::kMicrosecond);

void BM_WaveformFrameScan(benchmark::State& state) {
  const std::vector<float>& data = ten_minutes();
  const double spp = ui::editors::samples_per_pixel(64.0f);
  std::vector<MinMax> columns(kColumns);
  std::uint64_t first = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kColumns; ++i) {
      const std::uint64_t a = first + static_cast<std::uint64_t>(static_cast<double>(i) * spp);
      const std::uint64_t b = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(a) + spp), data.size());
      columns[i] = a < data.size() ? ui::widgets::scan_min_max(data, a, b).value_or(MinMax{}) : MinMax{};
    }
    benchmark::DoNotOptimize(columns.data());
    first = (first + 4801) % (data.size() / 2);
  }
}
BENCHMARK(BM_WaveformFrameScan)->Name("BM_WaveformFrame/10min/zoom64/column_scan")->Unit(benchmark::kMicrosecond);

void BM_PyramidRebuild(benchmark::State& state) {
  for (auto _ : state) {
    ui::widgets::WaveformPyramid pyramid(ten_minutes());
    benchmark::DoNotOptimize(&pyramid);
  }
}
BENCHMARK(BM_PyramidRebuild)->Name("BM_PyramidRebuild/10min")->Unit(benchmark::kMillisecond);

// Push on a rendered stack that holds a pitch correction, render, undo: the
// correction is not redone (each push is a new Normalize, so no render is reused).
void BM_EditPushOverPitchCorrection(benchmark::State& state) {
  dsp::ClipSession session;
  session.load_mono(voice(60.0), kRate);
  dsp::PitchCorrectionParams params;
  params.offline_hq = true;
  session.push_edit(dsp::ClipEdit::PitchCorrection{model::Tuning{}, params});
  session.refresh_render_cache();
  float peak = 0.5f;
  for (auto _ : state) {
    peak = peak > 0.9f ? 0.5f : peak + 0.001f;
    session.push_edit(dsp::ClipEdit::Normalize{peak});
    session.refresh_render_cache();
    benchmark::DoNotOptimize(session.rendered().data());
    session.undo();
  }
}
BENCHMARK(BM_EditPushOverPitchCorrection)
    ->Name("BM_EditPush/60s_with_pitch_correction")
    ->Unit(benchmark::kMillisecond);

// The pointer over the waveform.
struct Headless : bench_support::HeadlessFrame {
  Headless() : HeadlessFrame(ImVec2(960, 300)) {}
};

// Editor frames over a 10-minute clip at zoom 64 while the worker analyses
// its pitch (a new analysis is asked for whenever one finishes, so every
// measured frame runs beside one).
void BM_EditorFrameWhileAnalysing(benchmark::State& state) {
  Headless ui;
  audio::SharedSampleLibrary library;
  ui::editors::AudioEditorUi editor;
  editor.load_sample(model::Sample::from_mono("long", ten_minutes(), kRate));
  editor.zoom = 64.0f;
  ui::editors::AudioEditorInputs inputs;
  inputs.library = &library;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1900, 1000));
    ImGui::Begin("Audio Editor");
    editor.step_recording();
    benchmark::DoNotOptimize(editor.draw(inputs));
    ImGui::End();
  };
  ui.frame(draw);  // the pyramid is built and the analysis starts
  ui.frame(draw);
  for (auto _ : state) {
    if (!editor.pitch_worker.busy()) editor.pitch_stale = true;
    ui.frame(draw);
  }
  state.counters["analysing"] = editor.pitch_worker.busy() ? 1 : 0;
}
BENCHMARK(BM_EditorFrameWhileAnalysing)->Name("BM_EditorFrame/10min_while_analysing")->Unit(benchmark::kMillisecond);

}  // namespace
