// The plug-in rack reload through real scheduler passes with the CLAP test
// plug-ins: only changed racks are rebuilt, instruments with an open editor
// get no source and keep their instance, the gate hands an instrument over
// once the mixer has let go of it, and an instrument handed to its editor and
// back sounds again.

#include <gtest/gtest.h>

#include <algorithm>

#include "audio/plugin_rack.hpp"
#include "audio/scheduler_rig.hpp"
#include "clap_test_support.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "test_report.hpp"

namespace quorindel::audio {
namespace {

namespace tp = testing::clap_plugins;
using namespace scheduler_testing;

model::PluginDescriptor test_descriptor(const char* clap_id, const char* suffix) {
  auto d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(clap_id));
  d.id += suffix;   // one file, two catalogue entries
  return d;
}

model::HostedPlugin record_for(const model::PluginDescriptor& d) {
  model::HostedPlugin r;
  r.descriptor_id = d.id;
  return r;
}

struct RackRig {
  plugins::SharedClapEditorGate gate = plugins::ClapEditorGate::create();
  plugins::SharedClapEditorOpenSet open = plugins::ClapEditorOpenSet::create();
  plugins::SharedPluginControlRegistry controls = plugins::PluginControlRegistry::create();
  plugins::SharedPluginLoadErrorRegistry errors = plugins::PluginLoadErrorRegistry::create();
  std::shared_ptr<PluginRackReload> rack;
  std::unique_ptr<SchedulerRig> rig;
  model::PluginDescriptor gain = test_descriptor(tp::kGainId, "#gain");
  model::PluginDescriptor notes = test_descriptor(tp::kNotesId, "#notes");

  RackRig() {
    PluginRackHandles h;
    h.controls = controls;
    h.load_errors = errors;
    h.gate = gate;
    h.open_set = open;
    h.background = false;
    rack = std::make_shared<PluginRackReload>(h);
    rig = std::make_unique<SchedulerRig>(rack, rack);
    rig->edit([&](model::SequencerState& d) {
      d.plugin_manager.descriptors = {gain, notes};
      d.plugin_manager.use_subprocess_probe = false;
      d.instruments = {sample_instrument(1), sample_instrument(2)};
      d.instruments[0].plugin_instrument = record_for(notes);
      d.instruments[0].plugin_inserts = {record_for(gain)};
      d.instruments[1].plugin_instrument = record_for(notes);
      d.master_plugin_inserts = {record_for(gain)};
    });
  }
  std::vector<AudioCommand> reload() {
    rig->send(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));
    rig->pass();
    return rig->drain();
  }
};

std::vector<std::string> plugin_commands(const std::vector<AudioCommand>& sent) {
  std::vector<std::string> out;
  for (const AudioCommand& c : sent) {
    const std::string name = command_name(c);
    if (name.find("Plugin") == std::string::npos) continue;
    if (const auto* p = std::get_if<AudioCommand::SetPluginInstrumentProcessor>(&c)) {
      out.push_back(name + (p->source ? " " : " none ") + std::to_string(p->instrument));
    } else if (const auto* p = std::get_if<AudioCommand::SetInstrumentPluginProcessors>(&c)) {
      out.push_back(name + " " + std::to_string(p->instrument));
    } else {
      out.push_back(name);
    }
  }
  return out;
}

