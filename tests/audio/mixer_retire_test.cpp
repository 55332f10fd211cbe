// The mixer with a retire ring: what its operations replace (processors,
// sources, tunings, clip lists, prepared clips, the record buffer handle)
// stays alive until a non-real-time thread collects the ring; a full ring, or
// none, destroys it in place; and the sound is the same either way.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"
#include "commands_fixtures.hpp"
#include "mixer_fakes.hpp"

namespace quorindel::audio {
namespace {

using command_testing::Tally;
using command_testing::tracked_effects;
using model::EffectKind;
using model::EffectModel;
using SC = model::SidechainSource;

// Runs `work` on a thread of its own, standing in for the audio thread, and
// returns that thread's id.
std::thread::id on_audio_thread(const std::function<void()>& work) {
  std::thread::id id;
  std::thread audio([&] {
    id = std::this_thread::get_id();
    work();
  });
  audio.join();
  return id;
}

model::Tuning just_tuning() { return model::Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, 0}; }

// One rack of the mixer and the operations that replace its two lists.
struct RackCase {
  std::string name;
  std::function<InstrumentRack&(Mixer&)> rack;
  std::function<void(Mixer&, const model::EffectChain&)> set_chain;
  std::function<void(Mixer&, std::vector<dsp::EffectPtr>)> set_plugins;
};

std::vector<RackCase> rack_cases() {
  return {
      {"instrument", [](Mixer& m) -> InstrumentRack& { return m.instrument_rack(1); },
       [](Mixer& m, const model::EffectChain& c) { m.set_instrument_effects(1, c, model::Tuning{}); },
       [](Mixer& m, std::vector<dsp::EffectPtr> p) { m.set_instrument_plugin_processors(1, std::move(p)); }},
      {"bus", [](Mixer& m) -> InstrumentRack& { return m.bus_rack(2); },
       [](Mixer& m, const model::EffectChain& c) { m.set_bus_effects(2, c); },
       [](Mixer& m, std::vector<dsp::EffectPtr> p) { m.set_bus_plugin_processors(2, std::move(p)); }},
      {"send A", [](Mixer& m) -> InstrumentRack& { return m.send_rack(0); },
       [](Mixer& m, const model::EffectChain& c) { m.set_send_effects(0, c); },
       [](Mixer& m, std::vector<dsp::EffectPtr> p) { m.set_send_plugin_processors(0, std::move(p)); }},
      {"send B", [](Mixer& m) -> InstrumentRack& { return m.send_rack(1); },
       [](Mixer& m, const model::EffectChain& c) { m.set_send_effects(1, c); },
       [](Mixer& m, std::vector<dsp::EffectPtr> p) { m.set_send_plugin_processors(1, std::move(p)); }},
      {"master", [](Mixer& m) -> InstrumentRack& { return m.master_rack(); },
       [](Mixer& m, const model::EffectChain& c) { m.set_master_effects(c); },
       [](Mixer& m, std::vector<dsp::EffectPtr> p) { m.set_master_plugin_processors(std::move(p)); }},
  };
}

TEST(MixerRetire, ReplacedProcessorsOfEveryRackWaitForTheCollector) {
  const model::EffectChain chain{EffectModel{EffectKind{EffectKind::Gain{0.5f}}, true, {}}};
  for (const RackCase& c : rack_cases()) {
    SCOPED_TRACE(c.name);
    auto ring = std::make_shared<RetireRing>(8);
    Mixer m(48000);
    m.set_retire_ring(ring);
    auto tally = std::make_shared<Tally>();
    c.rack(m).set_builtin_processors(tracked_effects(tally, 2), {SC::None{}, SC::Master{}});
    c.set_plugins(m, tracked_effects(tally, 1));

    on_audio_thread([&] {
      c.set_chain(m, chain);                     // replaces the two built-ins
      c.set_plugins(m, tracked_effects(tally, 3));  // replaces the one plug-in
    });
    EXPECT_EQ(c.rack(m).builtin_count(), 1u);
    EXPECT_EQ(c.rack(m).sidechain_sources().size(), 1u);
    EXPECT_EQ(c.rack(m).plugin_count(), 3u);
    EXPECT_EQ(tally->destroyed, 0);  // nothing died on the audio thread

    EXPECT_EQ(ring->collect(), 2u);  // the two old lists
    EXPECT_EQ(tally->alive, 3);
    EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  }
}

TEST(MixerRetire, ProcessorsForASendThatDoesNotExistAreRetiredUnused) {
  auto ring = std::make_shared<RetireRing>(4);
  Mixer m(48000);
  m.set_retire_ring(ring);
  auto tally = std::make_shared<Tally>();
  on_audio_thread([&] { m.set_send_plugin_processors(2, tracked_effects(tally, 2)); });
  EXPECT_EQ(m.send_rack(0).plugin_count() + m.send_rack(1).plugin_count(), 0u);
  EXPECT_EQ(tally->alive, 2);
  EXPECT_EQ(ring->collect(), 1u);
  EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

TEST(MixerRetire, SourcesTuningsClipsAndTheRecorderWaitForTheCollector) {
  const auto lib = testing::constant_library({{0.5f, 48000}});
  auto ring = std::make_shared<RetireRing>(16);
  Mixer m(48000);
  m.set_retire_ring(ring);

  auto first = std::make_shared<testing::SourceLog>();
  auto second = std::make_shared<testing::SourceLog>();
  m.set_plugin_instrument_processor(5, std::make_unique<testing::FakeSource>(first, dsp::StereoFrame{}));
  m.set_instrument_effects(5, {}, just_tuning());
  m.set_global_tuning(just_tuning());
  model::AudioPlaylistClip clip;
  clip.volume_envelope.points = {{0.0f, 0.5f}, {1.0f, 1.0f}};
  m.sync_playlist_clips({clip});
  std::vector<float> block(64);
  m.process_block(lib, block);
  ASSERT_EQ(m.prepared_clips().size(), 1u);
  auto buffer = new_record_buffer();
  const std::weak_ptr<RecordBuffer> watch = buffer;
  m.set_recorder(RecorderMode::Master, 0, std::move(buffer));

  on_audio_thread([&] {
    m.set_plugin_instrument_processor(5, std::make_unique<testing::FakeSource>(second, dsp::StereoFrame{}));
    m.set_plugin_instrument_processor(5, nullptr);
    m.set_instrument_effects(5, {}, model::Tuning{});  // the old custom tuning: retired
    m.set_global_tuning(model::Tuning{});              // likewise
    m.set_global_tuning(model::Tuning{model::Tuning::EqualDivisions{19, 0}});  // no heap data: no slot
    m.sync_playlist_clips({clip, clip});               // the old clip list and its prepared form
    m.process_block(lib, block);                       // prepared into the new list's room
    m.set_recorder(RecorderMode::Off, 0, nullptr);     // the last handle on the buffer
  });
  EXPECT_FALSE(m.has_plugin_source(5));
  EXPECT_EQ(m.prepared_clips().size(), 2u);
  EXPECT_EQ(m.global_tuning(), (model::Tuning{model::Tuning::EqualDivisions{19, 0}}));
  EXPECT_FALSE(first->destroyed);
  EXPECT_FALSE(second->destroyed);
  EXPECT_FALSE(watch.expired());

  // Two sources, two tunings, a clip list (with its prepared form), a buffer
  // handle.
  EXPECT_EQ(ring->collect(), 6u);
  EXPECT_TRUE(first->destroyed);
  EXPECT_TRUE(second->destroyed);
  EXPECT_TRUE(watch.expired());
}

TEST(MixerRetire, AFullRingOrNoRingDestroysInPlace) {
  auto tally = std::make_shared<Tally>();
  auto ring = std::make_shared<RetireRing>(1);
  ASSERT_TRUE(ring->retire(std::string(100, 'x')));  // the ring is now full
  Mixer full(48000);
  full.set_retire_ring(ring);
  Mixer none(48000);
  for (Mixer* m : {&full, &none}) {
    m->set_master_plugin_processors(tracked_effects(tally, 1));
    const std::thread::id audio = on_audio_thread([&] { m->set_master_plugin_processors({}); });
    EXPECT_EQ(tally->alive, 0);
    ASSERT_FALSE(tally->destroyed_on.empty());
    EXPECT_EQ(tally->destroyed_on.back(), audio);  // the last resort, on the caller's thread
  }
  EXPECT_EQ(ring->collect(), 1u);  // only what was there before

  // Detaching the ring brings back destruction in place.
  Mixer detached(48000);
  detached.set_retire_ring(ring);
  detached.set_retire_ring(nullptr);
  detached.set_master_plugin_processors(tracked_effects(tally, 1));
  detached.set_master_plugin_processors({});
  EXPECT_EQ(tally->alive, 0);
  EXPECT_EQ(ring->collect(), 0u);
}

TEST(MixerRetire, TheSoundIsTheSameWithOrWithoutARing) {
  // The same full mix and the same replacements between blocks, once with a
  // ring and once without: the output is bit for bit the same.
  const auto lib = testing::scenario_library();
  auto render = [&](bool with_ring) {
    auto ring = std::make_shared<RetireRing>(64);
    Mixer m(48000);
    if (with_ring) m.set_retire_ring(ring);
    testing::configure_full_mix(m);
    model::AudioPlaylistClip clip;
    clip.sample_id = 2;
    clip.repeat = true;
    clip.length_beats = 0.5f;
    m.sync_playlist_clips({clip});
    m.apply_transport_sync(0, 1, 120.0f, true);
    std::vector<float> out;
    std::vector<float> block(512);
    std::uint64_t counter = 0;
    for (int b = 0; b < 12; ++b) {
      testing::keep_voices_playing(m, counter);
      if (b == 3) m.set_master_plugin_processors(testing::one_effect(nullptr, 0.5f));
      if (b == 5) m.set_instrument_effects(3, {EffectModel{EffectKind{EffectKind::Delay{.delay_ms = 20.0f}}}},
                                           just_tuning());
      if (b == 6) m.set_global_tuning(just_tuning());
      if (b == 7) {
        m.set_send_effects(0, {EffectModel{EffectKind{EffectKind::Gain{0.25f}}}});
        m.sync_playlist_clips({clip, clip});
      }
      if (b == 9) m.set_master_plugin_processors(testing::one_effect(nullptr, 2.0f));
      m.process_block(lib, block);
      out.insert(out.end(), block.begin(), block.end());
      ring->collect();
    }
    return out;
  };
  const std::vector<float> with_ring = render(true);
  const std::vector<float> without = render(false);
  ASSERT_EQ(with_ring.size(), without.size());
  EXPECT_EQ(0, std::memcmp(with_ring.data(), without.data(), with_ring.size() * sizeof(float)));
}

}  // namespace
}  // namespace quorindel::audio
