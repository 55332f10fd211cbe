// The mixer's meters, recorder tap, transport clock, plug-in transport push,
// all-notes-off and the live clip layer.

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/chain_commands.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/mixer.hpp"
#include "audio/retire_ring.hpp"
#include "mixer_fakes.hpp"

namespace quorindel::audio {
namespace {

using namespace quorindel::audio::testing;
using Inst = VoiceRoute::Instrument;
using Direct = VoiceRoute::Direct;

// Holds a mutex-guarded object's lock on another thread until released, so
// the mixer's try-lock finds it busy.
template <class Guarded>
class LockHolder {
 public:
  explicit LockHolder(Guarded& g) {
    thread_ = std::thread([this, &g] {
      auto locked = g.lock();
      std::unique_lock<std::mutex> l(m_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(l, [this] { return release_; });
    });
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return held_; });
  }
  ~LockHolder() {
    {
      std::lock_guard<std::mutex> l(m_);
      release_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  bool release_ = false;
  std::thread thread_;
};

TEST(MixerMeters, BlockLevelsArePublishedWhenTheLockIsFree) {
  const auto lib = constant_library({{0.5f, 2}, {0.25f, 1000}});
  Mixer m(48000);
  auto meters = new_shared_meters();
  m.set_meters(meters);
  m.set_instrument_channel(1, {0.5f, 0.0f, 0.5f, 0.0f, false, false});
  m.set_bus_routing(2, 3);
  m.set_bus_channel(3, 2.0f, -1.0f);
  m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});  // 2 frames of 0.5
  m.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});  // bus: 0.25 x 2 = 0.5 full left
  m.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  render(m, lib, 4);
  {
    auto s = meters->lock();
    EXPECT_EQ(s->instrument_levels.size(), 2u);
    EXPECT_EQ(*s->instrument_levels.find(1), 0.25f);
    EXPECT_EQ(*s->instrument_levels.find(2), 0.25f);
    EXPECT_EQ(*s->bus_levels.find(3), 0.5f);
    EXPECT_EQ(s->send_levels[0], 0.25f);
    EXPECT_EQ(s->send_levels[1], 0.0f);
    EXPECT_EQ(s->master_peak, 1.0f);  // 0.125 + 0.5 + 0.25 + 0.25 send, left; clamped
    EXPECT_EQ(s->active_voices, 2u);
  }

  // Levels start again with every block: instrument 1 has gone quiet.
  render(m, lib, 4);
  EXPECT_FALSE(meters->lock()->instrument_levels.contains(1));

  // With the panel holding the lock, the block's values are dropped.
  m.all_notes_off();
  {
    LockHolder hold(*meters);
    render(m, lib, 4);
  }
  EXPECT_EQ(meters->lock()->active_voices, 2u);
  render(m, lib, 4);
  EXPECT_EQ(meters->lock()->active_voices, 0u);
  EXPECT_TRUE(meters->lock()->instrument_levels.empty());
  EXPECT_EQ(meters->lock()->master_peak, 0.0f);
}

