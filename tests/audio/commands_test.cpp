// Engine commands applied to a mixer: each kind reaches its operation, the
// queue's order survives the drain, and what the mixer does not keep is
// retired rather than destroyed on the audio thread.

#include "audio/commands.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <variant>
#include <vector>

#include "audio/chain_commands.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/command_queues.hpp"
#include "commands_fixtures.hpp"
#include "plugins/control_registry.hpp"

namespace quorindel::audio {
namespace {

using command_testing::RecordingControl;
using command_testing::RecordingSource;
using command_testing::SourceLog;
using command_testing::Tally;
using command_testing::tracked_effects;
using model::EffectKind;
using model::EffectModel;

// The live engine's arrangement: the retire ring is attached to the mixer,
// and the dispatch's own leftovers follow it there.
struct Engine {
  // Declaration order matters in this struct: the reference below binds to the ring, and the
  // context takes a raw pointer out of controls, so both owners have to be initialised before the
  // members that use them.
  SharedRetireRing ring = std::make_shared<RetireRing>(16);
  RetireRing& retire = *ring;
  Mixer mixer{48000};
  std::shared_ptr<plugins::PluginControlRegistry> controls = plugins::PluginControlRegistry::create();
  CommandContext context{controls.get()};

  Engine() { mixer.set_retire_ring(ring); }
  // Takes the command by value and moves it on, because commands can own effects or sources and
  // cannot be copied.
  void apply(AudioCommand c) { apply_audio_command(mixer, std::move(c), context); }
};

// Three models with the middle one disabled. A rack built from them reports two built-in effects,
// which is how the tests below see that disabled entries are left out.
model::EffectChain two_gains_one_disabled() {
  return {EffectModel{EffectKind{EffectKind::Gain{0.5f}}, true, {}},
          EffectModel{EffectKind{EffectKind::Gain{2.0f}}, false, {}},
          EffectModel{EffectKind{EffectKind::Gain{1.0f}}, true, {}}};
}

TEST(AudioCommand, IsAFixedSizeMoveOnlyValue) {
  // The ring's slot is one command; a command must stay small enough to be
  // retired whole.
  EXPECT_LE(sizeof(AudioCommand), kRetiredObjectBytes);
  AudioCommand a = AudioCommand::SetMasterVolume{0.5f};
  AudioCommand b = std::move(a);
  EXPECT_EQ(std::get<AudioCommand::SetMasterVolume>(b).volume, 0.5f);
}

TEST(AudioCommandDispatch, MasterVolumeIsClamped) {
  Engine e;
  // One value above the range, one below it and one inside: 1.5 is stored as 1, -0.2 as 0, and
  // 0.25 stays as given.
  const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
  for (const auto& [given, stored] : cases) {
    e.apply(AudioCommand::SetMasterVolume{given});
    EXPECT_EQ(e.mixer.master_volume(), stored) << given;
  }
}

TEST(AudioCommandDispatch, ChannelsRoutesAndTunings) {
  Engine e;
  e.apply(AudioCommand::SetInstrumentChannel{
      .instrument = 4, .send_a = 0.25f, .send_b = 0.75f, .volume = 2.5f, .pan = -1.5f, .mute = true, .solo = true});
  // Volume 2.5 and pan -1.5 come back exactly as sent: unlike the master volume, channel values
  // are stored without clamping.
  EXPECT_EQ(e.mixer.instrument_channel(4), (InstChannel{2.5f, -1.5f, 0.25f, 0.75f, true, true}));
  EXPECT_TRUE(e.mixer.any_solo());
  // Channel 4 was the sole soloed one, so any_solo() has to drop back to false; a flag that was
  // merely set on solo and not recomputed would fail here.
  e.apply(AudioCommand::SetInstrumentChannel{.instrument = 4, .solo = false});
  EXPECT_FALSE(e.mixer.any_solo());

  e.apply(AudioCommand::SetBusChannel{.bus = 9, .volume = 0.5f, .pan = 0.25f});
  EXPECT_EQ(e.mixer.bus_channel(9), (BusChannel{0.5f, 0.25f}));
  e.apply(AudioCommand::SetBusRouting{.instrument = 4, .bus = 9});
  EXPECT_EQ(e.mixer.bus_route(4), 9u);
  e.apply(AudioCommand::SetBusRouting{.instrument = 4, .bus = std::nullopt});
  EXPECT_EQ(e.mixer.bus_route(4), std::nullopt);

  const model::Tuning nineteen{model::Tuning::EqualDivisions{19, 0}};
  using Target = plugins::PluginRackTarget;
  // For an instrument target the command carries the tuning as well as the chain, so one apply
  // sets both the rack and the instrument's own tuning.
  e.apply(make_effects_command(Target::Instrument{4}, two_gains_one_disabled(), 48000, nineteen));
  ASSERT_NE(e.mixer.instrument_tuning(4), nullptr);
  EXPECT_EQ(*e.mixer.instrument_tuning(4), nineteen);
  EXPECT_EQ(e.mixer.instrument_rack(4).builtin_count(), 2u);

  e.apply(AudioCommand::SetGlobalTuning{nineteen});
  EXPECT_EQ(e.mixer.global_tuning(), nineteen);
  // Send 1 is filled and send 0 is not, so the zero count checked for send 0 below shows that the
  // index picks a single rack.
  const Target racks[] = {Target::Bus{9}, Target::Master{}, Target::Send{1}};
  for (const Target& t : racks) e.apply(make_effects_command(t, two_gains_one_disabled(), 48000, nineteen));
  EXPECT_EQ(e.mixer.bus_rack(9).builtin_count(), 2u);
  EXPECT_EQ(e.mixer.master_rack().builtin_count(), 2u);
  EXPECT_EQ(e.mixer.send_rack(1).builtin_count(), 2u);
  EXPECT_EQ(e.mixer.send_rack(0).builtin_count(), 0u);
  EXPECT_EQ(e.retire.collect(), 0u);  // the racks were empty: nothing to retire

  // Replacing the four chains retires the four old ones.
  e.apply(make_effects_command(Target::Instrument{4}, {}, 48000, nineteen));
  for (const Target& t : racks) e.apply(make_effects_command(t, {}, 48000, nineteen));
  EXPECT_EQ(e.mixer.master_rack().builtin_count(), 0u);
  // A chain is retired as one object, whatever it holds: four chains of two effects make 4
  // entries, not 8.
  EXPECT_EQ(e.retire.collect(), 4u);
  // An instrument's source is not an effect rack, so no chain command can be built for it and the
  // factory throws on the calling side, before anything is queued.
  EXPECT_THROW(make_effects_command(Target::InstrumentSource{4}, {}, 48000, nineteen), std::invalid_argument);
}

TEST(AudioCommandDispatch, SendIndexTwoChangesNothingAndItsProcessorsLeaveTheAudioThread) {
  Engine e;
  auto tally = std::make_shared<Tally>();
  // Applying on a separate thread gives the two sides different thread ids, so the ids noted by
  // the destructors can tell who destroyed the effects.
  std::thread audio([&] {
    e.apply(AudioCommand::SetSendEffects{.send_index = 2, .chain = build_chain(two_gains_one_disabled(), 48000, {})});
    e.apply(AudioCommand::SetSendPluginProcessors{.send_index = 2, .processors = tracked_effects(tally, 2)});
  });
  audio.join();
  EXPECT_EQ(e.mixer.send_rack(0).builtin_count(), 0u);
  EXPECT_EQ(e.mixer.send_rack(1).builtin_count(), 0u);
  EXPECT_EQ(e.mixer.send_rack(0).plugin_count(), 0u);
  EXPECT_EQ(e.mixer.send_rack(1).plugin_count(), 0u);
  EXPECT_EQ(tally->alive, 2);  // waiting in the retire ring

  // The entries are the built chain and the processor list. The list counts once although it holds
  // two tracked effects, which is why two destructions are noted below for a single entry.
  EXPECT_EQ(e.retire.collect(), 2u);
  EXPECT_EQ(tally->alive, 0);
  EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>(2, std::this_thread::get_id()));
}

TEST(AudioCommandDispatch, PluginProcessorsMoveIntoTheirRacks) {
  Engine e;
  auto tally = std::make_shared<Tally>();
  // The four racks get 1, 2, 3 and 4 processors, so a list that landed in the wrong rack would
  // show up as a wrong count. The sum, 10, is still alive at the end: moving into a rack destroys
  // nothing.
  e.apply(AudioCommand::SetInstrumentPluginProcessors{.instrument = 1, .processors = tracked_effects(tally, 1)});
  e.apply(AudioCommand::SetBusPluginProcessors{.bus = 2, .processors = tracked_effects(tally, 2)});
  e.apply(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 3)});
  e.apply(AudioCommand::SetSendPluginProcessors{.send_index = 0, .processors = tracked_effects(tally, 4)});
  EXPECT_EQ(e.mixer.instrument_rack(1).plugin_count(), 1u);
  EXPECT_EQ(e.mixer.bus_rack(2).plugin_count(), 2u);
  EXPECT_EQ(e.mixer.master_rack().plugin_count(), 3u);
  EXPECT_EQ(e.mixer.send_rack(0).plugin_count(), 4u);
  EXPECT_EQ(tally->alive, 10);
}

