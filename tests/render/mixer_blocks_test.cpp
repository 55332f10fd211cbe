// The mixer renders its graph a stretch of frames per stage; frame by frame
// is the reference. A graph with every stage (voices ending at odd frames,
// a resampled voice, racks with side-chained compressors and ducker, a muted
// key instrument, buses, sends, hosted inserts that call for delay
// compensation, racks ringing out and going to sleep, the clip layer after
// a lead-in, the master rack and a recorder tap) renders the same bits both
// ways, through buffers longer than a block and split at event frames.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/record_buffer.hpp"
#include "clap_test_support.hpp"
#include "render/render_plugins.hpp"

namespace quorindel::render {
namespace {

using audio::InstChannel;
using audio::Mixer;
using audio::VoiceRoute;
using model::EffectKind;
using model::EffectModel;
using SC = model::SidechainSource;

std::vector<model::Sample> graph_library() {
  std::vector<model::Sample> lib;
  for (int s = 0; s < 3; ++s) {
    std::vector<float> data(700 + 450 * static_cast<std::size_t>(s));
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = 0.4f * std::sin(0.013f * static_cast<float>((s + 1) * static_cast<int>(i))) *
                (1.0f - static_cast<float>(i) / static_cast<float>(data.size()));
    }
    lib.push_back(model::Sample::from_mono("tone", std::move(data), s == 2 ? 44100 : 48000));
  }
  std::vector<float> clip(48000);
  for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = 0.1f * std::sin(0.002f * static_cast<float>(i));
  lib.push_back(model::Sample::from_mono("clip", std::move(clip), 48000));
  return lib;
}

std::vector<dsp::EffectPtr> gain_insert(const plugins::PluginRackTarget& target, const RenderPluginContext& context) {
  model::HostedPlugin slot;
  slot.descriptor_id = context.manager.descriptors[0].id;
  return hosted_render_plugins()->build_inserts(std::vector<model::HostedPlugin>{slot}, target, context);
}

void configure(Mixer& m, const RenderPluginContext& context, const audio::SharedRecordBuffer& recorded) {
  m.set_instrument_channel(1, {0.8f, -0.3f, 0.3f, 0.2f, false, false});
  m.set_instrument_effects(1, {EffectModel{EffectKind::Compressor{.threshold = 0.03f}, true, SC::Instrument{5}}},
                           {});
  m.set_instrument_channel(2, {0.9f, 0.4f, 0.1f, 0.5f, false, false});
  m.set_instrument_effects(2, {EffectModel{EffectKind::SidechainDucker{.threshold = 0.05f}, true, SC::Master{}},
                               EffectModel{EffectKind::Reverb{.mix = 0.3f}}}, {});
  m.set_instrument_plugin_processors(3, gain_insert(plugins::PluginRackTarget::Instrument{3}, context));
  m.set_instrument_effects(3, {EffectModel{EffectKind::Delay{.delay_ms = 3.0f, .mix = 0.4f}}}, {});
  m.set_bus_routing(3, 10);
  m.set_bus_routing(4, 10);
  m.set_bus_routing(6, 11);
  m.set_instrument_channel(5, {1.0f, 0.0f, 0.5f, 0.5f, true, false});  // muted: a key only
  // A short tail: the rack sleeps, its sweep standing still, until fed again.
  m.set_instrument_effects(7, {EffectModel{EffectKind::Chorus{.rate_hz = 3.0f}}}, {});
  m.set_bus_channel(10, 0.7f, 0.2f);
  m.set_bus_effects(10, {EffectModel{EffectKind::Compressor{.threshold = 0.05f}, true, SC::Bus{11}}});
  m.set_bus_channel(11, 0.6f, -0.5f);
  m.set_bus_plugin_processors(11, gain_insert(plugins::PluginRackTarget::Bus{11}, context));
  m.set_send_effects(0, {EffectModel{EffectKind::Reverb{}}});
  m.set_send_effects(1, {EffectModel{EffectKind::Delay{.delay_ms = 4.0f}}});
  m.set_master_effects({EffectModel{EffectKind::Eq3{.low_gain = 1.5f}},
                        EffectModel{EffectKind::Compressor{}, true, SC::Instrument{1}}});
  m.set_master_volume(0.9f);
  model::AudioPlaylistClip clip;
  clip.sample_id = 3;
  clip.length_beats = 1.0f;
  clip.volume = 0.5f;
  m.sync_playlist_clips(std::vector<model::AudioPlaylistClip>{clip});
  m.set_recorder(audio::RecorderMode::Master, 0, recorded);
  m.apply_transport_sync(0, 1, 120.0f, true, 300);
}

// Voices started before the buffer's frame `at`: instruments, direct, one
// on a 44.1 kHz sample, one past the library's end.
struct Trigger {
  std::size_t at;
  model::SampleId sample;
  float pan;
  float rate;
  VoiceRoute route;
};

TEST(MixerBlocks, BlockGraphMatchesTheFrameGraphBitForBit) {
  model::PluginManagerState manager;
  manager.use_subprocess_probe = false;
  manager.descriptors = {quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"))};
  const RenderPluginContext context{manager, plugins::PluginControlRegistry::create(),
                                    plugins::PluginTransportState::create(48000),
                                    plugins::PluginLoadErrorRegistry::create()};
  const auto lib = graph_library();
  const std::vector<Trigger> triggers = {
      {0, 0, 0.0f, 1.0f, VoiceRoute::Instrument{1}},    {0, 1, 0.5f, 0.7f, VoiceRoute::Instrument{2}},
      {0, 2, -0.5f, 1.0f, VoiceRoute::Instrument{3}},   {0, 0, 0.2f, 1.3f, VoiceRoute::Instrument{5}},
      {37, 1, 0.0f, 1.0f, VoiceRoute::Direct{}},        {37, 0, -1.0f, 2.0f, VoiceRoute::Instrument{4}},
      {301, 2, 0.3f, 0.5f, VoiceRoute::Instrument{6}},  {301, 9, 0.0f, 1.0f, VoiceRoute::Instrument{1}},
      {302, 1, 0.1f, 1.1f, VoiceRoute::Instrument{2}},  {777, 0, 0.0f, 1.0f, VoiceRoute::Instrument{4}},
      {777, 1, -0.2f, 0.9f, VoiceRoute::Instrument{1}}, {2000, 2, 0.6f, 1.0f, VoiceRoute::Instrument{3}},
      {2001, 0, 0.0f, 1.0f, VoiceRoute::Instrument{7}}, {9001, 0, 0.0f, 1.0f, VoiceRoute::Instrument{7}},
  };
  constexpr std::size_t kBuffer = 700;  // longer than a block: rendered in pieces
  constexpr std::size_t kBuffers = 24;  // long enough for the racks to ring out and sleep

  const auto run = [&](bool frame_by_frame, std::vector<float>& out, std::vector<float>& recorded,
                       std::vector<float>& meters) {
    const auto record = audio::new_record_buffer();
    Mixer m(48000);
    configure(m, context, record);
    m.set_frame_by_frame(frame_by_frame);
    EXPECT_EQ(m.compensated_latency(), 126u);  // an instrument insert and a bus insert
    std::size_t next = 0;
    for (std::size_t b = 0; b < kBuffers; ++b) {
      std::vector<float> buffer(2 * kBuffer);
      m.begin_buffer(lib);
      std::size_t f = 0;
      while (f < kBuffer) {
        const std::size_t frame = b * kBuffer + f;
        while (next < triggers.size() && triggers[next].at <= frame) {
          const Trigger& t = triggers[next++];
          m.trigger(t.sample, 0.8f, t.pan, t.rate, 0.0f, t.route);
        }
        std::size_t to = kBuffer;
        if (next < triggers.size() && triggers[next].at < b * kBuffer + kBuffer) to = triggers[next].at - b * kBuffer;
        m.render_frames(lib, std::span<float>(buffer).subspan(2 * f, 2 * (to - f)));
        f = to;
      }
      meters.push_back(m.master_peak());
      meters.push_back(m.send_levels()[0]);
      meters.push_back(m.send_levels()[1]);
      m.end_buffer();
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    for (const audio::Voice& v : m.voices()) meters.push_back(v.position);
    meters.push_back(static_cast<float>(m.frames_since_sync()));
    recorded = audio::drain_buffer(*record);
  };

  std::vector<float> reference, reference_recorded, reference_meters;
  run(true, reference, reference_recorded, reference_meters);
  std::vector<float> blocks, blocks_recorded, blocks_meters;
  run(false, blocks, blocks_recorded, blocks_meters);

  ASSERT_EQ(blocks.size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(std::memcmp(&blocks[i], &reference[i], sizeof(float)), 0)
        << "frame " << i / 2 << (i % 2 ? " right: " : " left: ") << blocks[i] << " vs " << reference[i];
  }
  EXPECT_EQ(blocks_recorded, reference_recorded);
  EXPECT_EQ(blocks_meters, reference_meters);
  // The fixture exercises what it claims: sound from the clip layer and the
  // voices, and a tap of every frame.
  EXPECT_EQ(reference_recorded.size(), kBuffer * kBuffers);
  std::size_t sounding = 0;
  for (const float x : reference) sounding += x != 0.0f ? 1 : 0;
  EXPECT_GT(sounding, reference.size() / 2);
}

}  // namespace
}  // namespace quorindel::render