// Holds the plug-in control registry's VST3 lock on another thread (parked
// inside its walk over the controls, so one must be registered) until
// released.
class RegistryHolder {
 public:
  explicit RegistryHolder(plugins::PluginControlRegistry& reg) {
    thread_ = std::thread([this, &reg] {
      bool parked = false;
      reg.for_each_vst3_control([&](const plugins::PluginSlotKey&, plugins::Vst3RealtimeControl&) {
        if (parked) return;
        parked = true;
        std::unique_lock<std::mutex> l(m_);
        held_ = true;
        cv_.notify_all();
        cv_.wait(l, [this] { return release_; });
      });
    });
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return held_; });
  }
  ~RegistryHolder() {
    {
      std::lock_guard<std::mutex> l(m_);
      release_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  RegistryHolder(const RegistryHolder&) = delete;
  RegistryHolder& operator=(const RegistryHolder&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false;
  bool release_ = false;
  std::thread thread_;
};

TEST(MixerRecorder, ArmingWhileTheUiHoldsTheBufferDoesNotWait) {
  // The arming clear happens at the first tap that gets the lock: nothing
  // recorded before arming survives, and nothing is appended before it.
  const auto lib = constant_library({{0.5f, 100}});
  auto buf = new_record_buffer();
  buf->lock()->assign({9.0f, 9.0f});
  Mixer m(48000);
  m.trigger(0, 1.0f, -1.0f, 1.0f, 0.0f, Direct{});
  {
    LockHolder hold(*buf);
    m.set_recorder(RecorderMode::Master, 0, buf);  // returns at once
    render(m, lib, 2);                             // the buffer is still busy: lost
  }
  render(m, lib, 3);
  EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

TEST(MixerRecorder, TapsAppendClampedMonoFromTheChosenPoint) {
  const auto lib = constant_library({{0.5f, 3}, {3.0f, 3}});
  auto buf = new_record_buffer();
  buf->lock()->assign({9.0f, 9.0f});

  Mixer master(48000);
  master.set_recorder(RecorderMode::Master, 0, buf);
  EXPECT_TRUE(buf->lock()->empty());  // arming empties the buffer
  master.trigger(0, 1.0f, -1.0f, 1.0f, 0.0f, Direct{});
  render(master, lib, 4);
  EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.0f}));

  // Instrument tap: the rack output before the fader, clamped, every output
  // frame: the frames after its notes end are silence, so a take lasts as
  // long as the time it covered.
  Mixer inst(48000);
  inst.set_instrument_channel(1, {0.0f, 0.0f, 0.0f, 0.0f, false, false});
  inst.set_recorder(RecorderMode::Instrument, 1, buf);
  render(inst, lib, 2);  // nothing playing yet
  inst.trigger(1, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  inst.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});
  render(inst, lib, 5);
  EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}));

  // A muted channel, or one a solo elsewhere leaves out, records silence.
  const std::pair<InstChannel, InstChannel> silenced[] = {
      {InstChannel{.muted = true}, InstChannel{}},
      {InstChannel{}, InstChannel{.solo = true}},
  };
  for (const auto& [target, other] : silenced) {
    Mixer quiet(48000);
    quiet.set_instrument_channel(1, target);
    quiet.set_instrument_channel(2, other);
    quiet.set_recorder(RecorderMode::Instrument, 1, buf);
    quiet.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
    quiet.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{2});
    render(quiet, lib, 3);
    EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  }

  // Send B tap: the return, every frame.
  Mixer send(48000);
  send.set_instrument_channel(1, {1.0f, 0.0f, 0.0f, 0.5f, false, false});
  send.set_recorder(RecorderMode::Send, 1, buf);
  send.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{1});
  render(send, lib, 4);
  EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.0f}));

  // A busy buffer loses the value; Off records nothing.
  {
    LockHolder hold(*buf);
    render(send, lib, 2);
  }
  EXPECT_TRUE(drain_buffer(*buf).empty());
  send.set_recorder(RecorderMode::Off, 0, nullptr);
  render(send, lib, 2);
  EXPECT_TRUE(drain_buffer(*buf).empty());
  EXPECT_EQ(send.recorder_mode(), RecorderMode::Off);
}