TEST(AudioCommandDispatch, PluginNotesReachTheSourceOrAreDropped) {
  Engine e;
  plugins::PluginInstrumentMidiBundle on;
  // The tuning message and the non-zero velocity are there to be lost: the matching note-off must
  // arrive without either.
  on.note_tuning_message = model::MidiMessage{0xF0, 0x7F, 0xF7};
  on.note_id = 11;
  on.pitch_bend = 9000;
  on.channel = 2;
  on.key = 61;
  on.velocity = 100;
  on.mode = model::MicrotonalMidiMode::Mts;

  // No source yet: both are discarded.
  e.apply(AudioCommand::PluginNoteOn{5, on});
  e.apply(AudioCommand::PluginNoteOff{.instrument = 5, .note_id = 11});

  // An empty source for an instrument that has none changes nothing.
  e.apply(AudioCommand::SetPluginInstrumentProcessor{5, nullptr});
  EXPECT_FALSE(e.mixer.has_plugin_source(5));

  // The test keeps its own reference, so the log can still be read after the source has been
  // destroyed.
  auto log = std::make_shared<SourceLog>();
  e.apply(AudioCommand::SetPluginInstrumentProcessor{5, std::make_unique<RecordingSource>(log)});
  EXPECT_TRUE(e.mixer.has_plugin_source(5));
  e.apply(AudioCommand::PluginNoteOn{5, on});
  // The note-off command has no velocity or tuning fields. Its remaining fields repeat those of
  // the note-on, so the bundle the source receives must equal note_off(on).
  e.apply(AudioCommand::PluginNoteOff{.instrument = 5,
                                      .note_id = 11,
                                      .pitch_bend = 9000,
                                      .channel = 2,
                                      .key = 61,
                                      .mode = model::MicrotonalMidiMode::Mts});
  e.apply(AudioCommand::PluginNoteOn{6, on});  // another instrument: no source
  // One entry, although three note-ons were applied: the first came before there was a source, and
  // the last was for instrument 6. Neither was kept for later delivery.
  ASSERT_EQ(log->triggered.size(), 1u);
  EXPECT_EQ(log->triggered[0], on);
  ASSERT_EQ(log->released.size(), 1u);
  EXPECT_EQ(log->released[0], plugins::PluginInstrumentMidiBundle::note_off(on));
  EXPECT_EQ(log->released[0].velocity, 0);
  EXPECT_FALSE(log->released[0].note_tuning_message.has_value());

  e.apply(AudioCommand::SetPluginInstrumentProcessor{5, nullptr});
  EXPECT_FALSE(e.mixer.has_plugin_source(5));
  EXPECT_FALSE(log->destroyed);  // waiting in the retire ring
  e.retire.collect();
  EXPECT_TRUE(log->destroyed);
}

