// The VST3 runner allocates nothing on the audio thread: draining parameter
// changes, MIDI, tempo and play state and processing a block, with and
// without the shared transport.

#include <gtest/gtest.h>

#include "plugins/vst3_effect.hpp"
#include "support/alloc_counter.hpp"
#include "../vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

TEST(Vst3RunnerRealTime, BlocksAllocateNothing) {
  for (const char* name : {"QuorindelGain", "QuorindelSynth"}) {
    SCOPED_TRACE(name);
    testing::Vst3TestBundle bundle(name);
    auto transport = PluginTransportState::create(48000);
    const int inputs = std::string(name) == "QuorindelGain" ? 2 : 0;
    auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, inputs);
    ASSERT_TRUE(plugin);
    auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), 256, transport);
    ASSERT_TRUE(runner->start());
    auto control = runner->control();
    Vst3AudioBuffers io(2, 2, 64, 48000.0);

    testing::AllocationCounter counter;
    for (int block = 0; block < 50; ++block) {
      for (std::uint32_t p = 0; p < 8; ++p) control->push_parameter(p, 0.01 * block);
      control->push_midi({0x90, static_cast<std::uint8_t>(40 + block % 20), 100});
      control->push_midi({0xE0, 0x00, 0x40});
      control->push_midi({0xB0, 123, 0});
      control->push_tempo(100.0 + block);
      control->push_playing(block % 2 == 0);
      transport->publish(120.0f, static_cast<std::uint64_t>(block) * 64, true, 4);
      runner->add_midi({0x80, 40, 0});
      ASSERT_EQ(runner->process(io), vst3::kResultOk);
    }
    EXPECT_EQ(counter.count(), 0);
  }
}

}  // namespace
}  // namespace quorindel::plugins