TEST(MixerTransport, SyncRebasesUnlessPlaybackContinues) {
  const std::vector<model::Sample> lib;
  Mixer m(48000);
  m.apply_transport_sync(0, 0, 0.5f, false);
  EXPECT_EQ(m.tempo(), 1.0f);
  m.apply_transport_sync(1000, 1, 100.0f, true);  // starting playback always re-bases
  EXPECT_EQ(m.transport_base_position(), 1000u);
  EXPECT_EQ(m.transport_generation(), 1u);
  render(m, lib, 100);
  EXPECT_EQ(m.frames_since_sync(), 100u);
  EXPECT_EQ(m.block_start_position(), 1000u);

  m.apply_transport_sync(1100 + 4000, 1, 100.0f, true);  // within 4096: nothing changes
  EXPECT_EQ(m.tempo(), 100.0f);
  EXPECT_EQ(m.transport_base_position(), 1000u);
  EXPECT_EQ(m.frames_since_sync(), 100u);
  m.apply_transport_sync(100, 1, 100.0f, true);  // behind by 1000: unchanged too
  EXPECT_EQ(m.transport_base_position(), 1000u);

  m.apply_transport_sync(1100 + 4097, 1, 100.0f, true);  // too far: re-based
  EXPECT_EQ(m.transport_base_position(), 5197u);
  EXPECT_EQ(m.frames_since_sync(), 0u);
  EXPECT_EQ(m.block_start_position(), 5197u);

  m.apply_transport_sync(5197, 2, 100.0f, true);  // new generation: re-based
  EXPECT_EQ(m.transport_generation(), 2u);
  render(m, lib, 10);
  // A tempo change while playing on: the count keeps its beat, 5207 frames at
  // 100 BPM being 10414 at 50, and the scheduler's position near it is taken
  // as agreeing.
  m.apply_transport_sync(10414 - 3000, 2, 50.0f, true);
  EXPECT_EQ(m.transport_base_position(), 10414u);
  EXPECT_EQ(m.frames_since_sync(), 0u);
  m.apply_transport_sync(5207, 2, 100.0f, true);
  EXPECT_EQ(m.transport_base_position(), 5207u);
  m.apply_transport_sync(5207, 2, 100.0f, false);  // stopping re-bases
  EXPECT_FALSE(m.is_playing());
  EXPECT_EQ(m.frames_since_sync(), 0u);
  render(m, lib, 10);
  m.apply_transport_sync(5207, 2, std::numeric_limits<float>::quiet_NaN(), false);  // stopped: always
  EXPECT_EQ(m.frames_since_sync(), 0u);
  EXPECT_EQ(m.tempo(), 1.0f);
  m.apply_transport_sync(5207, 2, 120.0f, true);  // start at the mixer's own count: still re-based
  render(m, lib, 3);
  m.apply_transport_sync(5210, 2, 120.0f, true);
  EXPECT_EQ(m.frames_since_sync(), 3u);
}

TEST(MixerTransport, PluginTransportChangesReachEveryVst3ControlOnce) {
  const std::vector<model::Sample> lib;
  Mixer m(48000);
  auto transport = plugins::PluginTransportState::create(48000);
  auto reg = plugins::PluginControlRegistry::create();
  auto a = std::make_shared<LoggingControl>();
  auto b = std::make_shared<LoggingControl>();
  reg->register_vst3({plugins::PluginRackTarget::Master{}, 0}, a);
  reg->register_vst3({plugins::PluginRackTarget::InstrumentSource{2}, 0}, b);

  m.set_transport_sync(transport, nullptr);  // both handles needed
  render(m, lib, 1);
  m.set_transport_sync(transport, reg);
  render(m, lib, 1);
  render(m, lib, 1);
  EXPECT_EQ(a->log, (std::vector<std::string>{"tempo 120.000000"}));
  EXPECT_EQ(b->log, a->log);
  transport->publish(140.0f, 0, true, 4);
  m.next_sample(lib);
  EXPECT_EQ(a->log, (std::vector<std::string>{"tempo 120.000000", "tempo 140.000000", "playing"}));

  // All notes off: voices stop, each control gets CC 123 on channels 0..15,
  // each source its all_notes_off.
  const auto samples = constant_library({{0.1f, 1000}});
  auto src = std::make_shared<SourceLog>();
  m.set_plugin_instrument_processor(3, std::make_unique<FakeSource>(src, StereoFrame{}));
  for (int i = 0; i < 10; ++i) m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Direct{});
  a->log.clear();
  m.all_notes_off();
  EXPECT_EQ(m.active_voice_count(), 0u);
  ASSERT_EQ(a->log.size(), 16u);
  for (int ch = 0; ch < 16; ++ch) EXPECT_EQ(a->log[ch], "midi " + std::to_string(176 + ch) + " 123 0");
  EXPECT_EQ(src->all_notes_off, 1);
}