TEST(AudioCommandDispatch, ParametersGoThroughTheSharedRegistry) {
  Engine e;
  // This slot is deliberately left unregistered until the deferred case below; the VST3 slot and
  // the third slot are registered before any parameter is sent.
  const plugins::PluginSlotKey clap_slot{plugins::PluginRackTarget::Master{}, 1};
  const plugins::PluginSlotKey vst3_slot{plugins::PluginRackTarget::Bus{3}, 0};
  auto control = std::make_shared<RecordingControl>();
  e.controls->register_vst3(vst3_slot, control);

  const plugins::PluginSlotKey registered{plugins::PluginRackTarget::Master{}, 2};
  e.controls->register_clap_slot(registered);

  // A VST3 control and a registered CLAP list take the value at once.
  e.apply(AudioCommand::SetPluginParameter{vst3_slot, 2, 0.25});
  e.apply(AudioCommand::SetPluginParameter{registered, 3, 0.5});
  EXPECT_EQ(control->parameters, (std::vector<std::pair<std::uint32_t, double>>{{2, 0.25}}));
  EXPECT_EQ(e.controls->peek_clap_pending(registered), (std::vector<plugins::ClapParamValue>{{3, 0.5}}));

  // A slot without a list would need a new map entry: the audio thread
  // defers it, and the next non-real-time thread to look applies it.
  e.apply(AudioCommand::SetPluginParameter{clap_slot, 7, 1.7});
  EXPECT_TRUE(e.controls->peek_clap_pending(clap_slot).empty());
  // Peeking did not apply the waiting value; this call does, and returns how many it applied.
  EXPECT_EQ(e.controls->apply_deferred_parameters(), 1u);
  // The value sent was 1.7 and the list holds 1.0, so values above 1 are limited on the way in.
  EXPECT_EQ(e.controls->peek_clap_pending(clap_slot), (std::vector<plugins::ClapParamValue>{{7, 1.0}}));

  // Without a registry the command does nothing.
  Mixer alone(48000);
  // A default context has no registry. Parameter 8 must therefore not join parameter 7 in the
  // pending list, whose size stays 1.
  apply_audio_command(alone, AudioCommand::SetPluginParameter{clap_slot, 8, 0.5}, CommandContext{});
  EXPECT_EQ(e.controls->peek_clap_pending(clap_slot).size(), 1u);
}

