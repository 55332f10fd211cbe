// Plug-in instrument sources and their builder, with the real test plug-ins:
// note timing (one block behind, at the frame the note arrived), the bytes a
// CLAP plug-in receives for MPE channels, ids, bends and tuning messages,
// event order, bypass, the VST3 source's channels and bends, load failures,
// and notes sent through the mixer's plug-in note command.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/command_dispatch.hpp"
#include "audio/mixer.hpp"
#include "clap_test_support.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/instrument_sources.hpp"
#include "plugins/vst3_effect.hpp"
#include "support/pitch.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

namespace tp = testing::clap_plugins;
using dsp::StereoFrame;

// Fetches the plug-in's own record of the blocks and events it received. It needs a test plug-in
// with the report extension, and the reference stays tied to that instance, so a test can hold it
// while a mixer runs the source.
const tp::Report& report(const ClapInstance& inst) {
  const auto* ext = static_cast<const tp::ReportExtension*>(inst.extension(tp::kReportExtension));
  return *ext->report(&inst.plugin());
}

// The test library holds several plug-ins, among them the gain effect and the tone, so the notes
// plug-in has to be picked by its id.
model::PluginDescriptor notes_descriptor() {
  return testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kNotesId));
}

model::HostedPlugin record_for(const std::string& id) {
  model::HostedPlugin r;
  r.descriptor_id = id;
  return r;
}

// An id of 0 means that the bundle brings none: the source then numbers the notes itself, from 1.
// Velocity 127 reaches a CLAP plug-in as 1.0.
PluginInstrumentMidiBundle note(std::uint8_t key, std::uint8_t channel = 0, std::uint32_t id = 0) {
  PluginInstrumentMidiBundle b;
  b.key = key;
  b.channel = channel;
  b.note_id = id;
  b.velocity = 127;
  return b;
}

// Keeps the builder's result whole, because source and keepalive are used apart: a test may move
// the source into a mixer and still read the report through the keepalive. After such a move
// source() and run() must not be called.
struct ClapInstrument {
  BuiltPluginInstrument built;
  explicit ClapInstrument(bool bypass = false) {
    auto r = record_for(notes_descriptor().id);
    r.bypass = bypass;
    // Slot 9 is the one the mixer tests use as well. The false turns off the probe in a
    // subprocess.
    auto b = build_plugin_instrument(r, notes_descriptor(), 9, PluginControlRegistry::create(), nullptr, false);
    EXPECT_TRUE(b.has_value());
    built = std::move(*b);
  }
  PluginInstrumentSource& source() { return *built.source; }
  const tp::Report& seen() { return report(*built.keepalive->instance()); }
  // Plays frames and drops them. 64 of them complete a block, which hands the events queued so far
  // to the plug-in.
  void run(int frames) {
    for (int i = 0; i < frames; ++i) (void)source().next_sample();
  }
};

// The test plug-in starts a note at its event's time, so a note sounds one
// block (64 frames) after it arrived.
int block_start_after(int arrival) { return arrival + 64; }

// Block 0 is run by the builder and plays during frames 0 to 63, while arriving notes are queued
// for block 1. A note at frame 37 goes into block 1 at time 37 and sounds at 64 + 37 = 101. This
// extra block makes the latency 64, where the effect adapters have 63.
TEST(ClapInstrumentSource, ANoteGoesIntoTheNextBlockAtTheFrameItArrived) {
  for (const int arrival : {0, 1, 37, 63, 64, 100}) {
    // A new instrument for each arrival, so frames and blocks count from zero.
    ClapInstrument inst;
    EXPECT_EQ(plugin_instrument_latency(inst.source()), 64u);
    EXPECT_EQ(inst.seen().blocks, 1u);   // primed by the builder
    inst.run(arrival);
    inst.source().trigger_note(note(60));
    const int sounds = block_start_after(arrival);
    for (int i = arrival; i < sounds; ++i) ASSERT_EQ(inst.source().next_sample(), (StereoFrame{})) << arrival << "@" << i;
    EXPECT_EQ(inst.source().next_sample(), (StereoFrame{0.25f, 0.25f})) << arrival;
    // Entry 0 is the pitch bend that goes ahead of each note, so the note-on is entry 1.
    ASSERT_GE(inst.seen().seen_count, 2u);
    EXPECT_EQ(inst.seen().seen[1].type, clap::kEventNoteOn);
    EXPECT_EQ(inst.seen().seen[1].time, static_cast<std::uint32_t>(arrival % 64));
    // Arrival 100 gives time 36 in block 2; the added 1 is the builder's block.
    EXPECT_EQ(inst.seen().seen[1].block, static_cast<std::uint32_t>(arrival / 64 + 1));
  }
}

