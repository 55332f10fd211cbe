// Proves that the mixer renders without heap allocation in steady state:
// global operator new is replaced by a counting one (this file is its own
// executable). A full mix - 16 instruments with EQ3, compressor and reverb,
// two buses, both sends with reverb and delay, a master EQ3 and compressor,
// 64 voices kept playing, a plug-in source with notes, a side-chained
// ducker, meters, the plug-in transport with VST3 controls, a playing clip
// layer and an armed recorder with reserved room - renders 1000 blocks while
// the counter must stay at zero. A retire ring is attached as in the live
// engine, and every 100 blocks the master's plug-in processors and the global
// tuning are replaced by ready-made ones: handing the old ones to the ring
// allocates nothing either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"
#include "dsp/effect.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::audio {
namespace {

using namespace quorindel::audio::testing;

// A plug-in source that plays a quiet tone while a note is held.
class ToneSource final : public plugins::PluginInstrumentSource {
 public:
  dsp::StereoFrame next_sample() override {
    phase_ += 0.05f;
    if (phase_ > 6.2831853f) phase_ -= 6.2831853f;
    const float v = held_ > 0 ? 0.1f * std::sin(phase_) : 0.0f;
    return {v, v};
  }
  void trigger_note(const plugins::PluginInstrumentMidiBundle&) override { ++held_; }
  void release_note(const plugins::PluginInstrumentMidiBundle&) override { held_ = held_ > 0 ? held_ - 1 : 0; }
  void set_bypass(bool) override {}
  void all_notes_off() override { held_ = 0; }

 private:
  float phase_ = 0.0f;
  int held_ = 0;
};

// A plug-in stand-in that passes the frame through.
class PassEffect final : public dsp::Effect {
 public:
  std::string_view name() const noexcept override { return "Pass"; }
  dsp::StereoFrame process(dsp::StereoFrame in, std::optional<dsp::StereoFrame>) override { return in; }
};

// Counts pushes without allocating.
class CountingControl final : public plugins::Vst3RealtimeControl {
 public:
  long pushes = 0;
  bool push_parameter(std::uint32_t, double) override { return ++pushes, true; }
  bool push_midi(const plugins::ShortMidiMessage&) override { return ++pushes, true; }
  bool push_tempo(double) override { return ++pushes, true; }
  bool push_playing(bool) override { return ++pushes, true; }
};

TEST(MixerAllocation, ThousandBlocksOfAFullMixAllocateNothing) {
  constexpr std::size_t kBlockFrames = 256;
  constexpr int kBlocks = 1000;
  const std::vector<model::Sample> library = scenario_library();

  Mixer mixer(48000);
  auto retire = std::make_shared<RetireRing>();
  mixer.set_retire_ring(retire);
  configure_full_mix(mixer);
  mixer.set_plugin_instrument_processor(20, std::make_unique<ToneSource>());
  mixer.set_instrument_effects(
      20, {model::EffectModel{model::EffectKind::SidechainDucker{}, true, model::SidechainSource::Master{}}}, {});
  auto meters = new_shared_meters();
  mixer.set_meters(meters);
  auto transport = plugins::PluginTransportState::create(48000);
  auto registry = plugins::PluginControlRegistry::create();
  auto control = std::make_shared<CountingControl>();
  registry->register_vst3({plugins::PluginRackTarget::Master{}, 0}, control);
  mixer.set_transport_sync(transport, registry);
  model::AudioPlaylistClip clip;
  clip.sample_id = 1;
  clip.repeat = true;
  clip.length_beats = 1.0f;
  clip.fade_in_beats = 0.1f;
  clip.volume_envelope.points = {{0.0f, 0.5f}, {1.0f, 1.0f}};
  mixer.sync_playlist_clips({clip});
  mixer.apply_transport_sync(0, 1, 120.0f, true);
  auto record = new_record_buffer();
  mixer.set_recorder(RecorderMode::Master, 0, record);
  record->lock()->reserve(kBlockFrames * (kBlocks + 10));

  plugins::PluginInstrumentMidiBundle note;
  note.velocity = 100;
  const plugins::PluginInstrumentMidiBundle off = plugins::PluginInstrumentMidiBundle::note_off(note);

  // The replacements, made before counting starts (as a producer would).
  constexpr int kSwaps = kBlocks / 100;
  std::vector<std::vector<dsp::EffectPtr>> processors(kSwaps);
  std::vector<model::Tuning> tunings;
  for (auto& list : processors) {
    list.push_back(std::make_unique<PassEffect>());
    list.push_back(std::make_unique<PassEffect>());
  }
  for (int i = 0; i < kSwaps; ++i) {
    tunings.push_back(model::Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, i});
  }
  mixer.set_global_tuning(tunings.back());

  std::vector<float> buffer(kBlockFrames * 2);
  std::uint64_t counter = 0;
  // Warm-up block: prepares the clip list.
  keep_voices_playing(mixer, counter);
  mixer.process_block(library, buffer);

  long allocations = 0;
  {
    AllocationCounter count;
    for (int block = 0; block < kBlocks; ++block) {
      keep_voices_playing(mixer, counter);
      if (block % 10 == 0) mixer.trigger_plugin_instrument_note(20, note);
      if (block % 10 == 5) mixer.release_plugin_instrument_note(20, off);
      if (block == 500) transport->publish(133.0f, 0, false, 3);
      if (block % 100 == 0) mixer.apply_transport_sync(static_cast<std::uint64_t>(block) * 256, 1, 120.0f, true);
      if (block % 100 == 50) {
        mixer.set_master_plugin_processors(std::move(processors[block / 100]));
        mixer.set_global_tuning(std::move(tunings[block / 100]));
      }
      mixer.process_block(library, buffer);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  // Each swap but the first retired a processor list, and each one a tuning.
  EXPECT_EQ(retire->collect(), std::size_t{2 * kSwaps - 1});
  EXPECT_EQ(mixer.master_rack().plugin_count(), 2u);
  EXPECT_GE(mixer.active_voice_count(), kVoiceCount - 4);
  EXPECT_EQ(control->pushes, 2);  // the tempo at the start and after the change
  EXPECT_EQ(record->lock()->size(), kBlockFrames * (kBlocks + 1));
  EXPECT_GE(meters->lock()->instrument_levels.size(), 16u);
  EXPECT_GT(meters->lock()->master_peak, 0.0f);
  bool finite = true;
  for (float s : buffer) finite = finite && std::isfinite(s);
  EXPECT_TRUE(finite);
}

}  // namespace
}  // namespace quorindel::audio