TEST(AudioCommandDispatch, AllNotesOffSilencesVoicesPluginsAndSources) {
  Engine e;
  // The mixer is handed the registry here as well, in addition to the pointer the dispatch context
  // already holds.
  e.mixer.set_transport_sync(plugins::PluginTransportState::create(48000), e.controls);
  auto control = std::make_shared<RecordingControl>();
  e.controls->register_vst3({plugins::PluginRackTarget::Instrument{1}, 0}, control);
  auto log = std::make_shared<SourceLog>();
  e.apply(AudioCommand::SetPluginInstrumentProcessor{2, std::make_unique<RecordingSource>(log)});
  for (std::uint64_t i = 0; i < 10; ++i) e.apply(AudioCommand::Trigger{.sample = i});
  EXPECT_EQ(e.mixer.active_voice_count(), 10u);

  e.apply(AudioCommand::AllNotesOff{});
  EXPECT_EQ(e.mixer.active_voice_count(), 0u);
  EXPECT_EQ(log->all_notes_off, 1);
  // One message for each of the 16 MIDI channels, in channel order. The status byte is 0xB0 with
  // the channel in its low four bits, so channel 5 gives 0xB5; controller 123 with value 0 is
  // MIDI's all-notes-off. The plug-in source, by contrast, gets a single call.
  ASSERT_EQ(control->midi.size(), 16u);
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(control->midi[ch], (plugins::ShortMidiMessage{static_cast<std::uint8_t>(0xB0 | ch), 123, 0}));
  }
}

TEST(AudioCommandDispatch, TriggerStartsAVoiceWithItsRoute) {
  Engine e;
  e.apply(AudioCommand::Trigger{
      .sample = 3, .gain = 0.5f, .pan = -0.25f, .rate = 2.0f, .start = -5.0f, .route = VoiceRoute::Instrument{8}});
  // The mixer is new, so the first trigger takes the first voice slot.
  const Voice& v = e.mixer.voices()[0];
  EXPECT_TRUE(v.active);
  EXPECT_EQ(v.sample, 3u);
  EXPECT_EQ(v.gain, 0.5f);
  EXPECT_EQ(v.pan, -0.25f);
  EXPECT_EQ(v.rate, 2.0f);
  // The start of -5 was raised to 0: a voice does not begin before its sample's first value.
  EXPECT_EQ(v.position, 0.0f);
  EXPECT_EQ(v.route, VoiceRoute(VoiceRoute::Instrument{8}));
}

