// The mixer's per-frame graph: voices, instrument channels, buses, sends,
// solo and mute, side-chain frames, plug-in sources and the master stage.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/mixer.hpp"
#include "audio/mixer_pan.hpp"
#include "mixer_fakes.hpp"

namespace quorindel::audio {
namespace {

using namespace quorindel::audio::testing;
using Inst = VoiceRoute::Instrument;
using Direct = VoiceRoute::Direct;
using SC = model::SidechainSource;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(MixerPan, BalanceLaw) {
  EXPECT_EQ(pan_gains(0.0f), (PanGains{1.0f, 1.0f}));
  EXPECT_EQ(pan_gains(-1.0f), (PanGains{1.0f, 0.0f}));
  EXPECT_EQ(pan_gains(1.0f), (PanGains{0.0f, 1.0f}));
  EXPECT_EQ(pan_gains(0.5f), (PanGains{0.5f, 1.0f}));
  EXPECT_EQ(pan_gains(-0.25f), (PanGains{1.0f, 0.75f}));
  EXPECT_EQ(pan_gains(2.0f), (PanGains{0.0f, 1.0f}));
  EXPECT_EQ(pan_gains(kNaN), (PanGains{0.0f, 0.0f}));
}

TEST(MixerVoices, ReadWholeSamplesPanAndEnd) {
  std::vector<model::Sample> lib = constant_library({{0.5f, 4}});
  lib.push_back(model::Sample::from_mono("ramp", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 48000));

  Mixer m(48000);
  m.trigger(0, 1.0f, -1.0f, 1.0f, 0.0f, Direct{});  // contributes (0.5, 0)
  auto out = render(m, lib, 5);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(out[f], (StereoFrame{0.5f, 0.0f})) << f;
  EXPECT_EQ(out[4], (StereoFrame{}));
  EXPECT_EQ(m.active_voice_count(), 0u);

  m.trigger(0, 2.0f, 0.5f, 1.0f, 0.0f, Direct{});
  EXPECT_EQ(render_one(m, lib), (StereoFrame{0.5f, 1.0f}));  // centre law gains (0.5, 1)

  struct Case {
    float rate, start;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {2.0f, 0.0f, {0.1f, 0.3f, 0.5f, 0.0f}},        // skips, no interpolation
      {0.5f, 0.0f, {0.1f, 0.1f, 0.2f, 0.2f}},        // repeats the integer position
      {1.0f, -5.0f, {0.1f, 0.2f, 0.3f, 0.4f}},       // negative start reads from 0
      {1.0f, kNaN, {0.1f, 0.2f, 0.3f, 0.4f}},        // NaN start reads from 0
      {1.0f, 3.7f, {0.4f, 0.5f, 0.0f, 0.0f}},        // truncated start
      {kNaN, 0.0f, {0.1f, 0.0f, 0.0f, 0.0f}},        // NaN rate: one frame, then the voice ends
  };
  for (const Case& c : cases) {
    Mixer mx(48000);
    mx.trigger(1, 1.0f, 0.0f, c.rate, c.start, Direct{});
    const auto frames = render(mx, lib, c.expected.size());
    for (std::size_t f = 0; f < c.expected.size(); ++f) {
      EXPECT_FLOAT_EQ(frames[f].left, c.expected[f]) << "rate " << c.rate << " start " << c.start << " f " << f;
    }
    render(mx, lib, 12);
    EXPECT_EQ(mx.active_voice_count(), 0u);  // every voice ends past its sample
  }

  // A voice on a sample id past the library's end stops silently.
  Mixer gone(48000);
  gone.trigger(9, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  EXPECT_EQ(gone.active_voice_count(), 1u);
  EXPECT_EQ(render_one(gone, lib), (StereoFrame{}));
  EXPECT_EQ(gone.active_voice_count(), 0u);
}

TEST(MixerVoices, SixtyFifthTriggerStealsTheVoiceFurthestIn) {
  const auto lib = constant_library({{0.001f, 100000}});
  Mixer m(48000);
  for (int i = 0; i < 64; ++i) m.trigger(0, 1.0f, 0.0f, 1.0f, i == 10 ? 500.0f : static_cast<float>(i), Direct{});
  EXPECT_EQ(m.active_voice_count(), 64u);
  m.trigger(0, 0.5f, 0.25f, 2.0f, 7.0f, Inst{4});
  EXPECT_EQ(m.voices()[10].position, 7.0f);
  EXPECT_EQ(m.voices()[10].gain, 0.5f);
  EXPECT_EQ(m.voices()[10].route, VoiceRoute(Inst{4}));
  EXPECT_EQ(m.active_voice_count(), 64u);

  // All equal: the highest index goes.
  Mixer eq(48000);
  for (int i = 0; i < 64; ++i) eq.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  render(eq, lib, 10);
  eq.trigger(0, 1.0f, 0.0f, 1.0f, 3.0f, Direct{});
  EXPECT_EQ(eq.voices()[63].position, 3.0f);
  EXPECT_EQ(eq.voices()[62].position, 10.0f);

  // A freed slot is reused before any steal.
  std::array<Voice, kVoiceCount> voices{};
  for (auto& v : voices) v.active = true;
  voices[40].active = false;
  EXPECT_EQ(pick_voice(voices), 40u);
  voices[40].active = true;
  voices[5].position = kNaN;  // a position that is not a number counts as furthest
  voices[20].position = 1e9f;
  EXPECT_EQ(pick_voice(voices), 5u);
}

TEST(MixerChannels, FaderPanAndBusRouting) {
  const auto lib = constant_library({{0.5f, 1000}});
  Mixer m(48000);
  m.set_instrument_channel(1, {0.5f, 0.5f, 0.0f, 0.0f, false, false});
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  EXPECT_EQ(render_one(m, lib), (StereoFrame{0.125f, 0.25f}));

  // Routed to a bus without channel settings: silent at the master.
  Mixer b(48000);
  auto bus_log = new_log();
  b.set_bus_routing(2, 7);
  b.set_bus_plugin_processors(7, one_effect(bus_log, 2.0f));
  b.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});
  EXPECT_EQ(render_one(b, lib), (StereoFrame{}));
  ASSERT_EQ(bus_log->size(), 1u);  // the bus rack ran on the channel output
  EXPECT_EQ(bus_log->back().input, (StereoFrame{0.5f, 0.5f}));
  b.set_bus_channel(7, 0.5f, -1.0f);
  EXPECT_EQ(render_one(b, lib), (StereoFrame{0.5f, 0.0f}));  // 0.5 x 2 (rack) x 0.5 (fader), full left
  b.set_bus_routing(2, std::nullopt);
  EXPECT_EQ(render_one(b, lib), (StereoFrame{0.5f, 0.5f}));
  EXPECT_EQ(bus_log->back().input, (StereoFrame{}));  // its rack rings out on silence
}

TEST(MixerChannels, SendsArePreFaderAndReturnsRunEveryFrame) {
  const auto lib = constant_library({{0.5f, 2}});
  Mixer m(48000);
  auto a_log = new_log();
  auto b_log = new_log();
  m.set_send_plugin_processors(0, one_effect(a_log));
  m.set_send_plugin_processors(1, one_effect(b_log));
  m.set_instrument_channel(1, {0.0f, 1.0f, 0.5f, 0.25f, false, false});
  m.set_bus_routing(1, 3);  // bus silent: the sends still sound
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  const auto out = render(m, lib, 4);
  EXPECT_EQ(out[0], (StereoFrame{0.375f, 0.375f}));
  EXPECT_EQ(out[1], (StereoFrame{0.375f, 0.375f}));
  EXPECT_EQ(out[2], (StereoFrame{}));
  ASSERT_EQ(a_log->size(), 4u);  // every frame, fed or not
  EXPECT_EQ(a_log->at(0).input, (StereoFrame{0.25f, 0.25f}));
  EXPECT_EQ(b_log->at(1).input, (StereoFrame{0.125f, 0.125f}));
  EXPECT_EQ(a_log->at(3).input, (StereoFrame{}));
  EXPECT_EQ(m.send_levels()[0], 0.25f);
  EXPECT_EQ(m.send_levels()[1], 0.125f);

  // Indexes other than 0 and 1 change nothing.
  auto stray = new_log();
  m.set_send_plugin_processors(2, one_effect(stray));
  m.set_send_effects(2, {model::EffectModel{model::EffectKind::Gain{0.0f}}});
  EXPECT_EQ(m.send_rack(0).plugin_count(), 1u);
  EXPECT_EQ(m.send_rack(0).builtin_count(), 0u);
  EXPECT_EQ(m.send_rack(1).builtin_count(), 0u);
  render(m, lib, 1);
  EXPECT_TRUE(stray->empty());
  EXPECT_THROW(m.send_rack(2), std::out_of_range);
}

TEST(MixerChannels, SoloAndMute) {
  // Instrument 1 soloed (0.1), 2 without channel settings (0.2), 3 with
  // send A (0.05), and a direct voice (0.01).
  const auto lib = constant_library({{0.1f, 100}, {0.2f, 100}, {0.05f, 100}, {0.01f, 100}});
  Mixer m(48000);
  m.set_instrument_channel(1, {1.0f, 0.0f, 0.0f, 0.0f, false, true});
  m.set_instrument_channel(3, {1.0f, 0.0f, 1.0f, 0.0f, false, false});
  EXPECT_TRUE(m.any_solo());
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  m.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});
  m.trigger(2, 1.0f, 0.0f, 1.0f, 0.0f, Inst{3});
  m.trigger(3, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  EXPECT_FLOAT_EQ(render_one(m, lib).left, 0.11f);  // soloed instrument + direct voice

  m.set_instrument_channel(1, {1.0f, 0.0f, 0.0f, 0.0f, false, false});
  EXPECT_FALSE(m.any_solo());
  EXPECT_FLOAT_EQ(render_one(m, lib).left, 0.1f + 0.2f + 0.05f + 0.05f + 0.01f);  // send A returns 0.05

  // A muted instrument gives nothing to master or sends, but its raw input
  // still reaches side-chains.
  auto sc_log = new_log();
  std::vector<dsp::EffectPtr> fx;
  fx.push_back(std::make_unique<RecordingEffect>(sc_log));
  m.master_rack().set_builtin_processors(std::move(fx), {SC::Instrument{3}});
  m.set_instrument_channel(3, {1.0f, 0.0f, 1.0f, 0.0f, true, false});
  EXPECT_FLOAT_EQ(render_one(m, lib).left, 0.1f + 0.2f + 0.01f);
  ASSERT_EQ(sc_log->size(), 1u);
  EXPECT_EQ(sc_log->back().sidechain, (StereoFrame{0.05f, 0.05f}));

  // A soloed instrument routed to a bus keeps that bus sounding.
  Mixer bus(48000);
  bus.set_instrument_channel(1, {1.0f, 0.0f, 0.0f, 0.0f, false, true});
  bus.set_bus_routing(1, 5);
  bus.set_bus_channel(5, 1.0f, 0.0f);
  bus.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  bus.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});
  EXPECT_FLOAT_EQ(render_one(bus, lib).left, 0.1f);
}

