// The arrangement view per frame: a headless frame of the whole view with
// 128 lanes (15 visible), 5,000 pattern clips and 500 audio clips on
// 10-minute samples, at zooms 0.001, 1 and 1000 with the 1/32 and rhythm
// grids; snap_beat on that playlist; waveform columns by pyramid against a
// full scan, and the pyramid's build.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cmath>
#include <memory>
#include <vector>

#include "arrangement_song.hpp"
#include "model/playlist.hpp"
#include "ui/editors/playlist_view.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/waveform_pyramid.hpp"

namespace {

using namespace quorindel;
using namespace quorindel::ui::editors;
using bench::Song;
using bench::ten_minutes;

struct Headless {
  ImGuiContext* context;
  Headless() {
    context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL 3 back end
    ui::widgets::load_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    io.MousePos = ImVec2(900, 400);
  }
  ~Headless() { ImGui::DestroyContext(context); }
};

void frame(Headless&, PlaylistView& view, Song& song) {
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1900, 860));
  ImGui::Begin("Arrangement");
  PlaylistDrawInputs inputs{song.playlist, PlaylistPatterns{song.patterns, 1}, 500.0, 4, std::nullopt, song.samples,
                            120.0f, nullptr, {}, ImVec2(1920, 1080)};
  auto out = view.draw(inputs);
  benchmark::DoNotOptimize(out);
  ImGui::End();
  ImGui::Render();
}

void BM_ArrangementFrame(benchmark::State& state) {
  static Song song;
  Headless ui;
  PlaylistView view;
  view.zoom = static_cast<float>(state.range(0)) / 1000.0f;
  view.grid_mode = state.range(1) == 0 ? PlaylistGridMode::ThirtySecond : PlaylistGridMode::RhythmTree;
  view.scroll_x = 200.0f * 40.0f * view.zoom;
  frame(ui, view, song);  // pyramids and onsets are built once, outside the timing
  frame(ui, view, song);
  for (auto _ : state) frame(ui, view, song);
}
// zoom x 1000, grid (0: 1/32, 1: rhythm tree)
BENCHMARK(BM_ArrangementFrame)
    ->Args({1, 0})->Args({1, 1})->Args({1000, 0})->Args({1000, 1})->Args({1000000, 0})->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// A frame scrolled by a whole view width from the last at zoom 1: every
// thumbnail column is read from the pyramids again.
void BM_ArrangementFrameScrolling(benchmark::State& state) {
  static Song song;
  Headless ui;
  PlaylistView view;
  view.grid_mode = PlaylistGridMode::ThirtySecond;
  view.scroll_x = 200.0f * 40.0f;
  frame(ui, view, song);
  frame(ui, view, song);
  for (auto _ : state) {
    view.scroll_x = view.scroll_x > 30000.0f ? 8000.0f : view.scroll_x + 1900.0f;
    frame(ui, view, song);
  }
}
BENCHMARK(BM_ArrangementFrameScrolling)->Unit(benchmark::kMillisecond);

// Arg 0: rhythm snap off/on; arg 1: with the view's clip index (kept
// between calls, checked against the playlist on each) or reading every clip.
void BM_SnapBeat(benchmark::State& state) {
  static Song song;
  const RhythmOnsetTable onsets(song.patterns);
  PlaylistClipIndex index;
  const SnapContext context{song.playlist, onsets, 128, state.range(1) != 0 ? &index : nullptr};
  SnapSettings settings;
  settings.grid_mode = PlaylistGridMode::ThirtySecond;
  settings.rhythm_snap = state.range(0) != 0;
  double beat = 100.37;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snap_beat(beat, 5, context, settings, std::nullopt, 17));
    beat += 0.001;
  }
}
BENCHMARK(BM_SnapBeat)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMicrosecond);

// Rebuilding the clip index after a clip moved (what a drag costs per frame).
void BM_ClipIndexRebuild(benchmark::State& state) {
  static Song song;
  model::Playlist playlist = song.playlist;
  PlaylistClipIndex index;
  for (auto _ : state) {
    playlist.clips[17].start_beat += 0.25f;
    index.update(playlist, 128);
  }
}
BENCHMARK(BM_ClipIndexRebuild)->Unit(benchmark::kMicrosecond);

// 1000 columns over a whole 10-minute sample.
void BM_ThumbnailColumns(benchmark::State& state) {
  static const std::vector<float> data = ten_minutes();
  static const ui::widgets::WaveformPyramid pyramid(data);
  const bool use_pyramid = state.range(0) != 0;
  for (auto _ : state) {
    for (std::size_t c = 0; c < 1000; ++c) {
      const std::size_t a = c * data.size() / 1000, b = (c + 1) * data.size() / 1000;
      benchmark::DoNotOptimize(use_pyramid ? pyramid.range(a, b) : ui::widgets::scan_min_max(data, a, b));
    }
  }
}
BENCHMARK(BM_ThumbnailColumns)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PyramidBuildTenMinutes(benchmark::State& state) {
  static const std::vector<float> data = ten_minutes();
  for (auto _ : state) {
    ui::widgets::WaveformPyramid pyramid(data);
    benchmark::DoNotOptimize(pyramid);
  }
}
BENCHMARK(BM_PyramidBuildTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
