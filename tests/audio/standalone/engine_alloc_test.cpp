// Proves that the audio thread neither allocates nor frees while a user works,
// through the paths the program really uses: a sending thread builds every
// kind of engine command the way the scheduler and the UI do (chains built
// with push_effects_command, room planned with MixerRoomPlanner, clip lists,
// plug-in processors and sources, parameters, tunings, recorder on and off)
// and pushes them through the AudioCommandQueue; the audio thread drains the
// queue with drain_audio_commands and renders a block, 1000 times; between
// blocks the sending side collects the retire ring, applies deferred
// plug-in parameters, drains the record buffer and reads the meters, as the
// scheduler pass and the UI frame do. Only the audio thread's calls to
// operator new and delete are counted (this file is its own executable).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/chain_commands.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/command_queues.hpp"
#include "audio/mixer.hpp"
#include "audio/mixer_scenario.hpp"
#include "audio/retire_ring.hpp"
#include "support/alloc_counter.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::audio {
namespace {

using namespace quorindel::audio::testing;
using model::EffectKind;
using model::EffectModel;
using Target = plugins::PluginRackTarget;

constexpr std::size_t kBlockFrames = 256;
constexpr int kBlocks = 1000;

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

class PassEffect final : public dsp::Effect {
 public:
  std::string_view name() const noexcept override { return "Pass"; }
  dsp::StereoFrame process(dsp::StereoFrame in, std::optional<dsp::StereoFrame>) override { return in; }
};

class CountingControl final : public plugins::Vst3RealtimeControl {
 public:
  std::atomic<long> pushes{0};
  bool push_parameter(std::uint32_t, double) override { return ++pushes, true; }
  bool push_midi(const plugins::ShortMidiMessage&) override { return ++pushes, true; }
  bool push_tempo(double) override { return ++pushes, true; }
  bool push_playing(bool) override { return ++pushes, true; }
};

std::vector<dsp::EffectPtr> pass_effects(int count) {
  std::vector<dsp::EffectPtr> out;
  for (int i = 0; i < count; ++i) out.push_back(std::make_unique<PassEffect>());
  return out;
}

// The sending side: the scheduler's and the UI's commands for one block.
struct Sender {
  AudioCommandProducer producer;
  MixerRoomPlanner room;
  std::uint64_t voice_counter = 0;
  std::uint64_t generation = 1;

  void push(AudioCommand c) { ASSERT_TRUE(producer.push_blocking(std::move(c))); }

  void chain(const Target& target, const model::EffectChain& chain, const model::Tuning& tuning) {
    auto half = producer.lock();
    ASSERT_TRUE(push_effects_command(*half, room, target, chain, 48000, tuning));
  }

  void configure() {
    const model::EffectChain inst_chain{EffectModel{EffectKind::Eq3{.low_gain = 2.0f}},
                                        EffectModel{EffectKind::Compressor{}},
                                        EffectModel{EffectKind::Reverb{.mix = 0.2f}}};
    for (std::uint64_t id = 0; id < kScenarioInstruments; ++id) {
      push(AudioCommand::SetInstrumentChannel{.instrument = id, .send_a = 0.2f, .send_b = 0.1f, .volume = 0.7f});
      chain(Target::Instrument{id}, inst_chain, model::Tuning{});
      if (id >= 8) push(AudioCommand::SetBusRouting{id, id >= 12 ? kScenarioBusA : kScenarioBusB});
    }
    push(AudioCommand::SetBusChannel{kScenarioBusA, 0.8f, -0.2f});
    push(AudioCommand::SetBusChannel{kScenarioBusB, 0.8f, 0.2f});
    const model::EffectChain send_chain{EffectModel{EffectKind::Reverb{}},
                                        EffectModel{EffectKind::Delay{.delay_ms = 250.0f}}};
    chain(Target::Send{0}, send_chain, model::Tuning{});
    chain(Target::Send{1}, send_chain, model::Tuning{});
    chain(Target::Master{}, {EffectModel{EffectKind::Eq3{}}, EffectModel{EffectKind::Compressor{}}}, {});
    push(AudioCommand::SetPluginInstrumentProcessor{20, std::make_unique<ToneSource>()});
    chain(Target::Instrument{20},
          {EffectModel{EffectKind::SidechainDucker{}, true, model::SidechainSource::Master{}},
           EffectModel{EffectKind::Autotune{}}},
          {});
    push(AudioCommand::TransportSync{.position = 0, .play_generation = generation, .tempo = 120.0f, .playing = true});
  }