// Four calls become nine events in one block: two tuning messages, bend and note-on for the first
// note; bend and note-on for the second; the note-off; bend and note-on for the third.
TEST(ClapInstrumentSource, NotesArriveAsBytesIdsAndChannels) {
  ClapInstrument inst;
  PluginInstrumentMidiBundle mpe = note(64, 3);
  // 8192 is the centre of the 14-bit range, so this note asks for a bend of 300 steps upwards.
  mpe.pitch_bend = 8192 + 300;
  mpe.mode = model::MicrotonalMidiMode::Mpe;
  mpe.scale_tuning_message = model::MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x08, 0xF7};
  mpe.note_tuning_message = model::MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0xF7};
  inst.source().trigger_note(mpe);
  inst.source().trigger_note(note(67, 19));           // channel 19 -> 3 on the wire
  // The release has to find its note by channel and key together, since the note on key 67 is held
  // on wire channel 3 too.
  inst.source().release_note(PluginInstrumentMidiBundle::note_off(note(64, 3)));  // no id: finds id 1
  inst.source().trigger_note(note(70, 0, 77));        // the bundle's own id
  // Ends the block that collects the calls above, so the report now holds all their events.
  inst.run(64);
  const tp::Report& r = inst.seen();
  ASSERT_EQ(r.seen_count, 9u);
  // Tuning goes first, so that it is in force before the note it belongs to starts.
  EXPECT_EQ(r.seen[0].type, clap::kEventMidiSysex);
  EXPECT_EQ(r.seen[0].sysex_size, 6u);
  EXPECT_EQ(r.seen[0].sysex[4], 0x08);
  EXPECT_EQ(r.seen[1].type, clap::kEventMidiSysex);
  EXPECT_EQ(r.seen[1].sysex_size, 7u);
  EXPECT_EQ(r.seen[2].type, clap::kEventMidi);
  // A pitch bend status byte, 0xE0, with channel 3 in its low four bits.
  EXPECT_EQ(r.seen[2].midi[0], 0xE3);
  // The note tuning message retunes the key: the bend goes centred with it.
  EXPECT_EQ(r.seen[2].midi[1], 8192 & 0x7F);
  // The centre splits into 0 and 64. Had the bend of 300 been kept as well, 8492 would give 44 and
  // 66, and the note would be shifted twice.
  EXPECT_EQ(r.seen[2].midi[2], (8192 >> 7) & 0x7F);
  const auto expect_note = [&](int i, std::uint16_t type, int channel, int key, int id) {
    EXPECT_EQ(r.seen[i].type, type) << i;
    EXPECT_EQ(r.seen[i].port, 0) << i;
    EXPECT_EQ(r.seen[i].channel, channel) << i;
    EXPECT_EQ(r.seen[i].key, key) << i;
    EXPECT_EQ(r.seen[i].note_id, id) << i;
  };
  expect_note(3, clap::kEventNoteOn, 3, 64, 1);
  EXPECT_DOUBLE_EQ(r.seen[3].value, 1.0);
  // The second note brings a bend of its own although it shares channel 3, or it would keep
  // whatever the channel was last set to.
  EXPECT_EQ(r.seen[4].midi[0], 0xE3);
  expect_note(5, clap::kEventNoteOn, 3, 67, 2);
  expect_note(6, clap::kEventNoteOff, 3, 64, 1);      // queue order kept, not grouped by kind
  EXPECT_EQ(r.seen[7].midi[0], 0xE0);
  // The bundle's id of 77 is passed on unchanged instead of the source's next number.
  expect_note(8, clap::kEventNoteOn, 0, 70, 77);
}

// Release and retrigger arrive together at frame 71, so both get time 7 in the same block and only
// their order tells them apart. In the reverse order the release would come after the new note.
TEST(ClapInstrumentSource, AReleaseBeforeARetriggerOfTheSameKeyStaysBeforeIt) {
  ClapInstrument inst;
  inst.source().trigger_note(note(60));
  inst.run(70);
  EXPECT_EQ(inst.source().next_sample(), (StereoFrame{0.25f, 0.25f}));
  inst.source().release_note(PluginInstrumentMidiBundle::note_off(note(60)));
  inst.source().trigger_note(note(60));
  // Frames 71 to 134; the next one, 135 = 71 + 64, is the first with the retriggered note.
  inst.run(64);
  EXPECT_EQ(inst.source().next_sample(), (StereoFrame{0.25f, 0.25f}));   // still one note held
  inst.source().all_notes_off();
  inst.run(64);
  EXPECT_EQ(inst.source().next_sample(), (StereoFrame{}));
}

