// A render pass with real plug-ins: the hosted builder loads the CLAP test
// plug-ins as the pass's instrument source and inserts, whose blocks of
// latency are made up on every path, and a slot whose plug-in is missing
// passes the audio through; what a pass leaves out is named; a bounce is
// taken before the master stage.

#include <gtest/gtest.h>

#include <functional>

#include "audio/audio_callback.hpp"
#include "audio/command_queues.hpp"
#include "clap_test_support.hpp"
#include "render/export.hpp"
#include "render/offline_renderer.hpp"
#include "render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace testing;

std::optional<std::uint64_t> first_sound(const WavData& w) {
  for (std::size_t f = 0; f < w.frames(); ++f) {
    if (w.left(f) != 0 || w.right(f) != 0) return f;
  }
  return std::nullopt;
}

model::SequencerState notes_doc() {
  model::SequencerState doc;
  doc.plugin_manager.use_subprocess_probe = false;
  auto notes = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                                    std::string("org.quorindel.test.notes"));
  notes.id += "#notes";
  auto gain = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"));
  doc.plugin_manager.descriptors = {notes, gain};
  auto inst = instrument(7, "Synth");
  model::HostedPlugin slot;
  slot.descriptor_id = notes.id;
  inst.plugin_instrument = slot;
  doc.instruments.push_back(inst);
  doc.patterns.push_back(pattern(1, 7, {bar_of({note_at(1.0f, 0, 0.5f)})}));
  doc.playlist.clips = {clip(1, 0.0f)};
  return doc;
}

TEST(HostedRenderPlugins, InstrumentSoundsOnItsFrameThroughAnInsert) {
  quorindel::testing::TempDir dir;
  const auto plugins = hosted_render_plugins();
  auto doc = notes_doc();
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "a.wav", std::nullopt, 0.0f, false, nullptr, {}, *plugins)
                  .ok());
  // The note at beat 1 sounds on its frame: the pass hands it to the source
  // one block early, making up for the source's latency.
  EXPECT_EQ(first_sound(read_wav(dir / "a.wav")), 24000u);

  // A gain insert on the master delays nothing that is heard: its block is
  // made up; a missing plug-in keeps a pass-through stub in its slot.
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  model::HostedPlugin missing;
  missing.descriptor_id = "/nowhere/Gone.clap";
  doc.plugin_manager.descriptors.push_back(quorindel::testing::clap_descriptor("/nowhere/Gone.clap"));
  doc.master_plugin_inserts = {missing, gain};
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "b.wav", std::nullopt, 0.0f, false, nullptr, {}, *plugins)
                  .ok());
  const WavData a = read_wav(dir / "a.wav");
  const WavData b = read_wav(dir / "b.wav");
  EXPECT_EQ(first_sound(b), 24000u);
  EXPECT_EQ(b.left(30000), a.left(30000));
}