TEST(AudioCommandDispatch, RecorderClipsAndTransportSync) {
  Engine e;
  auto buffer = new_record_buffer();
  // Two values are put in beforehand, so that finding the buffer empty after arming shows it was
  // cleared and not just unused.
  buffer->lock()->assign({0.1f, 0.2f});
  e.apply(AudioCommand::SetRecorder{RecorderMode::Instrument, 4, buffer});
  EXPECT_TRUE(buffer->lock()->empty());  // arming empties the buffer
  EXPECT_EQ(e.mixer.recorder_mode(), RecorderMode::Instrument);
  EXPECT_EQ(e.mixer.recorder_target(), 4u);
  e.apply(AudioCommand::SetRecorder{RecorderMode::Off, 0, nullptr});
  EXPECT_EQ(e.mixer.recorder_mode(), RecorderMode::Off);
  // One reference is the test's and the other waits in the ring. Had the mixer simply dropped its
  // handle, the count would already be 1, and the last release could fall on the audio thread.
  EXPECT_EQ(buffer.use_count(), 2);  // the mixer let go of its handle, to the retire ring
  e.retire.collect();
  EXPECT_EQ(buffer.use_count(), 1);

  std::vector<float> silence(64);
  // Processing a block first brings the dirty flag down, so the true value after the sync can come
  // from nothing but the command.
  e.mixer.process_block({}, silence);
  EXPECT_FALSE(e.mixer.clips_dirty());
  e.apply(AudioCommand::SyncPlaylistClips{{model::AudioPlaylistClip{}}});
  EXPECT_TRUE(e.mixer.clips_dirty());

  // Start of playback re-bases; then within 4096 samples under the same
  // generation the mixer keeps its own count; at 4097 it re-bases again.
  e.apply(AudioCommand::TransportSync{.position = 1000, .play_generation = 1, .tempo = 0.5f, .playing = true});
  EXPECT_EQ(e.mixer.transport_base_position(), 1000u);
  // The tempo sent was 0.5; tempos below 1 BPM are raised to 1.
  EXPECT_EQ(e.mixer.tempo(), 1.0f);
  EXPECT_TRUE(e.mixer.is_playing());
  e.apply(AudioCommand::TransportSync{.position = 11, .play_generation = 1, .tempo = 90.0f, .playing = true});
  // The same beat takes fewer samples at a faster tempo: 1000 x 1 / 90 is 11.1, of which the whole
  // part, 11, becomes the new base.
  EXPECT_EQ(e.mixer.tempo(), 90.0f);  // the count kept its beat: 1000 at 1 BPM is 11 at 90
  EXPECT_EQ(e.mixer.transport_base_position(), 11u);
  // Position 4000 is 3989 samples past the base of 11, within the 4096 allowed, so the base does
  // not move.
  e.apply(AudioCommand::TransportSync{.position = 4000, .play_generation = 1, .tempo = 90.0f, .playing = true});
  EXPECT_EQ(e.mixer.transport_base_position(), 11u);
  // Position 5097 is 5086 past the base of 11, too far to be treated as drift, so the mixer takes
  // over the position it was sent.
  e.apply(AudioCommand::TransportSync{.position = 5097, .play_generation = 1, .tempo = 90.0f, .playing = true});
  EXPECT_EQ(e.mixer.transport_base_position(), 5097u);
  // Position and tempo repeat the previous sync; the new generation alone must be enough for the
  // mixer to adopt it.
  e.apply(AudioCommand::TransportSync{.position = 5097, .play_generation = 2, .tempo = 90.0f, .playing = true});
  EXPECT_EQ(e.mixer.transport_generation(), 2u);
}