TEST(MixerRacks, SidechainFramesAreRawInputsOfTheFrame) {
  const auto lib = constant_library({{0.1f, 2}, {0.2f, 2}});
  Mixer m(48000);
  m.set_instrument_channel(1, {1.0f, 0.0f, 0.0f, 0.0f, true, false});  // muted
  m.set_bus_routing(2, 5);
  m.set_instrument_channel(2, {0.5f, 0.0f, 0.0f, 0.0f, false, false});
  m.trigger(0, 1.0f, -1.0f, 1.0f, 0.0f, Inst{1});  // raw (0.1, 0)
  m.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});   // raw (0.2, 0.2)

  // One log per processor: a rack may run each processor over a stretch of
  // frames before the next, so only each processor's own order is fixed.
  std::vector<std::shared_ptr<std::vector<EffectCall>>> logs;
  auto plug_log = new_log();
  std::vector<dsp::EffectPtr> fx;
  for (int i = 0; i < 6; ++i) fx.push_back(std::make_unique<RecordingEffect>(logs.emplace_back(new_log())));
  m.master_rack().set_builtin_processors(
      std::move(fx), {SC::None{}, SC::Instrument{1}, SC::Bus{5}, SC::Master{}, SC::Instrument{9}, SC::Bus{6}});
  m.set_master_plugin_processors(one_effect(plug_log));

  render(m, lib, 3);
  for (const auto& log : logs) ASSERT_EQ(log->size(), 3u);
  const std::optional<StereoFrame> expected_fed[6] = {
      std::nullopt, StereoFrame{0.1f, 0.0f}, StereoFrame{0.2f, 0.2f}, StereoFrame{0.3f, 0.2f},
      std::nullopt, std::nullopt};
  for (int frame = 0; frame < 2; ++frame) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(logs[i]->at(frame).sidechain, expected_fed[i]) << frame << " " << i;
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(logs[i]->at(2).sidechain, std::nullopt) << "silent frame " << i;
  ASSERT_EQ(plug_log->size(), 3u);
  for (const EffectCall& c : *plug_log) EXPECT_EQ(c.sidechain, std::nullopt);

  // The master side-chain is gated at 1e-10.
  const auto quiet = constant_library({{1e-11f, 4}});
  Mixer q(48000);
  auto q_log = new_log();
  std::vector<dsp::EffectPtr> qfx;
  qfx.push_back(std::make_unique<RecordingEffect>(q_log));
  q.master_rack().set_builtin_processors(std::move(qfx), {SC::Master{}});
  q.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  render(q, quiet, 1);
  EXPECT_EQ(q_log->back().sidechain, std::nullopt);
}

