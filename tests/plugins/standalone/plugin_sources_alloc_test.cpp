// Proves that the plug-in block adapters and instrument sources allocate
// nothing once built: frames through CLAP and VST3 inserts (also a mono one
// with a side input) with parameter changes, and notes with tuning messages,
// releases and all-notes-off through the CLAP and VST3 sources. Global
// operator new is the counting one.

#include <gtest/gtest.h>

#include <array>

#include "clap_test_support.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/instrument_sources.hpp"
#include "support/alloc_counter.hpp"
#include "test_report.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;

TEST(PluginAdapterAllocation, FramesNotesAndParameterChangesAllocateNothing) {
  auto registry = PluginControlRegistry::create();
  const auto gain = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"));
  const auto notes = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kNotesId));
  model::HostedPlugin record;
  record.descriptor_id = gain.id;
  auto clap_inst = create_clap_instance(gain);
  ASSERT_TRUE(clap_inst.ok());
  ASSERT_TRUE((*clap_inst)->activate(48000.0, 64, 64).ok());
  ASSERT_TRUE((*clap_inst)->start_processing());
  const PluginSlotKey clap_key{PluginRackTarget::Master{}, 0};
  ClapBlockEffect clap_fx(*clap_inst, 0.5f, false, clap_key, registry);

  const std::string vst3_path = std::string(QUORINDEL_TEST_VST3_DIR) + "/QuorindelGain.vst3";
  const PluginSlotKey vst3_key{PluginRackTarget::Master{}, 1};
  auto loaded = load_vst3_effect(vst3_path, record, vst3_key, *registry, 48000.0);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  Vst3BlockEffect vst3_fx(std::move(loaded).value());
  // A mono insert with a side input: the mid and the key take other paths.
  const std::string mono_path = std::string(QUORINDEL_TEST_VST3_DIR) + "/QuorindelGainMonoSide.vst3";
  auto mono_loaded = load_vst3_effect(mono_path, record, {PluginRackTarget::Master{}, 2}, *registry, 48000.0);
  ASSERT_TRUE(mono_loaded.ok()) << mono_loaded.error();
  Vst3BlockEffect mono_fx(std::move(mono_loaded).value());

  auto clap_src = build_plugin_instrument(record, notes, 1, registry, nullptr, false);
  ASSERT_TRUE(clap_src);
  model::PluginDescriptor synth;
  synth.id = synth.path = std::string(QUORINDEL_TEST_VST3_DIR) + "/QuorindelSynth.vst3";
  synth.tags = {"VST3"};
  auto vst3_src = build_plugin_instrument(record, synth, 2, registry, nullptr, false);
  ASSERT_TRUE(vst3_src);

  PluginInstrumentMidiBundle on;
  on.key = 60;
  on.velocity = 100;
  on.channel = 5;
  on.pitch_bend = 9000;
  on.mode = model::MicrotonalMidiMode::Mts;
  on.scale_tuning_message = model::MidiMessage(21, 0x11);
  on.note_tuning_message = model::MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0xF7};
  const PluginInstrumentMidiBundle off = PluginInstrumentMidiBundle::note_off(on);

  testing::AllocationCounter counter;
  dsp::StereoFrame f{0.1f, 0.1f};
  for (int frame = 0; frame < 64 * 40; ++frame) {
    if (frame % 100 == 0) registry->set_parameter(clap_key, tp::kGainParam, (frame % 300) / 300.0);
    if (frame % 50 == 0) {
      clap_src->source->trigger_note(on);
      vst3_src->source->trigger_note(on);
    }
    if (frame % 50 == 25) {
      clap_src->source->release_note(off);
      vst3_src->source->release_note(off);
    }
    if (frame % 500 == 499) {
      clap_src->source->all_notes_off();
      vst3_src->source->all_notes_off();
    }
    f = clap_fx.process(f, std::nullopt);
    f = vst3_fx.process(f, dsp::StereoFrame{0.2f, 0.2f});
    f = mono_fx.process(f, dsp::StereoFrame{0.2f, 0.2f});
    const auto a = clap_src->source->next_sample();
    const auto b = vst3_src->source->next_sample();
    f.left += 0.0f * (a.left + b.left);
  }
  // The adapters' block form, in blocks that cut the plug-ins' blocks anywhere.
  std::array<dsp::StereoFrame, 100> block{};
  std::array<dsp::StereoFrame, 100> side{};
  side.fill({0.2f, 0.2f});
  for (int b = 0; b < 30; ++b) {
    registry->set_parameter(clap_key, tp::kGainParam, (b % 3) / 3.0);
    block.fill(f);
    clap_fx.process_block(block, {});
    vst3_fx.process_block(block, side);
    mono_fx.process_block(block, side);
    f.left += 0.0f * block[99].left;
  }
  EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace quorindel::plugins