// While bypassed the source outputs silence and drops notes, but all_notes_off still has to reach
// the plug-in, so that notes held from before cannot hang.
TEST(ClapInstrumentSource, BypassedIsSilentIgnoresNotesButPassesAllNotesOff) {
  ClapInstrument inst(true);
  // The builder runs no first block for a bypassed instrument.
  EXPECT_EQ(inst.seen().blocks, 0u);
  inst.source().trigger_note(note(60));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(inst.source().next_sample(), (StereoFrame{}));
  EXPECT_EQ(inst.seen().seen_count, 0u);
  inst.source().all_notes_off();
  inst.run(64);
  // One message for each MIDI channel: 0xB0 is a control change, and controller 123 means all
  // notes off.
  ASSERT_EQ(inst.seen().seen_count, 16u);
  for (int ch = 0; ch < 16; ++ch) {
    EXPECT_EQ(inst.seen().seen[ch].midi[0], 0xB0 + ch);
    EXPECT_EQ(inst.seen().seen[ch].midi[1], 123);
  }
}

// The mixer must add no delay of its own. The note arrives at frame 150, 22 frames into a block,
// and sounds at 192 + 22 = 214.
TEST(ClapInstrumentSource, NotesThroughTheMixerCommandSoundAtTheExpectedFrame) {
  ClapInstrument inst;
  audio::Mixer mixer(48000);
  mixer.set_instrument_channel(9, audio::InstChannel{});
  // The source now belongs to the mixer, while inst still holds the keepalive. The mixer is
  // declared later and so is destroyed first, which lets the source go before the keepalive.
  mixer.set_plugin_instrument_processor(9, std::move(inst.built.source));
  const std::vector<model::Sample> library;
  const int arrival = 150;
  for (int i = 0; i < arrival; ++i) (void)mixer.next_sample(library);
  audio::apply_audio_command(mixer, audio::AudioCommand{audio::AudioCommand::PluginNoteOn{9, note(60)}}, {});
  int first = -1;
  // Stops at the first frame that is not silent. If nothing sounds within 200 frames, first stays
  // -1 and the check below fails.
  for (int i = arrival; i < arrival + 200 && first < 0; ++i) {
    if (mixer.next_sample(library).left != 0.0f) first = i;
  }
  EXPECT_EQ(first, block_start_after(arrival));
}

// The command does not touch the source directly: it stores the value in the registry given by the
// context, and the source picks it up there before a block. Builder and context must therefore
// share one registry.
TEST(ClapInstrumentSource, ParameterChangesThroughTheCallbackReachTheRunningPlugin) {
  auto registry = PluginControlRegistry::create();
  auto built = build_plugin_instrument(record_for(notes_descriptor().id), notes_descriptor(), 9, registry, nullptr, false);
  ASSERT_TRUE(built.has_value());
  const tp::Report& seen = report(*built->keepalive->instance());
  audio::Mixer mixer(48000);
  mixer.set_plugin_instrument_processor(9, std::move(built->source));
  const std::vector<model::Sample> library;
  const audio::CommandContext context{registry.get()};
  // Must match the slot number given to the builder, or the values would be stored under a key
  // that this source does not read.
  const PluginSlotKey key{PluginRackTarget::InstrumentSource{9}, 0};
  // Two values in one block, then one of them again: each new value goes in
  // once, at the start of the next block.
  audio::apply_audio_command(mixer, audio::AudioCommand{audio::AudioCommand::SetPluginParameter{key, 5, 0.25}}, context);
  audio::apply_audio_command(mixer, audio::AudioCommand{audio::AudioCommand::SetPluginParameter{key, 6, 0.5}}, context);
  // Two blocks, so that a value sent again without a change would show up as an extra entry.
  for (int i = 0; i < 128; ++i) (void)mixer.next_sample(library);
  audio::apply_audio_command(mixer, audio::AudioCommand{audio::AudioCommand::SetPluginParameter{key, 5, 0.75}}, context);
  for (int i = 0; i < 128; ++i) (void)mixer.next_sample(library);
  std::vector<std::pair<std::uint32_t, double>> params;
  // The count is held to kMaxSeenEvents, so the loop stays inside the array of recorded events.
  for (std::uint32_t i = 0; i < std::min(seen.seen_count, static_cast<std::uint32_t>(tp::kMaxSeenEvents)); ++i) {
    if (seen.seen[i].type != clap::kEventParamValue) continue;
    params.emplace_back(seen.seen[i].param_id, seen.seen[i].value);
    EXPECT_EQ(seen.seen[i].time, 0u);
  }
  // The values arrive as they were set, so for these two parameters the normalized and the plain
  // value are the same.
  EXPECT_EQ(params, (std::vector<std::pair<std::uint32_t, double>>{{5, 0.25}, {6, 0.5}, {5, 0.75}}));
}

