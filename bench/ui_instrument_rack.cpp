// The Instrument Rack's hot paths, headless: the whole panel through the
// application object on 64 expanded strips (4 plug-in inserts of 8 saved
// parameters each, the selected one with 10 built-in effects), where strips
// outside the view are laid out as space; and a preset's encoding plus
// parsing with 16 effects.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <memory>

#include "audio/command_queues.hpp"
#include "headless_frame.hpp"
#include "ui/panels/builtin_fx.hpp"
#include "ui/panels/instrument_preset_writer.hpp"
#include "ui/panels/preset_reader.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/rack_panel.hpp"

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
  for (const ui::panels::EffectAddButton& button :
       ui::panels::effect_add_buttons(ui::panels::EffectAddHost::InstrumentRack)) {
    doc.instruments[0].effects.push_back(ui::panels::new_effect_slot(button));
  }
  doc.selected_instrument = 0;
  return doc;
}

void BM_RackPanel64Strips(benchmark::State& state) {
  bench_support::HeadlessFrame ui;
  ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
  auto transport_queue = audio::TransportCommandQueue::create();
  app.set_transport_producer(transport_queue.producer);
  app.set_sequencer_state(std::make_shared<core::Guarded<model::SequencerState>>(rack_document()));
  // The strips' insert rows and the selected instrument's are drawn by the
  // hooks the application object installs.
  auto frame = [&] {
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 700));
      ImGui::Begin("Instrument Rack");
      app.workspace_content.instrument_rack();
      ImGui::End();
    });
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
    const auto buttons = ui::panels::effect_add_buttons(ui::panels::EffectAddHost::InstrumentRack);
    inst.effects.push_back(ui::panels::new_effect_slot(buttons[static_cast<std::size_t>(i) % buttons.size()]));
  }
  for (auto _ : state) {
    const std::string text = ui::panels::encode_instrument_preset(inst);
    benchmark::DoNotOptimize(ui::panels::parse_preset_text(text));
  }
}
BENCHMARK(BM_PresetEncodeAndParse16Effects)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Eight parameter windows of 256 cached parameters each, drawn through the
// plug-in window step (rows through the list clipper); argument 0 is the
// same frame without the windows, the baseline to subtract.
void BM_ParameterWindows8x256(benchmark::State& state) {
  const bool windows = state.range(0) != 0;
  bench_support::HeadlessFrame ui;
  ui::shell::ZozedeRoredo app(std::make_shared<audio::SharedSampleLibrary>());
  model::SequencerState doc;
  for (int i = 0; i < 8; ++i) {
    ui::shell::add_instrument(doc);
    model::HostedPlugin slot;
    slot.descriptor_id = "/plugins/Big.clap";
    for (std::uint32_t p = 0; p < 256; ++p) {
      slot.params.push_back(model::PluginParamSnapshot{p, "Parameter " + std::to_string(p), 0.5, "50 %"});
    }
    doc.instruments.back().plugin_inserts.push_back(slot);
    if (windows) app.plugin_request_queues.parameters.push_back(plugins::PluginEditorTarget::Slot{
        plugins::PluginSlotKey{plugins::PluginRackTarget::Instrument{doc.instruments.back().id}, 0}});
  }
  app.set_sequencer_state(std::make_shared<core::Guarded<model::SequencerState>>(std::move(doc)));
  app.show_instrument_rack = false;
  app.show_playlist = false;
  app.show_patterns_panel = false;
  app.show_recovery_prompt = false;
  auto frame = [&] { ui.frame([&] { benchmark::DoNotOptimize(app.update({})); }); };
  for (int i = 0; i < 3; ++i) frame();
  for (auto _ : state) frame();
}
BENCHMARK(BM_ParameterWindows8x256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
