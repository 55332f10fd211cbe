// The workspace frame on a headless ImGui context with the real font atlas:
// one frame of the whole chrome (transport, toolbar and status strips, two
// side panels, both background layers and four overlay panels with empty
// bodies) over a document of 500 patterns, 64 instruments and 1,000 meter
// markers; 256 faders in one frame; truncate_label of 60 characters; the
// transport step's logic (position label, bar_position_at, mirror).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "audio/command_queues.hpp"
#include "model/sequencer_state.hpp"
#include "ui/shell/layout.hpp"
#include "ui/shell/status_bar.hpp"
#include "ui/shell/transport_bar.hpp"
#include "ui/shell/workspace_overlay.hpp"
#include "ui/widgets/fonts.hpp"
#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/sliders.hpp"
#include "ui/widgets/text.hpp"
#include "headless_frame.hpp"

namespace {

using namespace quorindel;

using Headless = bench_support::HeadlessFrame;

model::SequencerState big_document() {
  model::SequencerState doc;
  doc.patterns.resize(500);
  doc.instruments.resize(64);
  // Markers sit every 4 beats from 0 to 3996 in ascending order, whatever their signature, and the
  // numerators cycle through 3 to 7. For i = 7 the marker is at beat 28 with 3 + 7 % 5 = 5, so
  // 5/4; neighbouring markers always differ in meter.
  for (int i = 0; i < 1000; ++i) {
    doc.playlist.time_sig_markers.push_back({i * 4.0, model::TimeSignature{static_cast<std::uint32_t>(3 + i % 5), 4}});
  }
  return doc;
}

void BM_ChromeFrame(benchmark::State& state) {
  Headless ui;
  model::SequencerState doc = big_document();
  auto queue = audio::TransportCommandQueue::create();
  ui::shell::TransportBarState bar;
  ui::shell::OverlayZOrder order;
  ui::shell::WorkspaceFlags flags;
  flags.show_piano_roll = flags.show_playlist = true;
  flags.show_instrument_rack = flags.show_mixer = flags.show_plugin_manager = flags.show_audio_editor = true;
  ui::shell::PerformanceTracker tracker;
  audio::MeterSnapshot meters;
  float left_width = 240.0f;
  float right_width = 360.0f;
  float loop_start = 0.0f;
  float loop_end = 4.0f;
  bool armed = false;
  bool to_clip = false;
  double playhead = 0.0;
  auto draw = [&] {
    // A constant 4 ms replaces a measured frame time, so the load figure handed to the status bar
    // does not depend on how fast the benchmark runs.
    tracker.tick(0.004f);
    ui::shell::show_transport_strip([&] {
      ui::shell::TransportBarBindings bindings{&loop_start, &loop_end, &armed, &to_clip, true, {}};
      const auto result = ui::shell::transport_step_locked(bar, &queue.producer, doc, playhead, bindings);
      ui::shell::finish_transport_step(&queue.producer, result);
    });
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ui::shell::SidePanelArea area = ui::shell::side_panel_area(screen);
    ui::shell::show_side_panel("Patterns##side", ui::shell::PanelSide::Left,
                               ui::shell::SidePanelWidths::left_sidebar(screen), left_width, area, {});
    ui::shell::show_side_panel("Assets##side", ui::shell::PanelSide::Right,
                               ui::shell::SidePanelWidths::right_panel(screen, 1), right_width, area, {});
    // The free area is read after both side panels have been shown with the same area object, and
    // is clamped above the status bar before the workspace is laid out in it. Keep this below the
    // two panel calls.
    const ImRect workspace = ui::shell::clamp_workspace_above_status(area.free, screen.y);
    ui::shell::draw_workspace(workspace, flags, order, false, {});
    ui::shell::show_panel_toggles_on_top([] {
      // Made afresh each frame, so a detached state cannot carry over and every timed frame starts
      // docked.
      ui::shell::DetachablePanels detach = ui::shell::DetachablePanels::Docked;
      ui::shell::detachable_toolbar(detach);
    });
    ui::shell::StatusBarSources sources;
    sources.meters = &meters;
    sources.ui_load_percent = tracker.load_percent();
    sources.document = ui::shell::StatusBarSources::DocumentValues{doc.bpm, doc.patterns.size(), doc.instruments.size()};
    const ui::shell::StatusBarData data = ui::shell::gather_status_bar_data(sources);
    ui::shell::show_status_bar_on_top([&] { ui::shell::status_bar::draw(false, data); });
  };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) {
    ui.frame(draw);
    // Moving 1.37 beats a frame makes the position and the meter vary between frames. The playhead
    // restarts once it has passed 3900 (2847 steps reach 3900.39, the next value is 0), so it
    // stays short of the last marker at 3996.
    playhead = playhead > 3900.0 ? 0.0 : playhead + 1.37;
  }
}
BENCHMARK(BM_ChromeFrame)->Unit(benchmark::kMicrosecond);

void BM_256Faders(benchmark::State& state) {
  Headless ui;
  std::vector<float> values(256, 0.7f);
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1920, 1080));
    ImGui::Begin("Mixer");
    for (std::size_t i = 0; i < values.size(); ++i) {
      // A new row starts at indices 0, 32, 64 and so on, which gives 8 rows of 32 faders.
      if (i % 32 != 0) ImGui::SameLine();
      ui::widgets::vertical_fader(values[i], 0.0f, 1.5f, 1.0f, "Volume");
    }
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) ui.frame(draw);
  for (auto _ : state) ui.frame(draw);
}
BENCHMARK(BM_256Faders)->Unit(benchmark::kMicrosecond);

void BM_TruncateLabel60(benchmark::State& state) {
  // The accented letters take 2 bytes each and the arrow 3, so the text has 59 code points in 63
  // bytes, and a limit in characters is not a limit in bytes.
  const std::string text = "Drum_Loop_\xC3\xA9t\xC3\xA9_\xE2\x86\x92_Heavy_Kick_Snare_Hat_Ride_Crash_Tom_Perc_01";
  std::size_t max_chars = 24;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ui::widgets::truncate_label(text, max_chars));
    // Alternates a limit below the text's length with one far above it, so the reported time
    // averages a call that has to shorten and one where the text fits.
    max_chars = max_chars == 24 ? 200 : 24;
  }
}
BENCHMARK(BM_TruncateLabel60);

// Needs no ImGui context. The bar position found among the markers feeds the label, and its
// signature goes on to the bar's meter mirror; the playhead takes the same walk as in
// BM_ChromeFrame.
void BM_TransportStepLogic(benchmark::State& state) {
  const model::SequencerState doc = big_document();
  ui::shell::TransportBarState bar;
  double playhead = 0.0;
  for (auto _ : state) {
    const model::BarPosition position = model::bar_position_at(doc.playlist.time_sig_markers, playhead);
    std::string label = ui::shell::position_label(playhead, doc.bpm, position);
    bar.mirror_meter(position.signature, false);
    benchmark::DoNotOptimize(label);
    playhead = playhead > 3900.0 ? 0.0 : playhead + 1.37;
  }
}
BENCHMARK(BM_TransportStepLogic);

}  // namespace