// [SECTION] VST3 source ------------------------------------------------------------------

model::PluginDescriptor vst3_descriptor(const testing::Vst3TestBundle& bundle) {
  model::PluginDescriptor d;
  // The bundle's path serves as the id too, so a record made from d.id names the same plug-in.
  d.id = d.path = bundle.path();
  d.name = "Synth";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  return d;
}

// Covers both bend modes in turn: the fallback note must arrive without a bend, the ordinary note
// with one. The order matters, as the record keeps what earlier blocks sent.
TEST(Vst3InstrumentSource, NotesReachTheRunnerOnLimitedChannels) {
  testing::Vst3TestBundle bundle("QuorindelSynth");
  const auto d = vst3_descriptor(bundle);
  auto controls = PluginControlRegistry::create();
  auto built = build_plugin_instrument(record_for(d.id), d, 4, controls, nullptr, false);
  ASSERT_TRUE(built.has_value());
  // Only CLAP instruments come with a keepalive, so callers must not take one for granted.
  EXPECT_FALSE(built->keepalive.has_value());
  PluginInstrumentSource& src = *built->source;
  EXPECT_EQ(plugin_instrument_latency(src), 64u);
  // True shows that the builder made the slot known to the registry under the instrument's number
  // and index 0.
  EXPECT_TRUE(controls->set_vst3_slot_tempo({PluginRackTarget::InstrumentSource{4}, 0}, 100.0));

  PluginInstrumentMidiBundle fallback = note(60, 20);
  fallback.mode = model::MicrotonalMidiMode::TwelveTetFallback;
  src.trigger_note(fallback);
  for (int i = 0; i < 64; ++i) (void)src.next_sample();
  EXPECT_GT(src.next_sample().left, 0.0f);
  const auto& rec = bundle.record();
  ASSERT_GE(rec.event_count, 1);
  // Channel 20 is held at 15, the highest one. The CLAP source wraps instead and would turn it
  // into 4.
  EXPECT_EQ(rec.events[rec.event_count - 1].channel, 15);
  EXPECT_EQ(rec.events[rec.event_count - 1].pitch, 60);
  for (int i = 0; i < rec.param_count; ++i) EXPECT_NE(rec.params[i].id, 1u) << "no bend in fallback mode";

  src.release_note(PluginInstrumentMidiBundle::note_off(fallback));
  src.trigger_note(note(62, 2));   // pitch-bend mode: a centred bend is sent too
  // Two blocks: the release and the new note need one to take effect, after which the old note is
  // gone.
  for (int i = 0; i < 128; ++i) (void)src.next_sample();
  bool bend = false;
  // The scan covers the whole record, but the fallback note left no entry with id 1, so a match
  // can only come from the second note.
  for (int i = 0; i < rec.param_count; ++i) bend = bend || rec.params[i].id == 1u;
  EXPECT_TRUE(bend);
  EXPECT_NEAR(src.next_sample().left, 0.25f, 1e-6);   // only the second note sounds
}

// [SECTION] pitched test instruments --------------------------------------------------

// The left channel of note 69 after its block latency, for half a second.
std::vector<float> note_69(PluginInstrumentSource& source, double rate) {
  source.trigger_note(note(69));
  // Skips the block of latency, so that the returned sound starts with the note. It relies on a
  // source whose first block has already been run.
  for (int i = 0; i < 64; ++i) (void)source.next_sample();
  // Half a second at the given rate, for example 22050 frames at 44100 Hz.
  std::vector<float> left(static_cast<std::size_t>(rate / 2));
  for (float& v : left) v = source.next_sample().left;
  return left;
}