TEST(MixerRacks, InstrumentRackRingsOutAfterItsInputEnds) {
  const auto lib = constant_library({{0.5f, 3}});
  Mixer m(48000);
  auto log = new_log();
  m.set_instrument_plugin_processors(1, one_effect(log));
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  render(m, lib, 10);
  // The last voice ended after 3 frames; the rack goes on with silence.
  ASSERT_EQ(log->size(), 10u);
  EXPECT_EQ(log->at(3).input, (StereoFrame{}));
  // Quiet output for 256 frames plus the tail a plug-in rack is given: asleep.
  render(m, lib, 256 + kPluginInsertTailFrames);
  const std::size_t asleep = log->size();
  EXPECT_EQ(asleep, 3u + 256u + kPluginInsertTailFrames);
  render(m, lib, 10);
  EXPECT_EQ(log->size(), asleep) << "a sleeping rack costs nothing";
  // Fed again, it wakes; muted, it stops at once.
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  render(m, lib, 5);
  EXPECT_EQ(log->size(), asleep + 5u);
  m.set_instrument_channel(1, InstChannel{.muted = true});
  render(m, lib, 5);
  EXPECT_EQ(log->size(), asleep + 5u);
  m.set_instrument_channel(1, InstChannel{});

  // Built-in chains: disabled slots leave no trace; rebuilding keeps plug-ins.
  model::EffectChain chain{model::EffectModel{model::EffectKind::Gain{0.5f}},
                           model::EffectModel{model::EffectKind::Gain{0.0f}, false},
                           model::EffectModel{model::EffectKind::Gain{0.5f}, true, SC::Master{}}};
  m.set_instrument_effects(1, chain, model::Tuning{model::Tuning::EqualDivisions{19, 0}});
  EXPECT_EQ(m.instrument_rack(1).builtin_count(), 2u);
  EXPECT_EQ(m.instrument_rack(1).plugin_count(), 1u);
  EXPECT_EQ(m.instrument_rack(1).sidechain_sources()[1], SC(SC::Master{}));
  EXPECT_EQ(*m.instrument_tuning(1), model::Tuning(model::Tuning::EqualDivisions{19, 0}));
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  EXPECT_EQ(render_one(m, lib), (StereoFrame{0.125f, 0.125f}));
  EXPECT_EQ(log->back().input, (StereoFrame{0.125f, 0.125f}));  // built-ins first, then plug-ins
}

