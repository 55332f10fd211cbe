#pragma once
// The application object in a headless ImGui context, for whole-frame
// benchmarks: the program's fonts on a 1600 × 1000 display at 60 frames a
// second, real command queues (drained after every frame, as the engine
// would), the given document, fresh meters and no recovery prompt.
//
//   ShellFrame shell(large_document());
//   shell.app->show_playlist = false;
//   for (auto _ : state) shell.frame();

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>

#include "audio/command_queues.hpp"
#include "ui/shell/app.hpp"
#include "ui/widgets/fonts.hpp"

namespace quorindel::bench_support {

struct ShellFrame {
  // The context outlives the application object (declared first, destroyed last).
  struct Context {
    ImGuiContext* context = ImGui::CreateContext();
    Context() {
      ImGuiIO& io = ImGui::GetIO();
      io.IniFilename = nullptr;
      io.DisplaySize = ImVec2(1600.0f, 1000.0f);
      io.DeltaTime = 1.0f / 60.0f;
      ui::widgets::load_fonts(io);
      unsigned char* pixels = nullptr;
      int width = 0;
      int height = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~Context() { ImGui::DestroyContext(context); }
  } context;
  audio::AudioCommandQueue::Halves audio_queue = audio::AudioCommandQueue::create();
  audio::TransportCommandQueue::Halves transport_queue = audio::TransportCommandQueue::create();
  std::unique_ptr<ui::shell::ZozedeRoredo> app =
      std::make_unique<ui::shell::ZozedeRoredo>(std::make_shared<audio::SharedSampleLibrary>());

  explicit ShellFrame(model::SequencerState doc) {
    app->set_producer(audio_queue.producer);
    app->set_transport_producer(transport_queue.producer);
    app->set_sequencer_state(std::make_shared<core::Guarded<model::SequencerState>>(std::move(doc)));
    app->set_shared_meters(audio::new_shared_meters());
    app->show_recovery_prompt = false;
  }
  ~ShellFrame() { app.reset(); }
  ShellFrame(const ShellFrame&) = delete;
  ShellFrame& operator=(const ShellFrame&) = delete;

  // One frame of update(), its commands drained.
  void frame() {
    ImGui::NewFrame();
    benchmark::DoNotOptimize(app->update({}));
    ImGui::EndFrame();
    audio_queue.consumer.drain([](audio::AudioCommand&&) {});
    transport_queue.consumer.drain([](audio::TransportCommand&&) {});
  }
};

}  // namespace quorindel::bench_support
