/*
 * Runs a real scheduler on the test's own thread, one pass at a time, so results do not depend on
 * timing. A test changes the shared document with edit(), queues a request with send(), and
 * nothing reaches the scheduler's snapshot or the audio queue until pass() runs. The rig and the
 * scheduler share the document, the cells and the audio producer, so a test can read results
 * directly or hold a lock to imitate a busy thread. The free functions below sort and name the
 * drained commands and build small pieces of a document.
 */
#pragma once
// A scheduler driven by hand for tests: real queues, a shared document, the
// cells, and an injected clock. Commands the scheduler sends are drained
// either into a list (to inspect) or into a private mixer (to render).
//
//   SchedulerRig rig;
//   rig.edit([](model::SequencerState& d) { d.bpm = 60.0f; });
//   rig.send(TransportCommand::reload_all());
//   rig.pass(1ms);                      // one pass, 1 ms after the previous
//   auto sent = rig.drain();            // the AudioCommands, in push order

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "audio/mixer.hpp"
#include "audio/command_dispatch.hpp"
#include "audio/scheduler.hpp"
#include "model/sequencer_state.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio::scheduler_testing {

using namespace std::chrono_literals;

// The scheduler is the last member, so it is destroyed first, while the queues and cells it was
// given still exist.
struct SchedulerRig {
  AudioCommandQueue::Halves audio = AudioCommandQueue::create();
  // Has no default value because a transport queue is created as two halves: this one stays here
  // and the consumer goes to the scheduler. The private constructor exists to split them.
  TransportCommandProducer transport_in;
  SharedDocument document = std::make_shared<core::Guarded<model::SequencerState>>();
  SharedTempoCell tempo = std::make_shared<TempoCell>();
  SharedPlayheadCell playhead = std::make_shared<PlayheadCell>();
  plugins::SharedPluginTransportState plugin_transport = plugins::PluginTransportState::create(48000);
  SharedRetireRing retire = std::make_shared<RetireRing>();
  plugins::SharedPluginControlRegistry controls = plugins::PluginControlRegistry::create();
  // Test time, moved by pass() alone. The scheduler is constructed with the same starting value.
  SchedulerClock::time_point now{};
  std::unique_ptr<Scheduler> scheduler;

  explicit SchedulerRig(std::shared_ptr<PluginRackStep> rack = nullptr,
                        std::shared_ptr<ClapEditorGateHook> gate = nullptr)
      : SchedulerRig(TransportCommandQueue::create(), std::move(rack), std::move(gate)) {}
  // A scheduler that looks ahead by the device buffer in `buffer_cell` (plus
  // its margin), as it does in the program.
  explicit SchedulerRig(SharedDeviceBufferCell buffer_cell, SharedDeviceClockCell clock_cell = nullptr)
      : SchedulerRig(TransportCommandQueue::create(), nullptr, nullptr, std::move(buffer_cell), std::move(clock_cell)) {}

  template <class F>
  void edit(F&& f) {
    // The lock is held while f runs, so a pass started from inside f would find the document busy
    // and leave its reload waiting.
    auto d = document->lock();
    f(*d);
  }
  void send(TransportCommand c) { transport_in.push_blocking(c); }
  void pass(SchedulerClock::duration dt = 500us) {
    // Time advances before the pass, so dt is the gap since the previous one: two default passes
    // and then pass(1ms) run at 0.5, 1 and 2 ms.
    now += dt;
    scheduler->pass(now);
  }
  // Every command waiting in the audio queue.
  std::vector<AudioCommand> drain() {
    std::vector<AudioCommand> out;
    // Commands are moved out, since some own what they carry, such as a processor in a unique_ptr.
    // Draining empties the queue, so a second call returns just what was sent in between.
    audio.consumer.drain([&](AudioCommand&& c) { out.push_back(std::move(c)); });
    return out;
  }
  // Applies every waiting command to `mixer`.
  void drain_into(Mixer& mixer) { drain_audio_commands(audio.consumer, mixer, CommandContext{}); }
  const Transport& transport() const { return scheduler->transport(); }

 private:
  // Takes both halves of the transport queue by value: the producer is moved out in the
  // initialiser and the consumer in the body, which leaves neither half behind in t.
  SchedulerRig(TransportCommandQueue::Halves t, std::shared_ptr<PluginRackStep> rack,
               std::shared_ptr<ClapEditorGateHook> gate, SharedDeviceBufferCell buffer_cell = nullptr,
               SharedDeviceClockCell clock_cell = nullptr)
      : transport_in(std::move(t.producer)) {
    // The document and the audio producer are passed without a move because the rig goes on using
    // them; the same holds for the shared cells below.
    SchedulerHandles h(std::move(t.consumer), document, audio.producer);
    h.plugin_transport = plugin_transport;
    h.tempo_cell = tempo;
    h.playhead_cell = playhead;
    h.retire = retire;
    h.controls = controls;
    // From here on the handles are moved, as the rig keeps no copy. A test that wants to look at
    // its gate, rack or device cells must hold its own pointer.
    h.clap_gate = std::move(gate);
    h.plugin_rack = std::move(rack);
    h.device_buffer = std::move(buffer_cell);
    h.device_clock = std::move(clock_cell);
    scheduler = std::make_unique<Scheduler>(std::move(h), now);
  }
};