TEST(MixerSources, PluginSourcesFeedTheirInstrumentAboveTheGate) {
  const std::vector<model::Sample> lib;
  Mixer m(48000);
  auto loud = std::make_shared<SourceLog>();
  auto quiet = std::make_shared<SourceLog>();
  m.set_plugin_instrument_processor(4, std::make_unique<FakeSource>(loud, StereoFrame{0.25f, 0.125f}));
  m.set_plugin_instrument_processor(5, std::make_unique<FakeSource>(quiet, StereoFrame{1e-8f, -1e-8f}));
  auto rack_log = new_log();
  m.set_instrument_plugin_processors(5, one_effect(rack_log));
  auto meters = new_shared_meters();
  m.set_meters(meters);

  const auto out = render(m, lib, 3);
  EXPECT_EQ(out[2], (StereoFrame{0.25f, 0.125f}));
  EXPECT_EQ(loud->samples, 3u);
  EXPECT_EQ(quiet->samples, 3u);   // called every frame, sounding or not
  EXPECT_TRUE(rack_log->empty());  // at or below 1e-8: unprocessed
  EXPECT_FALSE(meters->lock()->instrument_levels.contains(5));
  EXPECT_EQ(*meters->lock()->instrument_levels.find(4), 0.25f);

  // Notes reach the source; instruments without one drop them.
  plugins::PluginInstrumentMidiBundle on;
  on.key = 60;
  on.velocity = 100;
  m.trigger_plugin_instrument_note(4, on);
  m.release_plugin_instrument_note(4, plugins::PluginInstrumentMidiBundle::note_off(on));
  m.trigger_plugin_instrument_note(77, on);
  ASSERT_EQ(loud->triggered.size(), 1u);
  EXPECT_EQ(loud->triggered[0].velocity, 100);
  ASSERT_EQ(loud->released.size(), 1u);
  EXPECT_EQ(loud->released[0].velocity, 0);
  EXPECT_EQ(loud->released[0].key, 60);
  EXPECT_EQ(loud->released[0].pitch_bend, 8192);
  EXPECT_FALSE(loud->released[0].note_tuning_message.has_value());

  // Replacing and removing destroy the previous source.
  auto next = std::make_shared<SourceLog>();
  m.set_plugin_instrument_processor(4, std::make_unique<FakeSource>(next, StereoFrame{0.5f, 0.5f}));
  EXPECT_TRUE(loud->destroyed);
  EXPECT_EQ(render_one(m, lib), (StereoFrame{0.5f, 0.5f}));
  m.set_plugin_instrument_processor(4, nullptr);
  EXPECT_TRUE(next->destroyed);
  EXPECT_FALSE(m.has_plugin_source(4));
  EXPECT_EQ(render_one(m, lib), (StereoFrame{}));
  m.set_plugin_instrument_processor(123, nullptr);  // none there: nothing changes
  EXPECT_FALSE(m.instrument_channel(123).has_value());
  EXPECT_EQ(quiet->samples, 5u);
}

