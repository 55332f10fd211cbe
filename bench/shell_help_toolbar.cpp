// Per-frame GUI costs of the help window, the toolbar row and the keyboard
// shortcuts, on a headless ImGui context with the program's font atlas (no
// window, no GL): one whole frame (NewFrame .. Render) per iteration.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_dialogs_scripted.hpp"
#include "ui/shell/help.hpp"
#include "ui/shell/shortcuts.hpp"
#include "ui/shell/toolbar.hpp"
#include "ui/widgets/fonts.hpp"

namespace {

using namespace quorindel::ui::shell;

// A context with the program's fonts, 1280 × 800, 60 frames a second.
class HeadlessGui {
 public:
  // The fonts are added and built before the context exists, because NewFrame needs a built atlas
  // and there is no renderer here to prepare one.
  HeadlessGui() {
    quorindel::ui::widgets::add_fonts(atlas_);
    atlas_.Build();
    context_ = ImGui::CreateContext(&atlas_);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, window layout saved by an earlier run cannot affect the measurement, and
    // none is written.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
  }
  // The context only borrows `atlas_`. This body runs before the members are destroyed, so the
  // atlas outlives the context that points to it.
  ~HeadlessGui() { ImGui::DestroyContext(context_); }

  // `draw` runs between NewFrame and Render, so it must close every window it begins.
  template <class Draw>
  void frame(Draw&& draw) {
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

 private:
  ImFontAtlas atlas_;
  ImGuiContext* context_ = nullptr;
};

void BM_HelpFrameWholeManual(benchmark::State& state) {
  HeadlessGui gui;
  HelpWindow help;
  bool show = true;
  HelpPage page = HelpPage::UserManual;
  // Captures by reference, so the window's state carries over from frame to frame as it would in
  // the program.
  const auto draw = [&] { show_help_window(help, show, page, "https://example.org"); };
  // Untimed frames let first-use work and window sizing settle before measuring.
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  for (auto _ : state) gui.frame(draw);
  state.counters["manual_bytes"] = static_cast<double>(user_manual().size());
}
BENCHMARK(BM_HelpFrameWholeManual)->Unit(benchmark::kMicrosecond);

void BM_ToolbarWithFileMenuAnd10Recent(benchmark::State& state) {
  HeadlessGui gui;
  bool flags[9] = {true, true, false, true, false, false, false, false, false};
  bool show_help = false, show_about = false, encrypt = true, limiter = true;
  HelpPage page = HelpPage::QuickStart;
  std::string passphrase = "secret";
  float tail = 2.0f;
  const ToolbarFields fields{flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6], flags[7],
                             flags[8], show_help, page,     show_about, encrypt, passphrase, tail, limiter};
  std::vector<std::filesystem::path> recent;
  for (int i = 0; i < 10; ++i) recent.emplace_back("/home/user/music/project " + std::to_string(i) + ".quorindel");
  quorindel::platform::ScriptedFileDialogs dialogs;
  ToolbarView view;
  view.recent_projects = recent;
  view.global_tuning = quorindel::model::Tuning{};
  view.dialogs = &dialogs;
  const auto draw = [&] {
    // The fixed position and size keep the row's first item under the click point at (16, 16) used
    // below.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(1280.0f, 40.0f));
    ImGui::Begin("Toolbar", nullptr, ImGuiWindowFlags_NoDecoration);
    benchmark::DoNotOptimize(draw_toolbar_row(fields, view));
    ImGui::End();
  };
  // Click "File" (the row's first item) to open its menu.
  ImGuiIO& io = ImGui::GetIO();
  // The window must have been drawn once before the mouse can hover over it. Move, press and
  // release then each get their own frame, since ImGui reads the button state once per NewFrame
  // and would miss a press and release made between two frames.
  gui.frame(draw);
  io.MousePos = ImVec2(16.0f, 16.0f);
  gui.frame(draw);
  io.MouseDown[0] = true;
  gui.frame(draw);
  io.MouseDown[0] = false;
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  io.MousePos = ImVec2(1000.0f, 30.0f);  // off the menu: no hover changes
  // Without this check a missed click would go unnoticed, and the loop would time the toolbar with
  // its menu closed.
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    state.SkipWithError("the File menu did not open");
    return;
  }
  for (auto _ : state) gui.frame(draw);
}
BENCHMARK(BM_ToolbarWithFileMenuAnd10Recent)->Unit(benchmark::kMicrosecond);

void BM_ShortcutsHandle(benchmark::State& state) {
  HeadlessGui gui;
  // One empty frame initialises the context's per-frame input state before `handle` reads it.
  gui.frame([] {});
  ImGuiContext& context = *ImGui::GetCurrentContext();
  // Ctrl is held with no other key pressed, so the loop times the shortcut check itself, not a
  // command. The flag is set after the only frame, and no later NewFrame refreshes the input while
  // the loop runs.
  context.IO.KeyCtrl = true;
  for (auto _ : state) benchmark::DoNotOptimize(shortcuts::handle(context));
}
BENCHMARK(BM_ShortcutsHandle)->Unit(benchmark::kNanosecond);

}  // namespace