TEST(PluginRackReload, RebuildsOnlyWhatChangedAndLeavesOpenEditorsInstrumentsAlone) {
  RackRig r;
  EXPECT_EQ(plugin_commands(r.reload()),
            (std::vector<std::string>{"SetInstrumentPluginProcessors 1", "SetMasterPluginProcessors",
                                      "SetPluginInstrumentProcessor 1", "SetPluginInstrumentProcessor 2"}));
  EXPECT_EQ(r.rack->clap_instrument_ids(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(r.rack->clap_keepalive_count(), 2u);

  // Nothing changed: no plug-in is built again; the channels still go out.
  auto sent = r.reload();
  EXPECT_TRUE(plugin_commands(sent).empty());
  EXPECT_EQ(count_of<AudioCommand::SetInstrumentChannel>(sent), 2u);

  // One slot's mix: nothing is rebuilt, the running adapter's mix cell
  // takes it.
  const plugins::PluginMixCell master_mix =
      r.controls->mix_cell(plugins::PluginSlotKey{plugins::PluginRackTarget::Master{}, 0}, 1.0f);
  r.rig->edit([](model::SequencerState& d) { d.master_plugin_inserts[0].mix = 0.5f; });
  EXPECT_TRUE(plugin_commands(r.reload()).empty());
  EXPECT_FLOAT_EQ(master_mix->load(), 0.5f);

  // Instrument 2's editor is open: none on every plug-in reload, its
  // instance entry stays.
  r.open->add(2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(plugin_commands(r.reload()), std::vector<std::string>{"SetPluginInstrumentProcessor none 2"});
    EXPECT_EQ(r.rack->clap_instrument_ids(), (std::vector<std::uint64_t>{1, 2}));
  }
  // Closed again (same record): built again.
  plugins::clear_clap_editor_open_flag(r.open.get(), 2);
  EXPECT_EQ(plugin_commands(r.reload()), std::vector<std::string>{"SetPluginInstrumentProcessor 2"});

  // A record whose catalogue entry is gone; a removed instrument's inserts
  // and source leave the mixer (an empty list, no source) and its entries go.
  r.rig->edit([](model::SequencerState& d) {
    d.instruments[1].plugin_instrument->descriptor_id = "nope";
    d.instruments.erase(d.instruments.begin());
  });
  sent = r.reload();
  EXPECT_EQ(plugin_commands(sent),
            (std::vector<std::string>{"SetInstrumentPluginProcessors 1", "SetPluginInstrumentProcessor none 1",
                                      "SetPluginInstrumentProcessor none 2"}));
  for (const auto* c : all_of<AudioCommand::SetInstrumentPluginProcessors>(sent)) EXPECT_TRUE(c->processors.empty());
  EXPECT_EQ(r.errors->instrument_error(2), "Instrument plugin descriptor not found: nope");
  EXPECT_TRUE(r.rack->clap_instrument_ids().empty());
  EXPECT_EQ(r.rack->clap_keepalive_count(), 1u);   // the master's
}

TEST(ClapEditorSuspend, ServesOnlyWhenTheEngineHasLetGoOfTheInstance) {
  auto gate = plugins::ClapEditorGate::create();
  ClapInstrumentInstances instances;

  // No entry (id 0 included): served at once.
  gate->request_suspend(0);
  process_clap_editor_suspend(*gate, instances);
  EXPECT_TRUE(gate->poll_ready());
  EXPECT_EQ(gate->active_suspend(), std::nullopt);

  auto made = plugins::create_clap_instance(test_descriptor(tp::kNotesId, ""));
  ASSERT_TRUE(made.ok());
  std::shared_ptr<plugins::ClapInstance> mixer_hold = std::move(*made);
  ASSERT_TRUE(mixer_hold->activate(48000, 64, 64).ok());
  std::weak_ptr<plugins::ClapInstance> watch = mixer_hold;
  instances.emplace(4, plugins::ClapInstanceKeepalive(mixer_hold));
  gate->request_suspend(4);
  for (int pass = 0; pass < 3; ++pass) process_clap_editor_suspend(*gate, instances);
  EXPECT_EQ(gate->active_suspend(), 4u);   // the mixer still holds it
  EXPECT_FALSE(gate->poll_ready());
  mixer_hold.reset();
  process_clap_editor_suspend(*gate, instances);
  EXPECT_TRUE(gate->poll_ready());
  EXPECT_EQ(gate->active_suspend(), std::nullopt);
  EXPECT_TRUE(instances.empty());
  EXPECT_TRUE(watch.expired());
}

// Frames of instrument 1 while a note is held: true when any is not silent.
bool sounds(Mixer& mixer) {
  const std::vector<model::Sample> library;
  plugins::PluginInstrumentMidiBundle n;
  n.key = 60;
  n.velocity = 127;
  apply_audio_command(mixer, AudioCommand{AudioCommand::PluginNoteOn{1, n}}, {});
  bool heard = false;
  for (int i = 0; i < 256; ++i) heard = mixer.next_sample(library).left != 0.0f || heard;
  apply_audio_command(mixer, AudioCommand{AudioCommand::AllNotesOff{}}, {});
  for (int i = 0; i < 256; ++i) (void)mixer.next_sample(library);
  return heard;
}

TEST(PluginRackReload, AnInstrumentHandedToItsEditorAndBackSoundsAgain) {
  RackRig r;
  Mixer mixer(48000);
  r.rig->send(TransportCommand::reload_all());
  r.rig->pass();
  r.rig->drain_into(mixer);
  ASSERT_TRUE(sounds(mixer));

  // The shell's hand-over: gate request, the source dropped by the mixer,
  // served on the next pass.
  plugins::begin_instrument_editor_handover(r.gate.get(), r.open.get(), 1, true);
  r.rig->audio.producer.push_blocking(AudioCommand::SetPluginInstrumentProcessor{1, nullptr});
  r.rig->pass();
  EXPECT_FALSE(r.gate->poll_ready());   // the mixer has not applied it yet
  r.rig->drain_into(mixer);
  r.rig->pass();
  EXPECT_TRUE(r.gate->poll_ready());
  EXPECT_EQ(r.rack->clap_instrument_ids(), std::vector<std::uint64_t>{2});
  EXPECT_FALSE(sounds(mixer));

  // Editor open: a reload (say, another slot edited) builds nothing for it.
  r.open->add(1);
  r.rig->send(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));
  r.rig->pass();
  r.rig->drain_into(mixer);
  EXPECT_FALSE(sounds(mixer));

  // Editor closed: the plug-in reload builds its source again.
  plugins::clear_clap_editor_open_flag(r.open.get(), 1);
  r.rig->send(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));
  r.rig->pass();
  r.rig->drain_into(mixer);
  EXPECT_TRUE(sounds(mixer));
  EXPECT_EQ(r.rack->clap_instrument_ids(), (std::vector<std::uint64_t>{1, 2}));
}

TEST(PluginRackReload, BackgroundBuilderSendsTheSameAndServesTheGate) {
  auto gate = plugins::ClapEditorGate::create();
  PluginRackHandles h;
  h.gate = gate;
  auto rack = std::make_shared<PluginRackReload>(h);
  SchedulerRig rig(rack, rack);
  const auto notes = test_descriptor(tp::kNotesId, "");
  rig.edit([&](model::SequencerState& d) {
    d.plugin_manager.descriptors = {notes};
    d.plugin_manager.use_subprocess_probe = false;
    d.instruments = {sample_instrument(5)};
    d.instruments[0].plugin_instrument = record_for(notes);
  });
  rig.send(TransportCommand::reload(ReloadScope::kPlugins));
  rig.pass();
  rack->wait_idle();
  auto sent = rig.drain();
  ASSERT_EQ(count_of<AudioCommand::SetPluginInstrumentProcessor>(sent), 1u);
  EXPECT_EQ(rack->clap_instrument_ids(), std::vector<std::uint64_t>{5});
  sent.clear();   // the mixer lets go of the source
  gate->request_suspend(5);
  rack->wait_idle();
  EXPECT_TRUE(gate->poll_ready());
  EXPECT_TRUE(rack->clap_instrument_ids().empty());
}

}  // namespace
}  // namespace quorindel::audio