TEST(ToneInstruments, Note69Is440HzAtTheRateTheyWereActivatedWith) {
  for (const double rate : {44100.0, 48000.0, 96000.0}) {
    {
      auto created = create_clap_instance(
          testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"), std::string(tp::kToneId)));
      ASSERT_TRUE(created.ok()) << created.error();
      std::shared_ptr<ClapInstance> inst = *created;
      ASSERT_TRUE(inst->activate(rate, 64, 64).ok());
      ASSERT_TRUE(inst->start_processing());
      ClapInstrumentSource source(inst, false);
      // Runs the first block by hand, as the builder does for the instruments it makes. The timing
      // in note_69 counts on it.
      source.flush_block();
      const auto sound = note_69(source, rate);
      // One note at full velocity peaks at 0.25; this also shows that there is a sound at all
      // before its pitch is measured.
      EXPECT_NEAR(*std::max_element(sound.begin(), sound.end()), 0.25f, 1e-3f);
      const double hz = testing::rising_crossings_hz(sound, rate);
      EXPECT_LT(std::abs(testing::cents_between(hz, 440.0)), 0.1) << "CLAP tone at " << rate << ": " << hz << " Hz";
    }
    {
      testing::Vst3TestBundle bundle("QuorindelTone");
      auto plugin = load_vst3_plugin_with_layout(bundle.path(), rate, 0);
      ASSERT_TRUE(plugin.ok()) << plugin.error();
      auto runner = Vst3RealtimeRunner::create(std::move(plugin).value(), Vst3RealtimeRunner::kInstrumentQueueCapacity);
      // The runner has to be started before the source takes it over.
      ASSERT_TRUE(runner->start().ok());
      Vst3InstrumentSource source(std::move(runner), false);
      source.flush_block();
      const auto sound = note_69(source, rate);
      // The rate must arrive in the plug-in's setup, not only in the host's own arithmetic.
      EXPECT_EQ(bundle.record().setup_sample_rate, rate);
      const double hz = testing::rising_crossings_hz(sound, rate);
      EXPECT_LT(std::abs(testing::cents_between(hz, 440.0)), 0.1) << "VST3 tone at " << rate << ": " << hz << " Hz";
    }
  }
}

// [SECTION] builder ----------------------------------------------------------------------

TEST(BuildPluginInstrument, AClapEffectAsAnInstrumentGetsItsInputPortsSilent) {
  // Effects declare input ports; the process call must carry exactly those
  // (a real effect reads them and crashes on a missing one). Served with
  // silence, they play silence.
  const std::pair<std::string, std::string> effects[] = {
      {"quorindel_test_plugins", tp::kGainId}, {"quorindel_test_sidechain", "org.quorindel.test.sidechain"}};
  // The gain effect has one input port, the sidechain one two, so both a single port and several
  // are covered.
  for (const auto& [file, id] : effects) {
    const model::PluginDescriptor d = testing::clap_descriptor(testing::test_clap(file), id);
    auto errors = PluginLoadErrorRegistry::create();
    auto b = build_plugin_instrument(record_for(d.id), d, 9, PluginControlRegistry::create(), nullptr, false, errors);
    ASSERT_TRUE(b.has_value()) << file;
    // Four blocks, compared exactly: anything but silence on an input port could show up here.
    for (int i = 0; i < 64 * 4; ++i) ASSERT_EQ(b->source->next_sample(), StereoFrame{}) << file << " frame " << i;
    if (file == "quorindel_test_plugins") {
      EXPECT_EQ(report(*b->keepalive->instance()).last_inputs, 1u);
    }
  }
}

// No instrument is built in any of the three cases; the error registry tells them apart. A
// disabled record leaves no error, a failure leaves its reason under the instrument's number.
// There is no stub as in an effect chain.
TEST(BuildPluginInstrument, DisabledRecordsAndFailuresBuildNothing) {
  auto errors = PluginLoadErrorRegistry::create();
  auto controls = PluginControlRegistry::create();
  auto disabled = record_for(notes_descriptor().id);
  disabled.enabled = false;
  EXPECT_FALSE(build_plugin_instrument(disabled, notes_descriptor(), 1, controls, nullptr, false, errors));
  EXPECT_FALSE(errors->instrument_error(1));

  model::PluginDescriptor missing;
  missing.id = missing.path = "/nowhere/Lost.vst3";
  missing.name = "Lost";
  missing.tags = {"VST3"};
  EXPECT_FALSE(build_plugin_instrument(record_for(missing.id), missing, 2, controls, nullptr, false, errors));
  const auto text = errors->instrument_error(2);
  ASSERT_TRUE(text);
  // With no vendor set, the label is the bare name. The rest of the message is left open.
  EXPECT_EQ(text->rfind("Lost: ", 0), 0u) << *text;

  const auto crasher = testing::clap_descriptor(testing::test_clap("quorindel_test_crash_on_create"));
  const ProbeOptions probe = testing::real_probe();
  // The true turns the probe on. It meets the crash in a subprocess, so the test process never
  // loads this plug-in itself.
  EXPECT_FALSE(build_plugin_instrument(record_for(crasher.id), crasher, 3, controls, nullptr, true, errors, probe));
  const auto probed = errors->instrument_error(3);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->rfind("Unknown - quorindel_test_crash_on_create: subprocess probe failed — ", 0), 0u) << *probed;
}

}  // namespace
}  // namespace quorindel::plugins