TEST(AudioCommandDispatch, ADrainAppliesTheFirst1024InOrderAndLosesThe1025th) {
  Engine e;
  auto [producer, consumer] = AudioCommandQueue::create();
  auto log = std::make_shared<SourceLog>();
  // Applied directly and not queued, so the source is in place before the first note and takes up
  // none of the 1024 queue slots.
  e.apply(AudioCommand::SetPluginInstrumentProcessor{1, std::make_unique<RecordingSource>(log)});
  for (std::uint32_t i = 0; i < 1025; ++i) {
    plugins::PluginInstrumentMidiBundle note;
    // The note id doubles as a sequence number, which lets the check after the drain prove the
    // order as well as the count.
    note.note_id = i;
    note.velocity = 1;
    const bool pushed = producer.push_blocking(AudioCommand::PluginNoteOn{1, note});
    // Nothing drains the queue during this loop, so the note with i = 1023 is the last to fit and
    // the push of i = 1024 gives up and returns false.
    EXPECT_EQ(pushed, i < 1024) << i;
  }
  EXPECT_EQ(drain_audio_commands(consumer, e.mixer, e.context), 1024u);
  ASSERT_EQ(log->triggered.size(), 1024u);
  for (std::uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(log->triggered[i].note_id, i);
  // The refused note was not held back anywhere: a second drain finds nothing, even though there
  // is room again.
  EXPECT_EQ(drain_audio_commands(consumer, e.mixer, e.context), 0u);
}

TEST(RetiredPlugins, ReplacedPluginProcessorsAreDestroyedByTheCollector) {
  Engine e;
  auto [producer, consumer] = AudioCommandQueue::create();
  auto first = std::make_shared<Tally>();
  auto second = std::make_shared<Tally>();
  auto log = std::make_shared<SourceLog>();

  ASSERT_TRUE(producer.push_blocking(
      AudioCommand::SetInstrumentPluginProcessors{.instrument = 1, .processors = tracked_effects(first, 2)}));
  ASSERT_TRUE(producer.push_blocking(AudioCommand::SetPluginInstrumentProcessor{1, std::make_unique<RecordingSource>(log)}));
  // The init-capture gives the lambda an ordinary reference to consumer, which is a structured
  // binding; some compilers reject capturing one directly.
  std::thread audio([&, &consumer = consumer] { drain_audio_commands(consumer, e.mixer, e.context); });
  // The join is what makes the mixer and the unguarded log readable from this thread.
  audio.join();
  ASSERT_EQ(e.mixer.instrument_rack(1).plugin_count(), 2u);
  EXPECT_EQ(e.mixer.instrument_rack(1).plugin_processors()[0]->name(), "Tracked");

  plugins::PluginInstrumentMidiBundle on;
  on.key = 64;
  on.velocity = 90;
  // Queued ahead of the command that removes the source, so the note must still reach the old one;
  // applied in another order it would be dropped.
  ASSERT_TRUE(producer.push_blocking(AudioCommand::PluginNoteOn{1, on}));
  // The replacements: new processors, and no source.
  ASSERT_TRUE(producer.push_blocking(
      AudioCommand::SetInstrumentPluginProcessors{.instrument = 1, .processors = tracked_effects(second, 1)}));
  ASSERT_TRUE(producer.push_blocking(AudioCommand::SetPluginInstrumentProcessor{1, nullptr}));
  std::thread audio_again([&, &consumer = consumer] { drain_audio_commands(consumer, e.mixer, e.context); });
  audio_again.join();

  EXPECT_EQ(log->triggered.size(), 1u);
  EXPECT_FALSE(e.mixer.has_plugin_source(1));
  // Nothing of the old plug-ins died on the audio thread: they wait in the ring.
  EXPECT_EQ(first->alive, 2);
  EXPECT_FALSE(log->destroyed);
  EXPECT_EQ(e.retire.collect(), 2u);  // the old processor list and the old source
  EXPECT_EQ(first->alive, 0);
  EXPECT_TRUE(log->destroyed);
  EXPECT_EQ(first->destroyed_on, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  // The replacement is not touched by the collection: it is in use in the rack.
  EXPECT_EQ(second->alive, 1);
}

TEST(RetiredPlugins, ReplacedProcessorsGoToTheMixersRing) {
  Engine e;
  auto tally = std::make_shared<Tally>();
  // The context is empty, yet the replaced list still reaches the ring: the ring belongs to the
  // mixer, not to the context.
  apply_audio_command(e.mixer, AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 1)}, CommandContext{});
  plugins::PluginInstrumentMidiBundle retuned;  // tuning messages travel inline: nothing to retire
  retuned.scale_tuning_message = model::MidiMessage{0xF0, 0x7F, 0xF7};
  apply_audio_command(e.mixer, AudioCommand::PluginNoteOn{1, std::move(retuned)}, CommandContext{});
  apply_audio_command(e.mixer, AudioCommand::SetMasterPluginProcessors{}, CommandContext{});
  EXPECT_EQ(tally->alive, 1);
  EXPECT_EQ(e.retire.collect(), 1u);
  EXPECT_EQ(tally->alive, 0);

  // No ring: everything is destroyed in place, as it is when offline.
  Mixer offline(48000);
  apply_audio_command(offline, AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 1)}, CommandContext{});
  apply_audio_command(offline, AudioCommand::SetMasterPluginProcessors{}, CommandContext{});
  EXPECT_EQ(tally->alive, 0);
  // Both effects counted by this tally are gone: the first through the ring, the second inside the
  // call that replaced it.
  EXPECT_EQ(tally->destroyed, 2);
}

TEST(RetiredPlugins, ACommandRefusedByAFullQueueDiesOnTheProducerSide) {
  auto tally = std::make_shared<Tally>();
  auto audio = AudioCommandQueue::create();
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(audio.producer.try_push(AudioCommand::AllNotesOff{}));
  // The queue is full and has no reader, so the push fails. The command still owns its effect and
  // is destroyed with it by the end of this statement, on the calling thread.
  EXPECT_FALSE(audio.producer.push_blocking(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 1)}));
  EXPECT_EQ(tally->destroyed, 1);
  EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
}  // namespace quorindel::audio