TEST(MixerTransport, ABusyRegistryDelaysPluginPushesToTheNextBlock) {
  // The UI holds the registry's lock: the audio thread neither waits nor
  // loses the tempo change or the All Notes Off; both go out at the first
  // block that finds the lock free.
  const std::vector<model::Sample> lib;
  Mixer m(48000);
  auto transport = plugins::PluginTransportState::create(48000);
  auto reg = plugins::PluginControlRegistry::create();
  auto a = std::make_shared<LoggingControl>();
  reg->register_vst3({plugins::PluginRackTarget::Master{}, 0}, a);
  m.set_transport_sync(transport, reg);
  {
    RegistryHolder hold(*reg);
    render(m, lib, 1);
    m.all_notes_off();
    render(m, lib, 1);
    EXPECT_TRUE(a->log.empty());
  }
  render(m, lib, 1);
  ASSERT_EQ(a->log.size(), 17u);
  EXPECT_EQ(a->log.front(), "midi 176 123 0");  // the retried All Notes Off first
  EXPECT_EQ(a->log.back(), "tempo 120.000000");
  render(m, lib, 1);
  EXPECT_EQ(a->log.size(), 17u);  // each only once
}

TEST(MixerRoom, RoomSentAheadKeepsEveryEntryAndLetsTheMetersGrow) {
  auto ring = std::make_shared<RetireRing>(8);
  Mixer m(48000);
  m.set_retire_ring(ring);
  auto meters = new_shared_meters();
  m.set_meters(meters);
  m.set_instrument_channel(1, {.volume = 0.5f, .pan = 0.25f});
  m.set_instrument_effects(1, {model::EffectModel{model::EffectKind::Gain{0.5f}}}, {});
  m.set_bus_routing(1, 9);
  m.set_bus_channel(9, 1.0f, 0.0f);
  auto log = std::make_shared<SourceLog>();
  m.set_plugin_instrument_processor(2, std::make_unique<FakeSource>(log, StereoFrame{0.1f, 0.1f}));

  // The sender plans room for 100 instruments; the mixer moves its entries over.
  MixerRoomPlanner planner;
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 0; id < 100; ++id) ids.push_back(id);
  const std::uint64_t buses[] = {9};
  std::optional<AudioCommand> room = planner.room_for(ids, buses);
  ASSERT_TRUE(room.has_value());
  EXPECT_FALSE(planner.room_for(ids, buses).has_value());  // already planned
  apply_audio_command(m, std::move(*room), {});
  EXPECT_GE(m.instrument_room(), 200u);
  EXPECT_EQ(ring->collect(), 1u);  // the old tables
  EXPECT_EQ(m.instrument_channel(1), (InstChannel{.volume = 0.5f, .pan = 0.25f}));
  EXPECT_EQ(m.instrument_rack(1).builtin_count(), 1u);
  EXPECT_EQ(m.bus_route(1), 9u);
  EXPECT_TRUE(m.has_plugin_source(2));

  // 64 voices on 64 new instruments and the source: 65 meter entries, more
  // than the snapshot was made with, published without growing on this thread.
  const auto lib = constant_library({{0.5f, 100}});
  for (std::uint64_t id = 10; id < 74; ++id) m.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{id});
  render(m, lib, 4);
  EXPECT_EQ(meters->lock()->instrument_levels.size(), 65u);
  EXPECT_EQ(m.unplanned_growth_count(), 0u);
  EXPECT_EQ(ring->collect(), 1u);  // the snapshot's old, smaller map

  // Without room the tables grow in place as a last resort, and the meters
  // publish what fits; both are counted.
  Mixer unplanned(48000);
  unplanned.set_meters(new_shared_meters());
  for (std::uint64_t id = 0; id <= kMixerInstrumentRoom; ++id) unplanned.set_instrument_channel(id, {});
  EXPECT_EQ(unplanned.unplanned_growth_count(), 1u);
  for (std::uint64_t id = 0; id < 64; ++id) unplanned.trigger(0, 1.0f, 0.0f, 1.0f, 0.0f, Inst{id});
  unplanned.set_plugin_instrument_processor(64, std::make_unique<FakeSource>(log, StereoFrame{0.1f, 0.1f}));
  render(unplanned, lib, 1);
  EXPECT_EQ(unplanned.meters()->lock()->instrument_levels.size(), kMeterInstrumentRoom);
  EXPECT_EQ(unplanned.unplanned_growth_count(), 2u);
}

