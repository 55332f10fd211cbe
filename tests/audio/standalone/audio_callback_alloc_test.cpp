// Proves that the device callback allocates nothing in steady state: global
// operator new is replaced by a counting one (this file is its own
// executable). A mix of sample voices on 16 instruments renders 1000 device
// buffers of a stereo stream through audio_callback, and 200 each of a mono
// and a four-channel stream - commands arriving through the queue before
// each (voice starts, channel changes, transport syncs converted to the
// mixer's rate), the library lock tried, the CPU load written to the meters -
// while the counter must stay at zero. Timed commands go the same way: notes
// and plug-in notes with their due frames, automation values on their steps,
// waiting in the callback until their frames, through restarts (a new play
// generation) and tempo changes while playing (the waiting events retimed).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::audio {
namespace {

using namespace quorindel::audio::testing;

TEST(AudioCallbackAllocation, ThousandBuffersThroughTheCommandPathAllocateNothing) {
  constexpr std::uint32_t kFrames = 64;
  for (const auto& [channels, buffers] : {std::pair{2u, 1000}, std::pair{1u, 200}, std::pair{4u, 200}}) {
    SCOPED_TRACE(channels);
    SampleLibrary lib;  // short hits, so that a handful of voices sound at once
    for (int i = 0; i < 4; ++i) lib.add(model::Sample::from_mono("hit", std::vector<float>(2048, 0.1f), 48000));
    auto library = std::make_shared<SharedSampleLibrary>(std::move(lib));
    auto [producer, consumer] = AudioCommandQueue::create();

    Mixer mixer(44100);
    mixer.set_retire_ring(std::make_shared<RetireRing>());
    mixer.set_meters(new_shared_meters());
    mixer.set_master_effects({model::EffectModel{model::EffectKind::Eq3{}}});
    AudioCallbackState state(AudioState{std::move(mixer), std::move(consumer), nullptr}, library, 44100, channels,
                             kFrames);
    std::vector<float> buffer(std::size_t{kFrames} * channels);
    audio_callback(state, buffer, kFrames);  // warm-up

    long allocations = 0;
    std::uint64_t n = 0;
    {
      AllocationCounter count;
      for (int b = 0; b < buffers; ++b) {
        // What the scheduler would send before this buffer.
        for (int v = 0; v < 2; ++v, ++n) {
          producer.try_push(AudioCommand::Trigger{.sample = n % 4,
                                                  .gain = 0.3f,
                                                  .pan = 0.2f,
                                                  .rate = 1.0f,
                                                  .start = 0.0f,
                                                  .route = VoiceRoute::Instrument{n % kScenarioInstruments}});
        }
        producer.try_push(AudioCommand::SetInstrumentChannel{.instrument = n % kScenarioInstruments, .volume = 0.6f});
        if (b % 50 == 0) {
          producer.try_push(AudioCommand::TransportSync{
              .position = static_cast<std::uint64_t>(b) * kFrames, .play_generation = 1, .tempo = 120.0f, .playing = true});
        }
        audio_callback(state, buffer, kFrames);
      }
      allocations = count.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(state.skipped_buffers(), 0u);
    EXPECT_GT(state.state().mixer.active_voice_count(), 0u);
    EXPECT_GT(state.state().mixer.meters()->lock()->cpu_load, 0.0f);
  }
}

// A plug-in instrument that plays nothing and allocates nothing.
class QuietSource final : public plugins::PluginInstrumentSource {
 public:
  dsp::StereoFrame next_sample() override { return {}; }
  void trigger_note(const plugins::PluginInstrumentMidiBundle&) override {}
  void release_note(const plugins::PluginInstrumentMidiBundle&) override {}
  void set_bypass(bool) override {}
  void all_notes_off() override {}
};

TEST(AudioCallbackAllocation, TimedNotesAutomationRestartsAndTempoChangesAllocateNothing) {
  constexpr std::uint32_t kFrames = 256;
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("hit", std::vector<float>(2048, 0.1f), 48000));
  auto library = std::make_shared<SharedSampleLibrary>(std::move(lib));
  auto [producer, consumer] = AudioCommandQueue::create();
  Mixer mixer(48000);
  mixer.set_retire_ring(std::make_shared<RetireRing>());
  AudioCallbackState state(AudioState{std::move(mixer), std::move(consumer), nullptr}, library, 48000, 2, kFrames);
  ASSERT_TRUE(producer.try_push(
      AudioCommand::SetPluginInstrumentProcessor{.instrument = 7, .source = std::make_unique<QuietSource>()}));
  ASSERT_TRUE(producer.try_push(AudioCommand::SetInstrumentChannel{.instrument = 1, .volume = 0.8f}));
  std::vector<float> buffer(std::size_t{kFrames} * 2);
  std::uint64_t generation = 1;
  float tempo = 120.0f;
  const auto sync = [&](std::uint64_t position) {
    return producer.try_push(AudioCommand::TransportSync{
        .position = position, .play_generation = generation, .tempo = tempo, .playing = true});
  };
  ASSERT_TRUE(sync(0));
  audio_callback(state, buffer, kFrames);  // warm-up: the source installed, the clock running

  long allocations = 0;
  std::uint64_t position = kFrames;
  {
    AllocationCounter count;
    for (int b = 0; b < 600; ++b, position += kFrames) {
      // What the scheduler sends a buffer and more ahead: a voice, a plug-in
      // note and its end, and automation steps.
      const std::uint64_t ahead = position + 3 * kFrames;
      producer.try_push(AudioCommand::Trigger{
          .sample = 0, .gain = 0.3f, .pan = 0.0f, .rate = 1.0f, .route = VoiceRoute::Instrument{1}, .due = ahead});
      producer.try_push(AudioCommand::PluginNoteOn{.instrument = 7, .note = {}, .due = ahead + 10});
      producer.try_push(AudioCommand::PluginNoteOff{.instrument = 7, .key = 60, .due = ahead + 200});
      producer.try_push(AudioCommand::SetInstrumentVolume{.instrument = 1, .volume = 0.5f, .due = ahead});
      producer.try_push(AudioCommand::SetMasterVolume{.volume = 0.9f, .due = ahead + 128});
      if (b % 100 == 50) {
        ++generation;  // a seek: the waiting events of the old run end or go
        sync(position);
      } else if (b % 100 == 75) {
        const float from = tempo;
        tempo = tempo == 120.0f ? 121.0f : 120.0f;  // a tempo change while playing on: same beat
        position = retime_frame(position, *retime_ratio(from, tempo));
        sync(position);
      }
      audio_callback(state, buffer, kFrames);
    }
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(state.timed_events().size(), 0u);
  EXPECT_EQ(state.timed_events().overflow_count(), 0u);
  EXPECT_EQ(state.late_events(), 0u);
}

}  // namespace
}  // namespace quorindel::audio