TEST(MixerMaster, VolumeClampAndNonFiniteOutput) {
  const auto lib = constant_library({{0.5f, 10}});
  Mixer m(48000);
  m.trigger(0, 3.0f, -1.0f, 1.0f, 0.0f, Direct{});   // (1.5, 0)
  m.trigger(0, -6.0f, 1.0f, 1.0f, 0.0f, Direct{});   // (0, -3)
  EXPECT_EQ(render_one(m, lib), (StereoFrame{1.0f, -1.0f}));
  m.set_master_volume(0.5f);
  EXPECT_EQ(render_one(m, lib), (StereoFrame{0.75f, -1.0f}));

  for (auto [in, stored] : {std::pair{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {kNaN, 0.0f}}) {
    m.set_master_volume(in);
    EXPECT_EQ(m.master_volume(), stored) << in;
  }

  // Nothing that is not finite reaches the device.
  const auto bad = std::vector<model::Sample>{model::Sample::from_mono("nan", {kNaN, kNaN}, 48000)};
  Mixer n(48000);
  n.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  EXPECT_EQ(render_one(n, bad), (StereoFrame{}));
  Mixer inf(48000);
  inf.set_master_plugin_processors(one_effect(nullptr, 1.0f, {std::numeric_limits<float>::infinity(), 0.0f}));
  EXPECT_EQ(render_one(inf, bad), (StereoFrame{}));
}

TEST(MixerBlocks, OddBufferAndBlockSplitsGiveTheSameSound) {
  const auto lib = constant_library({{0.25f, 3}});
  Mixer m(48000);
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  std::vector<float> buf(5, 9.0f);
  m.process_block(lib, buf);
  EXPECT_EQ(buf, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 9.0f}));
  EXPECT_EQ(m.frames_since_sync(), 2u);

  // One fixture rendered whole, in blocks of 1, 64, 256 and 1024 frames,
  // and frame by frame offline: identical output at 44.1, 48 and 96 kHz.
  std::vector<model::Sample> big;
  std::vector<float> ramp(3000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.3f;
  big.push_back(model::Sample::from_mono("ramp", ramp, 48000));
  auto configure = [](Mixer& mx) {
    mx.set_instrument_channel(1, {0.8f, -0.3f, 0.4f, 0.2f, false, false});
    mx.set_instrument_effects(1, {model::EffectModel{model::EffectKind::Delay{.delay_ms = 2.0f}}}, {});
    mx.set_bus_routing(2, 9);
    mx.set_bus_channel(9, 0.7f, 0.4f);
    mx.set_send_effects(0, {model::EffectModel{model::EffectKind::Reverb{}}});
    mx.set_send_effects(1, {model::EffectModel{model::EffectKind::Delay{.delay_ms = 5.0f}}});
    mx.set_master_effects({model::EffectModel{model::EffectKind::Compressor{}}});
    mx.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
    mx.trigger(0, 0.5f, 0.5f, 0.5f, 100.0f, Inst{2});
    mx.trigger(0, 0.7f, -0.5f, 1.5f, 0.0f, Direct{});
  };
  constexpr std::size_t kFrames = 4096;
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    Mixer whole(rate);
    configure(whole);
    const auto reference = render(whole, big, kFrames);
    for (std::size_t block : {1u, 64u, 256u, 1024u}) {
      Mixer split(rate);
      configure(split);
      for (std::size_t done = 0; done < kFrames; done += block) {
        const auto part = render(split, big, block);
        for (std::size_t f = 0; f < block; ++f) {
          ASSERT_EQ(part[f], reference[done + f]) << rate << " Hz, block " << block << ", frame " << done + f;
        }
      }
    }
    Mixer offline(rate);
    configure(offline);
    for (std::size_t f = 0; f < kFrames; ++f) ASSERT_EQ(offline.next_sample(big), reference[f]) << rate << " " << f;
    EXPECT_EQ(offline.frames_since_sync(), 0u);  // offline frames leave the clock alone
  }
}

}  // namespace
}  // namespace quorindel::audio