TEST(MixerClips, LiveLayerFollowsTheClockWhilePlaying) {
  std::vector<float> ramp(48000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 48000.0f;
  std::vector<model::Sample> lib{model::Sample::from_mono("ramp", ramp, 48000)};
  model::AudioPlaylistClip clip;
  clip.sample_id = 0;
  clip.start_beat = 1.0f;

  Mixer m(48000);
  m.sync_playlist_clips({clip});
  EXPECT_TRUE(m.clips_dirty());
  m.apply_transport_sync(24000 + 12000, 1, 120.0f, false);  // beat 1.5, stopped
  EXPECT_EQ(render_one(m, lib), (StereoFrame{}));          // stopped: no layer
  EXPECT_FALSE(m.clips_dirty());
  ASSERT_EQ(m.prepared_clips().size(), 1u);
  EXPECT_EQ(m.prepared_clips()[0].samples_per_beat, 24000.0);

  m.apply_transport_sync(24000 + 12000, 1, 120.0f, true);
  const auto out = render(m, lib, 2);
  EXPECT_EQ(out[0], (StereoFrame{ramp[12000], ramp[12000]}));
  EXPECT_EQ(out[1].left, ramp[12001]);

  // Mute and solo do not touch the layer; the master volume does.
  m.set_instrument_channel(5, {1.0f, 0.0f, 0.0f, 0.0f, false, true});
  m.set_master_volume(0.5f);
  m.apply_transport_sync(24000 + 12000, 2, 120.0f, true);
  EXPECT_EQ(render_one(m, lib).left, ramp[12000] * 0.5f);
  m.set_master_volume(1.0f);

  // A tempo change without a new clip list re-times the prepared clip: at 60
  // BPM half a beat into the clip is 24000 source samples in, and the clip
  // still steps one source sample per frame (its recorded pitch).
  m.apply_transport_sync(72000, 3, 60.0f, true);  // beat 1.5 at 60 BPM
  const auto slow = render(m, lib, 2);
  EXPECT_EQ(m.prepared_clips()[0].samples_per_beat, 48000.0);
  EXPECT_EQ(slow[0].left, ramp[24000]);
  EXPECT_EQ(slow[1].left, ramp[24001]);

  // A re-base with a lead-in renders that many frames before the clock
  // moves: the layer is silent during them, then starts at the position.
  m.apply_transport_sync(72000, 4, 60.0f, true, 3);
  const auto led = render(m, lib, 5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(led[static_cast<std::size_t>(i)], (StereoFrame{})) << i;
  EXPECT_EQ(led[3].left, ramp[24000]);
  EXPECT_EQ(led[4].left, ramp[24001]);
  EXPECT_EQ(m.frames_since_sync(), 2u);
}

TEST(MixerControl, SettersStoreWhatTheyAreGiven) {
  Mixer m(44100);
  EXPECT_EQ(m.sample_rate(), 44100u);
  EXPECT_EQ(m.master_volume(), 1.0f);
  EXPECT_EQ(m.tempo(), 120.0f);
  EXPECT_FALSE(m.is_playing());
  EXPECT_EQ(m.global_tuning(), model::Tuning{});
  EXPECT_EQ(m.active_voice_count(), 0u);
  EXPECT_EQ(m.voices()[17].rate, 1.0f);
  EXPECT_FALSE(m.instrument_channel(1).has_value());

  m.set_instrument_channel(1, {2.5f, -3.0f, 7.0f, -1.0f, true, true});  // no clamping
  EXPECT_EQ(*m.instrument_channel(1), (InstChannel{2.5f, -3.0f, 7.0f, -1.0f, true, true}));
  m.set_bus_channel(4, 3.0f, 9.0f);
  EXPECT_EQ(*m.bus_channel(4), (BusChannel{3.0f, 9.0f}));
  m.set_bus_routing(1, 4);
  EXPECT_EQ(m.bus_route(1), std::optional<std::uint64_t>(4));
  m.set_bus_routing(1, std::nullopt);
  EXPECT_EQ(m.bus_route(1), std::nullopt);
  m.set_global_tuning(model::Tuning{model::Tuning::EqualDivisions{31, 0}});
  EXPECT_EQ(m.global_tuning(), model::Tuning(model::Tuning::EqualDivisions{31, 0}));
}

}  // namespace
}  // namespace quorindel::audio
