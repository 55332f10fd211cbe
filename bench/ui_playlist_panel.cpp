// The arrangement as the shell draws it: one headless frame of
// ZozedeRoredo::draw_playlist_panel (document locked, pattern list cache,
// the view, its output applied and the automation section below) on the
// arrangement of arrangement_song.hpp, at zooms 0.001, 1 and 1000 with the
// 1/32 grid.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>

#include "arrangement_song.hpp"
#include "audio/command_queues.hpp"
#include "ui/shell/app.hpp"
#include "ui/widgets/fonts.hpp"

namespace {

using namespace quorindel;

void BM_PlaylistPanelFrame(benchmark::State& state) {
  static const bench::Song song;
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1920.0f, 1080.0f);
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  ui::widgets::load_fonts(io);
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  io.MousePos = ImVec2(900.0f, 400.0f);
  {
    auto transport_queue = audio::TransportCommandQueue::create();
    audio::SampleLibrary library;
    for (const model::Sample& sample : song.samples) library.add(sample);
    ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>(std::move(library)));
    app.set_transport_producer(transport_queue.producer);
    model::SequencerState doc;
    doc.patterns = song.patterns;
    doc.playlist = song.playlist;
    app.set_sequencer_state(std::make_shared<core::Guarded<model::SequencerState>>(std::move(doc)));
    app.playlist_view.zoom = static_cast<float>(state.range(0)) / 1000.0f;
    app.playlist_view.grid_mode = ui::editors::PlaylistGridMode::ThirtySecond;
    app.playlist_view.scroll_x = 200.0f * 40.0f * app.playlist_view.zoom;
    auto frame = [&] {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1900, 860));
      ImGui::Begin("Arrangement");
      app.draw_playlist_panel();
      ImGui::End();
      ImGui::Render();
    };
    frame();  // pyramids, onsets and the pattern list copy are built once, outside the timing
    frame();
    for (auto _ : state) frame();
  }
  ImGui::DestroyContext(context);
}
// zoom x 1000
BENCHMARK(BM_PlaylistPanelFrame)->Arg(1)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
