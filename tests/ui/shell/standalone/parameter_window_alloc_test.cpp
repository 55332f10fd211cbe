// An open parameter window over a slot whose parameters are known: its
// frames take nothing of the slot's saved state, however large (a sampler's
// state runs to megabytes). Counted with the replaced operator new of the
// standalone tests.
#include <gtest/gtest.h>

#include "../shell_fixture.hpp"
#include "support/alloc_counter.hpp"

namespace {

using namespace quorindel;

TEST(ParameterWindowFrames, AFrameCopiesNothingOfTheSlotsState) {
  constexpr std::size_t kStateBytes = 8u << 20;
  quorindel::testing::ShellRig rig;
  {
    auto doc = rig.document->lock();
    model::Instrument lead;
    lead.id = 5;
    lead.name = "Lead";
    model::HostedPlugin sampler;
    sampler.descriptor_id = "/p/sampler.vst3";
    sampler.state.assign(kStateBytes, 0x5a);
    for (std::uint32_t p = 0; p < 64; ++p) {
      sampler.params.push_back({p, "A parameter name longer than a short string " + std::to_string(p), 0.5,
                                "a display text longer than a short string"});
    }
    lead.plugin_inserts = {sampler};
    doc->instruments = {lead};
  }
  ui::shell::ZozedeRoredo& app = rig.make_app();
  quorindel::testing::ImGuiFixture ui;
  const auto draw = [&] { app.update({}); };
  const plugins::PluginSlotKey key{plugins::PluginRackTarget::Instrument{5}, 0};
  app.plugin_request_queues.parameters.push_back(plugins::PluginEditorTarget::Slot{key});
  ui.frames(5, draw);
  ASSERT_TRUE(ui.has_item("##value", "Plugin Parameters — slot 1###plugin_params_Slot(Instrument(5), 0)"));

  constexpr int kFrames = 10;
  long long bytes = 0;
  {
    quorindel::testing::AllocationCounter counter;
    ui.frames(kFrames, draw);
    bytes = counter.bytes();
  }
  // A frame's own work (texts, draw lists) is far below one copy of the state.
  EXPECT_LT(bytes, static_cast<long long>(kStateBytes) / 4) << bytes / kFrames << " bytes a frame";
}

}  // namespace