  // Keeps the voices busy: a handful of triggers per block, as the note feed sends.
  void notes() {
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t n = voice_counter++;
      push(AudioCommand::Trigger{.sample = n % 4,
                                 .gain = 0.3f,
                                 .pan = static_cast<float>(n % 3) * 0.5f - 0.5f,
                                 .start = static_cast<float>((n * 997) % 40000),
                                 .route = VoiceRoute::Instrument{n % kScenarioInstruments}});
    }
  }

  void block(int b, const SharedRecordBuffer& record, const plugins::PluginSlotKey& vst3,
             const plugins::PluginSlotKey& clap) {
    notes();
    push(AudioCommand::TransportSync{.position = static_cast<std::uint64_t>(b) * kBlockFrames,
                                     .play_generation = generation,
                                     .tempo = 120.0f,
                                     .playing = true});
    switch (b % 50) {
      case 1: {  // a fader, a pan knob, a bus fader, the master fader
        push(AudioCommand::SetInstrumentChannel{.instrument = 3, .volume = 0.5f + 0.001f * static_cast<float>(b)});
        push(AudioCommand::SetBusChannel{kScenarioBusA, 0.7f, 0.1f});
        push(AudioCommand::SetMasterVolume{0.75f});
        break;
      }
      case 3:  // plug-in parameters: a VST3 slot, a registered CLAP slot, a new slot
        push(AudioCommand::SetPluginParameter{vst3, 4, 0.5});
        push(AudioCommand::SetPluginParameter{clap, 9, 0.25});
        push(AudioCommand::SetPluginParameter{{Target::Bus{static_cast<std::uint64_t>(b)}, 0}, 1, 0.75});
        break;
      case 5: {  // knob edits that rebuild chains: instrument, bus, send, master
        const float mix = 0.1f + 0.001f * static_cast<float>(b);
        chain(Target::Instrument{static_cast<std::uint64_t>(b) % kScenarioInstruments},
              {EffectModel{EffectKind::Delay{.delay_ms = 120.0f}}, EffectModel{EffectKind::Reverb{.mix = mix}}},
              model::Tuning::Custom{"Just", {1.0f, 1.25f, 1.5f}, 2.0f, 0});
        chain(Target::Bus{kScenarioBusA}, {EffectModel{EffectKind::Compressor{}}}, {});
        chain(Target::Send{0}, {EffectModel{EffectKind::Reverb{.mix = mix}}}, {});
        chain(Target::Master{}, {EffectModel{EffectKind::Delay{.delay_ms = 300.0f}}}, {});
        break;
      }
      case 7:  // plug-in reload: processors and a source replaced, a tuning
        push(AudioCommand::SetInstrumentPluginProcessors{.instrument = 2, .processors = pass_effects(2)});
        push(AudioCommand::SetMasterPluginProcessors{pass_effects(1)});
        push(AudioCommand::SetPluginInstrumentProcessor{20, std::make_unique<ToneSource>()});
        push(AudioCommand::SetGlobalTuning{model::Tuning::Custom{"Just", {1.0f, 1.2f}, 2.0f, b}});
        break;
      case 9: {  // plug-in notes with tuning messages
        plugins::PluginInstrumentMidiBundle on;
        on.velocity = 100;
        on.scale_tuning_message = model::MidiMessage(24, 0x40);
        push(AudioCommand::PluginNoteOn{20, on});
        break;
      }
      case 19:
        push(AudioCommand::PluginNoteOff{.instrument = 20});
        break;
      case 11: {  // the arrangement changed: a new clip list
        model::AudioPlaylistClip clip;
        clip.sample_id = static_cast<std::uint64_t>(b) % 4;
        clip.repeat = true;
        clip.length_beats = 1.0f;
        clip.volume_envelope.points = {{0.0f, 0.5f}, {1.0f, 1.0f}};
        push(AudioCommand::SyncPlaylistClips{std::vector{clip, clip}});
        break;
      }
      case 13:  // recording from inside the program starts ...
        push(AudioCommand::SetRecorder{RecorderMode::Master, 0, record});
        break;
      case 37:  // ... and stops
        push(AudioCommand::SetRecorder{RecorderMode::Off, 0, nullptr});
        break;
      case 25:  // Panic
        push(AudioCommand::AllNotesOff{});
        break;
      case 29: {  // instruments added past the mixer's first room
        if (b != 29) break;
        std::vector<std::uint64_t> instruments;
        for (std::uint64_t id = 0; id < 80; ++id) instruments.push_back(id < 70 ? id : 1000 + id);
        const std::uint64_t buses[] = {kScenarioBusA, kScenarioBusB, 7};
        std::optional<AudioCommand> needed = room.room_for(instruments, buses);
        ASSERT_TRUE(needed.has_value());
        push(std::move(*needed));
        for (std::uint64_t id = 1070; id < 1080; ++id) {
          push(AudioCommand::SetInstrumentChannel{.instrument = id, .volume = 0.5f});
          push(AudioCommand::SetBusRouting{id, 7});
        }
        push(AudioCommand::SetBusChannel{7, 0.5f, 0.0f});
        break;
      }
      default:
        break;
    }
  }
};