// Sample notes and an audio clip through plug-in gain inserts (at unity) on
// every kind of path: each lands on the frame it lands on without the
// plug-ins, and where paths meet (dry and send, a bus and a master-routed
// channel) they stay lined up, so the file is the plain render's, frame for
// frame.
TEST(HostedRenderPlugins, EveryPathThroughInsertsLandsOnItsFrame) {
  quorindel::testing::TempDir dir;
  const auto gain = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"));
  model::HostedPlugin g;
  g.descriptor_id = gain.id;
  const std::vector<model::HostedPlugin> one{g};
  const std::vector<model::HostedPlugin> two{g, g};
  struct Case {
    const char* name;
    std::function<void(model::SequencerState&)> setup;
  };
  const std::vector<Case> cases{
      {"an instrument insert", [&](model::SequencerState& d) { d.instruments[0].plugin_inserts = one; }},
      {"instruments of unequal latency",
       [&](model::SequencerState& d) {
         d.instruments[0].plugin_inserts = two;
         d.instruments[1].plugin_inserts = one;
       }},
      {"a send return's insert beside the dry path",
       [&](model::SequencerState& d) {
         d.instruments[0].send_levels[model::kSendA] = 0.5f;
         d.send_plugin_inserts[model::kSendA] = one;
       }},
      {"a bus insert beside a master-routed channel",
       [&](model::SequencerState& d) {
         d.instruments[0].output_bus = 5;
         d.buses[0].plugin_inserts = one;
       }},
      {"a master insert and an audio clip", [&](model::SequencerState& d) { d.master_plugin_inserts = one; }},
      {"inserts everywhere",
       [&](model::SequencerState& d) {
         d.instruments[0].plugin_inserts = one;
         d.instruments[0].output_bus = 5;
         d.buses[0].plugin_inserts = two;
         d.instruments[1].send_levels[model::kSendB] = 0.5f;
         d.send_plugin_inserts[model::kSendB] = one;
         d.master_plugin_inserts = one;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::SequencerState doc;
    doc.plugin_manager.use_subprocess_probe = false;
    doc.plugin_manager.descriptors = {gain};
    for (const std::uint64_t id : {7, 8}) {
      auto inst = instrument(id);
      inst.sample_id = 0;
      doc.instruments.push_back(inst);
    }
    doc.patterns.push_back(pattern(1, 7, {bar_of({note_at(1.0f, 0, 1.0f, 0, 0.5f)})}));
    doc.patterns.push_back(pattern(2, 8, {bar_of({note_at(1.0f, 0, 1.0f, 0, 0.25f), note_at(2.0f)})}));
    doc.playlist.clips = {clip(1, 0.0f), clip(2, 0.0f, 0.0f, false, 1)};
    model::AudioPlaylistClip audio;
    audio.sample_id = 0;
    audio.start_beat = 3.0f;
    doc.playlist.audio_clips = {audio};
    model::Bus bus;
    bus.id = 5;
    bus.volume = 1.0f;
    doc.buses = {bus};
    c.setup(doc);
    ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "plain.wav", std::nullopt, 0.0f, false, nullptr).ok());
    BounceProgress progress;
    ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "hosted.wav", std::nullopt, 0.0f, false, &progress, {},
                               *hosted_render_plugins())
                    .ok());
    EXPECT_TRUE(progress.left_out().empty());
    const WavData plain = read_wav(dir / "plain.wav");
    const WavData hosted = read_wav(dir / "hosted.wav");
    ASSERT_EQ(hosted.frames(), plain.frames());
    std::vector<std::uint64_t> sounding;
    for (std::size_t f = 0; f < plain.frames(); ++f) {
      if (plain.left(f) != 0) sounding.push_back(f);
    }
    EXPECT_EQ(sounding, (std::vector<std::uint64_t>{24000, 48000, 72000}));
    for (std::size_t f = 0; f < plain.frames(); ++f) {
      ASSERT_EQ(hosted.left(f), plain.left(f)) << "frame " << f;
      ASSERT_EQ(hosted.right(f), plain.right(f)) << "frame " << f;
    }
  }
}

// Every enabled plug-in a pass could not load is named once, in load order
// (instruments, then instrument, bus, send and master racks); a disabled slot
// is not; the plain builder leaves every plug-in out.
TEST(HostedRenderPlugins, PassNamesThePluginsItLeftOut) {
  quorindel::testing::TempDir dir;
  auto doc = notes_doc();
  const auto gone = quorindel::testing::clap_descriptor("/nowhere/Gone.clap");
  doc.plugin_manager.descriptors.push_back(gone);
  model::HostedPlugin gone_slot;
  gone_slot.descriptor_id = gone.id;
  model::HostedPlugin disabled = gone_slot;
  disabled.enabled = false;
  model::HostedPlugin unknown;
  unknown.descriptor_id = "/nowhere/Unknown.vst3";  // not in the catalogue
  doc.instruments[0].plugin_inserts = {disabled, gone_slot};
  doc.master_plugin_inserts = {unknown, gone_slot};
  struct Case {
    const char* name;
    std::shared_ptr<const RenderPlugins> plugins;
    std::vector<std::string> left_out;
  };
  const std::vector<Case> cases{
      {"hosted", hosted_render_plugins(), {"Gone", "Unknown"}},
      {"plain", builtin_render_plugins(), {"quorindel_test_plugins", "Gone", "Unknown"}},
  };
  for (const Case& c : cases) {
    BounceProgress progress;
    ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "a.wav", std::nullopt, 0.0f, false, &progress, {},
                               *c.plugins)
                    .ok())
        << c.name;
    EXPECT_EQ(progress.left_out(), c.left_out) << c.name;
    EXPECT_EQ(progress.status_label(), "Rendering mixdown") << c.name;
  }
  EXPECT_EQ(rendered_without_text({"Gone", "Unknown"}), "Rendered without: Gone, Unknown");
}

// The hosted builder, counting what it is asked to build and noting the
// progress text at each request.
class CountingPlugins final : public RenderPlugins {
 public:
  explicit CountingPlugins(const BounceProgress* progress) : progress_(progress) {}
  std::vector<dsp::EffectPtr> build_inserts(std::span<const model::HostedPlugin> slots,
                                            const plugins::PluginRackTarget& target,
                                            const RenderPluginContext& context) const override {
    for (const model::HostedPlugin& slot : slots) inserts += slot.enabled ? 1 : 0;
    phases.push_back(progress_->status_label());
    return hosted_->build_inserts(slots, target, context);
  }
  plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin& slot,
                                                      const model::PluginDescriptor& descriptor,
                                                      std::uint64_t instrument_id,
                                                      const RenderPluginContext& context) const override {
    ++instruments;
    phases.push_back(progress_->status_label());
    return hosted_->build_instrument(slot, descriptor, instrument_id, context);
  }
  mutable int inserts = 0;
  mutable int instruments = 0;
  mutable std::vector<std::string> phases;

 private:
  const BounceProgress* progress_;
  std::shared_ptr<const RenderPlugins> hosted_ = hosted_render_plugins();
};