// The commands of one alternative among `sent`.
template <class C>
std::vector<const C*> all_of(const std::vector<AudioCommand>& sent) {
  // The pointers refer into `sent`, so they are valid while that vector lives unchanged. Do not
  // call this on a temporary such as rig.drain(), and fetch them again after assigning a new list
  // to the same variable.
  std::vector<const C*> out;
  for (const AudioCommand& c : sent) {
    if (const C* x = std::get_if<C>(&c)) out.push_back(x);
  }
  return out;
}

template <class C>
std::size_t count_of(const std::vector<AudioCommand>& sent) {
  // Returns a plain number, so passing a temporary list is fine here, unlike with all_of.
  return all_of<C>(sent).size();
}

// Document pieces. note_at, pattern_of (one bar per entry of notes_per_bar,
// 4/4 unless beats_per_bar says otherwise), sample_instrument,
// plugin_instrument, clip_of.
// A short name per command, for order checks.
inline constexpr const char* kCommandNames[] = {"Trigger",
                                                "SetInstrumentEffects",
                                                "SetGlobalTuning",
                                                "SetInstrumentPluginProcessors",
                                                "PluginNoteOn",
                                                "PluginNoteOff",
                                                "SetPluginInstrumentProcessor",
                                                "SetInstrumentChannel",
                                                "SetMasterVolume",
                                                "SetMasterEffects",
                                                "SetSendEffects",
                                                "SetMasterPluginProcessors",
                                                "SetSendPluginProcessors",
                                                "SetPluginParameter",
                                                "SetBusEffects",
                                                "SetBusPluginProcessors",
                                                "SetBusChannel",
                                                "SetBusRouting",
                                                "AllNotesOff",
                                                "SetRecorder",
                                                "SyncPlaylistClips",
                                                "TransportSync",
                                                "ProvideMixerRoom",
                                                "UpdateInstrumentEffect",
                                                "SetInstrumentVolume",
                                                "UpdateRackEffect"};
// Catches a command added or removed without its name, but not a changed order: the names are
// looked up by variant index, so two swapped alternatives would still compile and be reported
// under each other's names.
static_assert(std::size(kCommandNames) == std::variant_size_v<AudioCommandVariant>);
inline std::string command_name(const AudioCommand& c) { return kCommandNames[c.index()]; }

inline std::vector<std::string> command_names(const std::vector<AudioCommand>& sent) {
  std::vector<std::string> out;
  for (const AudioCommand& c : sent) out.push_back(command_name(c));
  return out;
}

inline model::SequencedNote note_at(float start_beat, float duration, std::int16_t step = 0, float volume = 1.0f) {
  model::SequencedNote n;
  n.note = step;
  n.start_beat = start_beat;
  n.duration = duration;
  n.volume = volume;
  return n;
}

// The instrument may be nullopt for a pattern that belongs to none. An inner empty list still
// makes a bar, so {{}} gives one bar without notes.
inline model::Pattern pattern_of(std::uint64_t id, std::optional<std::uint64_t> instrument,
                                 std::vector<std::vector<model::SequencedNote>> notes_per_bar,
                                 std::vector<std::uint32_t> beats_per_bar = {}) {
  model::Pattern p;
  p.id = id;
  p.instrument_id = instrument;
  for (std::size_t k = 0; k < notes_per_bar.size(); ++k) {
    model::PatternBar bar;
    bar.notes = std::move(notes_per_bar[k]);
    // Bars past the end of beats_per_bar fall back to 4, so three bars with {3} become 3/4, 4/4
    // and 4/4. The lower number is fixed at 4.
    const std::uint32_t beats = k < beats_per_bar.size() ? beats_per_bar[k] : 4;
    bar.time_signature = model::TimeSignature{beats, 4};
    p.bars.push_back(std::move(bar));
  }
  return p;
}

// Without a sample id the instrument has nothing to play, which is enough for tests that look at
// commands and not at sound.
inline model::Instrument sample_instrument(std::uint64_t id, std::optional<model::SampleId> sample = std::nullopt) {
  model::Instrument i;
  i.id = id;
  i.sample_id = sample;
  return i;
}

// A default HostedPlugin is what marks the instrument as a plug-in one; it names no particular
// plug-in.
inline model::Instrument plugin_instrument(std::uint64_t id, model::MicrotonalMidiMode mode) {
  model::Instrument i;
  i.id = id;
  i.plugin_instrument = model::HostedPlugin{};
  i.microtonal_midi_mode = mode;
  return i;
}

// Start and length are in beats: clip_of(0, 0, 4) plays pattern 0 over beats 0 to 4, one 4/4 bar.
inline model::PatternClip clip_of(std::uint64_t pattern, float start, float length, bool repeat = false) {
  model::PatternClip c;
  c.pattern_id = pattern;
  c.start_beat = start;
  c.length_beats = length;
  c.repeat = repeat;
  return c;
}

}  // namespace quorindel::audio::scheduler_testing
