// The plug-in rack reload through real scheduler passes with the CLAP test
// plug-ins: only changed racks are rebuilt, instruments with an open editor
// get no source and keep their instance, the gate hands an instrument over
// once the mixer has let go of it, an instrument handed to its editor and
// back sounds again, queued builds are superseded by newer requests of the
// same rack, the editors a reload would leave stale are named, and racks ring
// out for the tails their plug-ins report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/plugin_rack.hpp"
#include "audio/scheduler_rig.hpp"
#include "clap_test_support.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "plugins/clap_main_thread.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/effect_adapters.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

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

  explicit RackRig(std::function<void()> while_querying = {}) {
    PluginRackHandles h;
    h.while_querying = std::move(while_querying);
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

// What the test plug-in in the rack's first insert reports, or null when
// that insert is not a CLAP test plug-in.
const tp::Report* first_clap_report(const InstrumentRack& rack) {
  if (rack.plugin_processors().empty()) return nullptr;
  const auto* guard = dynamic_cast<const plugins::CrashGuardEffect*>(rack.plugin_processors()[0].get());
  const auto* adapter = dynamic_cast<const plugins::ClapBlockEffect*>(guard ? guard->inner() : nullptr);
  if (adapter == nullptr) return nullptr;
  const auto* ext = static_cast<const tp::ReportExtension*>(adapter->instance()->extension(tp::kReportExtension));
  return ext != nullptr ? ext->report(&adapter->instance()->plugin()) : nullptr;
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

// The strict test plug-ins end the process on a main-thread call made off
// the thread that created them: every instance the background builder made
// must be stopped, deactivated and destroyed back on the builder, whichever
// thread lets go of it last — a "collector" thread dropping replaced sources
// and processors after the rack released its keepalives, and the shutdown
// from the test thread.
TEST(PluginRackReload, EveryInstanceGoesBackToTheBuilderThreadToBeDestroyed) {
  auto gate = plugins::ClapEditorGate::create();
  PluginRackHandles h;
  h.gate = gate;
  auto rack = std::make_shared<PluginRackReload>(h);
  SchedulerRig rig(rack, rack);
  const auto notes = test_descriptor(tp::kNotesId, "#notes");
  const auto gain = test_descriptor(tp::kGainId, "#gain");
  rig.edit([&](model::SequencerState& d) {
    d.plugin_manager.descriptors = {notes, gain};
    d.plugin_manager.use_subprocess_probe = false;
    d.instruments = {sample_instrument(1), sample_instrument(2)};
    d.instruments[0].plugin_instrument = record_for(notes);
    d.instruments[0].plugin_inserts = {record_for(gain)};
    d.instruments[1].plugin_instrument = record_for(notes);
  });
  auto reload = [&] {
    rig.send(TransportCommand::reload(ReloadScope::kPlugins));
    rig.pass();
    rack->wait_idle();
    return rig.drain();
  };
  std::vector<AudioCommand> first = reload();
  ASSERT_EQ(count_of<AudioCommand::SetPluginInstrumentProcessor>(first), 2u);
  // Played a little on an audio thread of its own.
  std::thread([&] {
    for (const auto* c : all_of<AudioCommand::SetPluginInstrumentProcessor>(first)) {
      for (int i = 0; i < 256; ++i) (void)c->source->next_sample();
    }
  }).join();

  // Replaced (instrument 1's generator and inserts) and removed (instrument
  // 2): the builder lets go of the old instances while the "mixer" still
  // holds them, so the collector's drop is the last.
  rig.edit([&](model::SequencerState& d) {
    d.instruments[0].plugin_instrument = record_for(gain);
    d.instruments[0].plugin_inserts = {record_for(gain), record_for(gain)};
    d.instruments.pop_back();
  });
  std::vector<AudioCommand> second = reload();
  EXPECT_EQ(count_of<AudioCommand::SetPluginInstrumentProcessor>(second), 2u);
  std::thread([&] { first.clear(); }).join();
  rack->wait_idle();

  // An editor takes instrument 1 over: the builder stops and destroys the
  // engine's instance once the collector let go of it.
  gate->request_suspend(1);
  std::thread([&] {
    std::erase_if(second, [](const AudioCommand& c) {
      return std::holds_alternative<AudioCommand::SetPluginInstrumentProcessor>(c);
    });
  }).join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!gate->poll_ready() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(gate->poll_ready());
  rack->wait_idle();
  EXPECT_TRUE(rack->clap_instrument_ids().empty());

  // Exit, in the shell's order: the mixer's last holds go first (on another
  // thread), then the rack shuts down and its builder destroys the rest.
  std::thread([&] { second.clear(); }).join();
  rack->shutdown();
  EXPECT_EQ(rack->clap_keepalive_count(), 0u);
}

// An engine instance that asks for its main thread from the audio thread is
// called back on the builder thread, its main thread (the test plug-in ends
// the process on any other), and once per request.
TEST(PluginRackReload, AnInstanceAskingForItsMainThreadWhileItPlaysIsCalledBackOnTheBuilder) {
  PluginRackHandles h;
  auto rack = std::make_shared<PluginRackReload>(h);
  SchedulerRig rig(rack, rack);
  const auto gain = test_descriptor(tp::kGainId, "");
  rig.edit([&](model::SequencerState& d) {
    d.plugin_manager.descriptors = {gain};
    d.plugin_manager.use_subprocess_probe = false;
    d.instruments = {sample_instrument(1)};
    d.instruments[0].plugin_inserts = {record_for(gain)};
  });
  rig.send(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));
  rig.pass();
  rack->wait_idle();
  auto owned_mixer = std::make_unique<Mixer>(48000);
  Mixer& mixer = *owned_mixer;
  rig.drain_into(mixer);
  ASSERT_EQ(mixer.instrument_rack(1).plugin_count(), 1u);
  const tp::Report* reported = first_clap_report(mixer.instrument_rack(1));
  ASSERT_NE(reported, nullptr);
  const tp::Report& report = *reported;
  ASSERT_EQ(report.main_thread_callbacks, 0u);

  // Played on an audio thread of its own: its first block asks.
  const std::vector<model::Sample> lib{model::Sample::from_mono("c", std::vector<float>(256, 0.5f), 48000)};
  std::thread([&] {
    mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, VoiceRoute::Instrument{1});
    std::vector<float> out(2 * 256);
    mixer.process_block(lib, out);
  }).join();
  ASSERT_GE(report.blocks, 1u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (report.main_thread_callbacks == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(report.main_thread_callbacks, 1u);
  // Served once: later looks find nothing asked.
  std::this_thread::sleep_for(plugins::ClapInstanceHome::kAttendPeriod * 3);
  EXPECT_EQ(report.main_thread_callbacks, 1u);

  std::thread([&] { owned_mixer.reset(); }).join();
  rack->shutdown();
}

// The editor of an instrument is asked for while the builder still has its
// plug-in instrument to build (a project just opened): the UI puts the id in
// the open set after the reload copied it. The gate waits for that build, the
// build sends no source (the set is read when sending), and nothing of it
// stays: the editor's instance will be the only one.
TEST(PluginRackReload, ABuildInFlightWhenTheEditorIsAskedForSendsNoSource) {
  auto gate = plugins::ClapEditorGate::create();
  auto open = plugins::ClapEditorOpenSet::create();
  PluginRackHandles h;
  h.gate = gate;
  h.open_set = open;
  auto rack = std::make_shared<PluginRackReload>(h);   // the background builder
  SchedulerRig rig(rack, rack);
  const auto notes = test_descriptor(tp::kNotesId, "");
  rig.edit([&](model::SequencerState& d) {
    d.plugin_manager.descriptors = {notes};
    d.plugin_manager.use_subprocess_probe = false;
    d.instruments = {sample_instrument(5)};
    d.instruments[0].plugin_instrument = record_for(notes);
  });
  rack->hold_builds(true);
  rig.send(TransportCommand::reload(ReloadScope::kPlugins));
  rig.pass();
  ASSERT_EQ(rack->queued_builds(), 1u);

  // The UI's hand-over: the id joins the set, the gate is asked.
  open->add(5);
  gate->request_suspend(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(gate->poll_ready()) << "served while a build of the instrument waits in the queue";

  rack->hold_builds(false);
  rack->wait_idle();
  rack->wait_idle();
  const auto sent = rig.drain();
  for (const auto* p : all_of<AudioCommand::SetPluginInstrumentProcessor>(sent)) {
    EXPECT_FALSE(p->source) << "a source was sent for the instrument whose editor opens";
  }
  EXPECT_TRUE(rack->clap_instrument_ids().empty());
  EXPECT_TRUE(gate->poll_ready());
  EXPECT_EQ(gate->active_suspend(), std::nullopt);
}

TEST(PluginRackReload, AQueuedBuildIsSupersededByTheLatestRequestOfTheSameRack) {
  auto controls = plugins::PluginControlRegistry::create();
  PluginRackHandles h;
  h.controls = controls;
  auto rack = std::make_shared<PluginRackReload>(h);   // the background builder
  SchedulerRig rig(rack, rack);
  const auto gain = test_descriptor(tp::kGainId, "");
  rig.edit([&](model::SequencerState& d) {
    d.plugin_manager.descriptors = {gain};
    d.plugin_manager.use_subprocess_probe = false;
    d.instruments = {sample_instrument(1)};
    d.instruments[0].plugin_inserts = {record_for(gain)};
    d.master_plugin_inserts = {record_for(gain)};
  });
  auto reload = [&] {
    rig.send(TransportCommand::reload(ReloadScope::kPlugins));
    rig.pass();
  };
  // Held, the builder takes nothing: three reloads of instrument 1's rack
  // (one, two, three inserts) and one of the master queue up.
  rack->hold_builds(true);
  reload();
  EXPECT_EQ(rack->queued_builds(), 1u);
  for (std::size_t n = 2; n <= 3; ++n) {
    rig.edit([&](model::SequencerState& d) { d.instruments[0].plugin_inserts.assign(n, record_for(gain)); });
    reload();
    // The first job keeps only the master; the newest builds instrument 1.
    EXPECT_EQ(rack->queued_builds(), 2u) << n;
  }
  EXPECT_TRUE(plugin_commands(rig.drain()).empty()) << "nothing is built while held";

  rack->hold_builds(false);
  rack->wait_idle();
  const auto sent = rig.drain();
  EXPECT_EQ(plugin_commands(sent),
            (std::vector<std::string>{"SetMasterPluginProcessors", "SetInstrumentPluginProcessors 1"}));
  const auto instrument = all_of<AudioCommand::SetInstrumentPluginProcessors>(sent);
  ASSERT_EQ(instrument.size(), 1u);
  EXPECT_EQ(instrument[0]->processors.size(), 3u) << "built from the latest request only";
  EXPECT_EQ(rack->clap_keepalive_count(), 4u);
}

TEST(PluginRackReload, NamesTheEditorsWhosePluginTheNextReloadBuildsAnew) {
  RackRig r;
  r.rig->edit([&](model::SequencerState& d) { d.instruments[1].plugin_inserts = {record_for(r.gain)}; });
  r.reload();
  using Target = plugins::PluginEditorTarget;
  using RT = plugins::PluginRackTarget;
  const std::vector<Target> open = {Target::Slot{{RT::Instrument{1}, 0}}, Target::Slot{{RT::Instrument{2}, 0}},
                                    Target::Slot{{RT::Master{}, 0}}, Target::InstrumentGenerator{1},
                                    Target::InstrumentGenerator{2}};
  auto replaced = [&] {
    auto doc = r.rig->document->lock();
    return r.rack->replaced_by_next_build(*doc, open);
  };
  EXPECT_TRUE(replaced().empty());
  // A mix alone is live; an editor's own instrument in the open set is not
  // a change of its record.
  r.rig->edit([](model::SequencerState& d) { d.instruments[0].plugin_inserts[0].mix = 0.3f; });
  r.open->add(2);
  EXPECT_TRUE(replaced().empty());

  struct Case {
    const char* name;
    std::function<void(model::SequencerState&)> edit;
    std::vector<Target> replaced;
  };
  const std::vector<Case> cases{
      {"bypass on instrument 2's insert", [](auto& d) { d.instruments[1].plugin_inserts[0].bypass = true; },
       {open[1]}},
      {"a second master insert", [&](auto& d) { d.master_plugin_inserts.push_back(record_for(r.gain)); }, {open[2]}},
      {"instrument 1's plug-in instrument disabled", [](auto& d) { d.instruments[0].plugin_instrument->enabled = false; },
       {open[3]}},
      {"instrument 2 removed", [](auto& d) { d.instruments.pop_back(); }, {open[1], open[4]}},
      {"the gain's catalogue entry renamed",
       [](auto& d) { d.plugin_manager.descriptors[0].name = "Other"; },
       {open[0], open[1], open[2]}},
  };
  for (const Case& c : cases) {
    const model::SequencerState before = *r.rig->document->lock();
    r.rig->edit(c.edit);
    EXPECT_EQ(replaced(), c.replaced) << c.name;
    *r.rig->document->lock() = before;
  }

  // The master rebuilt into a full queue: refused, it counts as replaced
  // (with instrument 2's none, which every reload sends while its editor is
  // open) until a reload has sent it.
  r.rig->edit([](model::SequencerState& d) { d.master_plugin_inserts[0].bypass = true; });
  while (r.rig->audio.producer.push_blocking(AudioCommand{AudioCommand::AllNotesOff{}})) {
  }
  r.reload();
  EXPECT_EQ(replaced(), (std::vector<Target>{open[2], open[4]}));
  r.reload();
  EXPECT_TRUE(replaced().empty());
}

// One thread of its own that runs the calls given to it in turn: the
// scheduler of a foreground rack, whose passes must all run on the thread
// that is the main thread of the instances it builds.
class EngineThread {
 public:
  EngineThread() : thread_([this] { loop(); }) {}
  ~EngineThread() {
    run([this] { done_ = true; }).wait();
    thread_.join();
  }
  template <class F>
  auto run(F f) -> std::future<decltype(f())> {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([task] { (*task)(); });
    }
    wake_.notify_one();
    return result;
  }

 private:
  void loop() {
    while (!done_) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        next = std::move(queue_.front());
        queue_.pop_front();
      }
      next();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool done_ = false;
  std::thread thread_;
};

TEST(PluginRackReload, TheSchedulersReloadRunsWhileTheUiAsksWhatItWouldReplace) {
  // The UI's query is held, once it has taken what it compares against,
  // until the scheduler's pass has had its chance.
  std::promise<void> asking;
  std::promise<void> let_go;
  const std::shared_future<void> released = let_go.get_future().share();
  EngineThread engine;
  std::optional<RackRig> r;
  engine
      .run([&] {
        r.emplace([&] {
          asking.set_value();
          released.wait();
        });
        r->reload();
        r->rig->edit([](model::SequencerState& d) { d.master_plugin_inserts[0].bypass = true; });
      })
      .get();
  using Target = plugins::PluginEditorTarget;
  using RT = plugins::PluginRackTarget;
  const std::vector<Target> open = {Target::Slot{{RT::Instrument{1}, 0}}, Target::Slot{{RT::Master{}, 0}}};
  // The UI asks about a copy of the document, so the scheduler's try-lock of
  // the document succeeds and nothing but the rack stands between the two.
  const model::SequencerState seen = *r->rig->document->lock();
  std::vector<Target> replaced;
  std::thread ui([&] { replaced = r->rack->replaced_by_next_build(seen, open); });
  asking.get_future().wait();

  // A new plug-in rate (every rack rebuilt) and a plug-in reload, in one pass.
  r->rig->plugin_transport->set_plugin_sample_rate(44100);
  auto pass = engine.run([&] { return plugin_commands(r->reload()); });
  const bool ran = pass.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  let_go.set_value();
  ui.join();
  EXPECT_TRUE(ran) << "the scheduler's pass waited for the UI's query";
  EXPECT_EQ(pass.get(), (std::vector<std::string>{"SetInstrumentPluginProcessors 1", "SetMasterPluginProcessors",
                                                  "SetPluginInstrumentProcessor 1", "SetPluginInstrumentProcessor 2"}));
  EXPECT_EQ(replaced, std::vector<Target>{open[1]}) << "answered from what was built when it asked";
  engine.run([&] { r.reset(); }).get();
}

// The test gain's state with its Mode set ("QTP1", a count, then id and
// value pairs): Mode picks the tail it reports.
std::vector<std::uint8_t> gain_mode_state(double mode) {
  std::vector<std::uint8_t> bytes(8 + 12);
  const std::uint32_t count = 1;
  const std::uint32_t id = tp::kModeParam;
  std::memcpy(bytes.data(), "QTP1", 4);
  std::memcpy(bytes.data() + 4, &count, 4);
  std::memcpy(bytes.data() + 8, &id, 4);
  std::memcpy(bytes.data() + 12, &mode, 8);
  return bytes;
}

// A mixer fed by a scheduler rig whose plug-in rack built instrument 1's
// rack from `insert`.
struct TailRig {
  std::shared_ptr<PluginRackReload> rack;
  std::unique_ptr<SchedulerRig> rig;
  Mixer mixer{48000};

  explicit TailRig(const model::PluginDescriptor& entry, model::HostedPlugin insert) {
    PluginRackHandles h;
    h.background = false;
    rack = std::make_shared<PluginRackReload>(h);
    rig = std::make_unique<SchedulerRig>(rack, rack);
    rig->edit([&](model::SequencerState& d) {
      d.plugin_manager.descriptors = {entry};
      d.plugin_manager.use_subprocess_probe = false;
      d.instruments = {sample_instrument(1)};
      d.instruments[0].plugin_inserts = {std::move(insert)};
    });
    rig->send(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels));
    rig->pass();
    rig->drain_into(mixer);
  }
  InstrumentRack& rack_of_1() { return mixer.instrument_rack(1); }
};

TEST(PluginRackReload, RacksRingOutForTheTailTheirPluginsReport) {
  const auto gain = test_descriptor(tp::kGainId, "");
  auto gain_in_mode = [&](double mode, bool bypass = false) {
    model::HostedPlugin r = record_for(gain);
    r.state = gain_mode_state(mode);
    r.bypass = bypass;
    return r;
  };
  model::PluginDescriptor vst3_gain;
  vst3_gain.id = vst3_gain.path = testing::vst3_bundle_path("QuorindelGain").string();
  vst3_gain.name = "QuorindelGain";
  vst3_gain.tags = {"VST3"};

  struct Case {
    const char* name;
    model::PluginDescriptor entry;
    model::HostedPlugin insert;
    std::size_t tail;
  };
  const std::vector<Case> cases{
      {"no tail reported: the 2 s a plug-in is given", gain, gain_in_mode(0), kPluginInsertTailFrames},
      {"a tail of 0: the block delay", gain, gain_in_mode(1), 63},
      {"4800 frames and the block delay", gain, gain_in_mode(2), 4800 + 63},
      {"infinite: the -100 dBFS rule with the 2 s bridge", gain, gain_in_mode(3), kPluginInsertTailFrames},
      {"bypassed: no tail", gain, gain_in_mode(2, true), 63},
      {"VST3 reporting 0, as most do: unknown", vst3_gain, record_for(vst3_gain), kPluginInsertTailFrames},
      {"VST3 bypassed", vst3_gain, [&] {
         model::HostedPlugin r = record_for(vst3_gain);
         r.bypass = true;
         return r;
       }(), 63},
  };
  for (const Case& c : cases) {
    TailRig t(c.entry, c.insert);
    ASSERT_EQ(t.rack_of_1().plugin_count(), 1u) << c.name;
    EXPECT_EQ(t.rack_of_1().tail_frames(), c.tail) << c.name;
  }
}

TEST(PluginRackReload, AnEchoRingsAcrossItsSilentGapAndTheRackSleepsAfterTheReportedTail) {
  const auto gain = test_descriptor(tp::kGainId, "");
  model::HostedPlugin echo = record_for(gain);
  echo.state = gain_mode_state(2);   // echoes at half level 4800 frames later, reports 4800
  TailRig t(gain, echo);
  const tp::Report* reported = first_clap_report(t.rack_of_1());
  ASSERT_NE(reported, nullptr);
  const tp::Report& report = *reported;

  // 64 frames of 0.5 on instrument 1, then nothing feeds it.
  const std::vector<model::Sample> lib{model::Sample::from_mono("burst", std::vector<float>(64, 0.5f), 48000)};
  auto render = [&](std::size_t frames) {
    std::vector<float> out(2 * frames);
    t.mixer.process_block(lib, out);
    return out;
  };
  t.mixer.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, VoiceRoute::Instrument{1});
  const std::vector<float> out = render(4800 + 64 + 63 + 256 + 4863 + 256);
  auto loud = [&](std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t f = from; f < to; ++f) peak = std::fmax(peak, std::fabs(out[2 * f]));
    return peak;
  };
  EXPECT_GT(loud(63, 63 + 64), 0.1f) << "the burst, one block late";
  EXPECT_EQ(loud(63 + 64, 63 + 4800), 0.0f) << "the silent gap";
  EXPECT_GT(loud(63 + 4800, 63 + 4800 + 64), 0.1f) << "the echo, after a gap far longer than one quiet block";
  // Quiet for 256 frames plus the reported tail and the block delay after the
  // echo: the rack sleeps and the plug-in is no longer run.
  const std::uint64_t blocks = report.blocks;
  render(64 * 10);
  EXPECT_EQ(report.blocks, blocks) << "asleep well before the 2 s an unknown tail gets";
}

}  // namespace
}  // namespace quorindel::audio
