#pragma once
// A headless ImGui context for frame benchmarks: the program's fonts, a
// 1920 × 1080 display at 60 frames a second, the pointer at `pointer`, and
// the wheel layer (FrameInput) attached as in the program.
//
//   HeadlessFrame ui;
//   for (auto _ : state) ui.frame([&] { panel.draw(); });

#include <imgui.h>

#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"

namespace quorindel::bench_support {

struct HeadlessFrame {
  ImFontAtlas atlas;
  ImGuiContext* context = nullptr;
  ui::widgets::FrameInput input;

  explicit HeadlessFrame(ImVec2 pointer = ImVec2(960, 600)) {
    ui::widgets::add_fonts(atlas);
    atlas.Build();
    context = ImGui::CreateContext(&atlas);
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer;
    // As the program's OpenGL 3 back end: draw lists past 64k vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    input.attach(io);
  }
  ~HeadlessFrame() {
    input.detach();
    ImGui::DestroyContext(context);
  }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;

  template <class F>
  void frame(F&& draw) {
    input.begin_frame(ImGui::GetIO());
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
};

}  // namespace quorindel::bench_support