// Loading counts plug-ins, one at a time, whatever rack they sit in.
TEST(HostedRenderPlugins, LoadingCountsEachPlugIn) {
  quorindel::testing::TempDir dir;
  auto doc = notes_doc();
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  model::HostedPlugin off = gain;
  off.enabled = false;
  doc.instruments[0].plugin_inserts = {gain, off, gain};
  doc.master_plugin_inserts = {gain};
  BounceProgress progress;
  CountingPlugins counting(&progress);
  ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "a.wav", std::nullopt, 0.0f, false, &progress, {}, counting)
                  .ok());
  EXPECT_EQ(counting.phases, (std::vector<std::string>{"Loading plug-ins… 0/4", "Loading plug-ins… 1/4",
                                                       "Loading plug-ins… 2/4", "Loading plug-ins… 3/4"}));
  EXPECT_EQ(counting.inserts, 3);
  // The two inserts of one rack both play, each one block made up.
  EXPECT_EQ(first_sound(read_wav(dir / "a.wav")), 24000u);
}

// Stems load each plug-in once for the mixdown and every stem: the passes
// share the instances, settled in between, and each file is what a pass of
// its own with freshly loaded plug-ins writes.
TEST(HostedRenderPlugins, StemsLoadThePlugInsOnce) {
  quorindel::testing::TempDir dir;
  auto doc = notes_doc();
  doc.instruments[0].name = "Synth";
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  auto drums = instrument(8, "Drums");
  drums.sample_id = 0;
  drums.plugin_inserts = {gain};
  doc.instruments.push_back(drums);
  doc.patterns.push_back(pattern(2, 8, {bar_of({note_at(0.0f), note_at(2.0f)})}));
  doc.playlist.clips.push_back(clip(2, 0.0f, 0.0f, false, 1));
  doc.master_plugin_inserts = {gain};

  BounceProgress progress;
  CountingPlugins counting(&progress);
  ASSERT_TRUE(bounce_with_options(doc, impulse_library(), dir / "song.wav", ExportOptions{.stems = true}, &progress,
                                  counting)
                  .ok());
  EXPECT_EQ(counting.instruments, 1);
  EXPECT_EQ(counting.inserts, 2);
  EXPECT_EQ(progress.fraction(), 1.0f);

  struct Pass {
    const char* file;
    std::optional<std::uint64_t> solo;
  };
  for (const Pass& p : {Pass{"song.wav", std::nullopt}, Pass{"song - Stem 01 - Synth.wav", 7},
                        Pass{"song - Stem 02 - Drums.wav", 8}}) {
    SCOPED_TRACE(p.file);
    ASSERT_TRUE(render_mixdown(doc, impulse_library(), dir / "alone.wav", p.solo, 0.0f, false, nullptr, {},
                               *hosted_render_plugins())
                    .ok());
    const WavData alone = read_wav(dir / "alone.wav");
    const WavData shared = read_wav(dir / p.file);
    ASSERT_EQ(shared.frames(), alone.frames());
    EXPECT_TRUE(first_sound(alone).has_value());
    for (std::size_t f = 0; f < alone.frames(); ++f) {
      ASSERT_EQ(shared.left(f), alone.left(f)) << "frame " << f;
      ASSERT_EQ(shared.right(f), alone.right(f)) << "frame " << f;
    }
  }
}