TEST(EngineAllocation, AThousandBlocksOfAUserAtWorkAllocateAndFreeNothingOnTheAudioThread) {
  const std::vector<model::Sample> library = scenario_library();
  auto queue = AudioCommandQueue::create();
  auto retire = std::make_shared<RetireRing>();
  auto meters = new_shared_meters();
  auto transport = plugins::PluginTransportState::create(48000);
  auto registry = plugins::PluginControlRegistry::create();
  auto control = std::make_shared<CountingControl>();
  const plugins::PluginSlotKey vst3{Target::Master{}, 0};
  const plugins::PluginSlotKey clap{Target::Instrument{2}, 0};
  registry->register_vst3(vst3, control);
  registry->register_clap_slot(clap);
  auto record = new_record_buffer();

  Mixer mixer(48000);
  mixer.set_retire_ring(retire);
  mixer.set_meters(meters);
  mixer.set_transport_sync(transport, registry);
  const CommandContext context{registry.get()};

  Sender sender{queue.producer, MixerRoomPlanner{}, 0, 1};
  sender.configure();

  std::atomic<int> requested{0};
  std::atomic<int> finished{0};
  long allocations = -1;
  long frees = -1;
  std::thread audio([&] {
    std::vector<float> buffer(kBlockFrames * 2);
    auto run_block = [&] {
      drain_audio_commands(queue.consumer, mixer, context);
      mixer.process_block(library, buffer);
    };
    run_block();  // warm-up: prepares the first clip list, settles the configuration
    finished.store(1);
    AllocationCounter count(AllocationCounter::Threads::ThisThread);
    for (int b = 1; b <= kBlocks; ++b) {
      while (requested.load() < b) std::this_thread::yield();
      run_block();
      finished.store(b + 1);
    }
    allocations = count.count();
    frees = count.frees();
  });

  while (finished.load() < 1) std::this_thread::yield();
  for (int b = 1; b <= kBlocks; ++b) {
    sender.block(b, record, vst3, clap);
    if (b == 500) transport->publish(133.0f, 0, true, 3);
    requested.store(b);
    while (finished.load() < b + 1) std::this_thread::yield();
    // The scheduler pass and the UI frame between blocks.
    retire->collect();
    registry->apply_deferred_parameters();
    const std::vector<float> recorded = drain_buffer(*record);
    { auto m = meters->lock(); }
  }
  audio.join();

  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(frees, 0);
  EXPECT_EQ(mixer.unplanned_growth_count(), 0u);
  EXPECT_EQ(retire->overflow_count(), 0u);
  EXPECT_EQ(registry->lost_parameter_count(), 0u);
  // Everything arrived: the late instruments, the chains, the parameters.
  EXPECT_GE(mixer.instrument_room(), 80u);
  EXPECT_EQ(mixer.instrument_channel(1075), (InstChannel{.volume = 0.5f}));
  EXPECT_EQ(mixer.bus_route(1075), 7u);
  EXPECT_EQ(mixer.master_rack().builtin_count(), 1u);
  EXPECT_EQ(mixer.master_rack().plugin_count(), 1u);
  EXPECT_EQ(registry->peek_clap_pending(clap), (std::vector<plugins::ClapParamValue>{{9, 0.25}}));
  EXPECT_EQ(registry->peek_clap_pending({Target::Bus{953}, 0}), (std::vector<plugins::ClapParamValue>{{1, 0.75}}));
  EXPECT_GT(control->pushes.load(), 20 + 20 * 16);  // parameters, the tempo change, CC 123 on 16 channels
  EXPECT_GE(meters->lock()->instrument_levels.size(), 16u);
}

}  // namespace
}  // namespace quorindel::audio
