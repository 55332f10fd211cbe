// The Instrument Rack's hot paths, headless: the whole panel through the
// application object on 64 expanded strips (4 plug-in inserts of 8 saved
// parameters each, the selected one with 10 built-in effects), where strips
// outside the view are laid out as space; and a preset's encoding plus
// parsing with 16 effects.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

#include "audio/command_queues.hpp"
#include "ui/panels/instrument_preset_writer.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/rack_panel.hpp"
#include "ui/widgets/fonts.hpp"

namespace {

using namespace quorindel;

model::HostedPlugin insert(int n) {
  model::HostedPlugin slot;
  slot.descriptor_id = "/plugins/Insert " + std::to_string(n) + ".clap";
  for (std::uint32_t p = 0; p < 8; ++p) {
    slot.params.push_back(model::PluginParamSnapshot{p, "Param " + std::to_string(p), 0.5, "0.50"});
  }
  return slot;
}

model::SequencerState rack_document() {
  model::SequencerState doc;
  for (int i = 0; i < 64; ++i) {
    ui::shell::add_instrument(doc);
    for (int s = 0; s < 4; ++s) doc.instruments.back().plugin_inserts.push_back(insert(s));
  }
  for (const ui::shell::RackAddButton& button : ui::shell::rack_add_buttons()) {
    doc.instruments[0].effects.push_back(model::EffectModel{.kind = button.kind});
  }
  doc.selected_instrument = 0;
  return doc;
}

struct HeadlessContext {
  ImGuiContext* context = ImGui::CreateContext();
  HeadlessContext() {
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
  ~HeadlessContext() { ImGui::DestroyContext(context); }
};

void BM_RackPanel64Strips(benchmark::State& state) {
  HeadlessContext headless;
  ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
  auto transport_queue = audio::TransportCommandQueue::create();
  app.set_transport_producer(transport_queue.producer);
  app.set_sequencer_state(std::make_shared<core::Guarded<model::SequencerState>>(rack_document()));
  auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("Instrument Rack");
    app.workspace_content.instrument_rack();
    ImGui::End();
    ImGui::EndFrame();
  };
  for (int i = 0; i < 3; ++i) frame();  // layout settles, strip heights known
  for (auto _ : state) {
    frame();
    transport_queue.consumer.drain([](audio::TransportCommand&&) {});
  }
}
BENCHMARK(BM_RackPanel64Strips)->Unit(benchmark::kMicrosecond);

void BM_PresetEncodeAndParse16Effects(benchmark::State& state) {
  model::Instrument inst;
  inst.name = "Lead";
  for (int i = 0; i < 16; ++i) {
    inst.effects.push_back(model::EffectModel{.kind = ui::shell::rack_add_buttons()[static_cast<std::size_t>(i % 10)].kind});
  }
  for (auto _ : state) {
    const std::string text = ui::panels::encode_instrument_preset(inst);
    benchmark::DoNotOptimize(nlohmann::json::parse(text));
  }
}
BENCHMARK(BM_PresetEncodeAndParse16Effects)->Unit(benchmark::kMicrosecond);

}  // namespace