// A bounce hears its instrument as it enters the master: the master's
// built-in chain, plug-in inserts, volume and volume lane and the limiter
// are left to the playback of the bounced clip. The mixdown applies them.
TEST(HostedRenderPlugins, BounceIsTakenBeforeTheMasterStage) {
  quorindel::testing::TempDir dir;
  const auto plugins = hosted_render_plugins();
  auto doc = notes_doc();
  doc.master_volume = 0.5f;
  doc.master_effects = {model::EffectModel{.kind = model::EffectKind::Gain{.gain = 1.5f}}};
  model::HostedPlugin gain;
  gain.descriptor_id = doc.plugin_manager.descriptors[1].id;
  doc.master_plugin_inserts = {gain};
  // An empty master lane reads 1 x the master volume.
  doc.playlist.automation.lanes.push_back({.target = model::AutomationTarget::MasterVolume{}});
  const ExportOptions limited{.apply_limiter = true};
  ASSERT_TRUE(bounce_instrument_to_wav(doc, impulse_library(), 7, dir / "bounce.wav", limited, nullptr, *plugins).ok());
  ASSERT_TRUE(bounce_with_options(doc, impulse_library(), dir / "mix.wav", limited, nullptr, *plugins).ok());
  const WavData bounce = read_wav(dir / "bounce.wav");
  const WavData mix = read_wav(dir / "mix.wav");
  // The test instrument holds 0.25 from frame 24000 (its note at beat 1).
  EXPECT_EQ(first_sound(bounce), 24000u);
  EXPECT_EQ(bounce.left(30000), output_sample(0.25f, false));
  EXPECT_EQ(first_sound(mix), 24000u);
  EXPECT_EQ(mix.left(30000), output_sample(0.25f * 1.5f * 0.5f, true));
}

// Live playback through the real device callback, with the same hosted
// inserts installed as the engine installs them: timed notes on a channel
// with an insert, on one without and straight to the master (behind a master
// insert) each sound on their own frame after the lead-in, as they do
// without plug-ins.
TEST(HostedRenderPlugins, LiveNotesThroughInsertsSoundOnTheirFrames) {
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  manager.descriptors = {quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"))};
  model::HostedPlugin g;
  g.descriptor_id = manager.descriptors[0].id;
  const std::vector<model::HostedPlugin> one{g};
  const auto controls = plugins::PluginControlRegistry::create();
  const RenderPluginContext context{manager, controls, plugins::PluginTransportState::create(48000),
                                    plugins::PluginLoadErrorRegistry::create()};

  auto halves = audio::AudioCommandQueue::create();
  audio::AudioCommandProducer producer = halves.producer;
  audio::SampleLibrary lib;
  lib.add(model::Sample::from_mono("impulse", {1.0f}, 48000));
  audio::AudioCallbackState state(audio::AudioState{audio::Mixer(48000), std::move(halves.consumer), controls, nullptr},
                                  std::make_shared<audio::SharedSampleLibrary>(std::move(lib)), 48000, 2, 4096);
  const auto push = [&](audio::AudioCommand c) { ASSERT_TRUE(producer.push_blocking(std::move(c))); };
  push(audio::AudioCommand::SetInstrumentPluginProcessors{
      7, hosted_render_plugins()->build_inserts(one, plugins::PluginRackTarget::Instrument{7}, context)});
  push(audio::AudioCommand::SetMasterPluginProcessors{
      hosted_render_plugins()->build_inserts(one, plugins::PluginRackTarget::Master{}, context)});
  constexpr std::uint32_t kLeadIn = 256;
  push(audio::AudioCommand::TransportSync{
      .position = 0, .play_generation = 1, .tempo = 120.0f, .playing = true, .lead_in = kLeadIn});
  const auto trigger = [&](std::uint64_t due, audio::VoiceRoute route) {
    push(audio::AudioCommand::Trigger{.sample = 0, .gain = 1.0f, .pan = -1.0f, .route = route, .due = due});
  };
  trigger(1000, audio::VoiceRoute::Instrument{7});
  trigger(2000, audio::VoiceRoute::Instrument{8});
  trigger(3000, audio::VoiceRoute{audio::VoiceRoute::Direct{}});

  std::vector<std::size_t> sounding;
  std::vector<float> out(2 * 256);
  std::size_t rendered = 0;
  const auto render = [&](std::size_t buffers) {
    for (std::size_t b = 0; b < buffers; ++b, rendered += 256) {
      audio::audio_callback(state, out, 256);
      for (std::size_t f = 0; f < 256; ++f) {
        if (out[2 * f] != 0.0f) sounding.push_back(rendered + f);
      }
    }
  };
  render(16);
  EXPECT_EQ(state.state().mixer.compensated_latency(), 126u);
  EXPECT_EQ(sounding, (std::vector<std::size_t>{kLeadIn + 1000, kLeadIn + 2000, kLeadIn + 3000}));

  // The racks are rebuilt without plug-ins while playing: the next note
  // needs no lead and still sounds on its frame.
  sounding.clear();
  push(audio::AudioCommand::SetInstrumentPluginProcessors{7, {}});
  push(audio::AudioCommand::SetMasterPluginProcessors{});
  trigger(5000, audio::VoiceRoute::Instrument{7});
  render(8);
  EXPECT_EQ(state.state().mixer.compensated_latency(), 0u);
  EXPECT_EQ(sounding, (std::vector<std::size_t>{kLeadIn + 5000}));
  EXPECT_EQ(state.late_events(), 0u);
}

}  // namespace
}  // namespace quorindel::render
