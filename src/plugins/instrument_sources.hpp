#pragma once
// Plug-in instrument sources: the generators the mixer owns for instruments
// whose sound comes from a hosted plug-in, and their builder.
//
//   auto built = build_plugin_instrument(record, entry, instrument_id, controls, transport,
//                                        manager.use_subprocess_probe, errors);
//   if (built) mixer.set_plugin_instrument_processor(id, std::move(built->source));
//   // keep built->keepalive (CLAP) while the source may run
//
// Timing: a source runs one 64-frame block behind. A note, release or
// all-notes-off waits for the next block, in the order the events arrived
// (a release before a retrigger of the same key stays before it), and the
// source places it at the frame within that block where it arrived (CLAP:
// the event's `time`; VST3: its `sampleOffset`), so a note triggered before
// frame f's next_sample() sounds from frame f + 64. Nothing already rendered
// is thrown away. The engine hands notes over 64 frames before they are due
// (the device callback's timed events, the render's lead-in), so a plug-in
// note sounds on the same frame as a sample voice at its position.
//
// ClapInstrumentSource, per trigger_note: the scale and note tuning
// messages as SysEx (when present), a pitch bend {0xE0|ch, lsb, msb} on
// port 0 (centred when a note tuning message retunes the key: one detune,
// never two), then a note-on (port 0, channel & 0x0F, velocity / 127) whose id
// is the bundle's or, for 0, the source's own counter (1, 2, ...). A release
// without an id finds the id its note-on used. All-notes-off sends CC 123 on
// channels 0..15, then a note-off for every sounding note.
//
// Vst3InstrumentSource adds its MIDI straight to the runner it owns (channel
// min(channel, 15)): a pitch bend unless the mode is the twelve-tone
// fallback with a centred bend, then the note-on; tuning messages are not
// sent, so the bend alone detunes (in mode Mts too).
//
// Real time: every operation runs on the audio (or render) thread, takes no
// lock and allocates nothing: events and SysEx bytes go into storage taken
// when the source is built (1024 events / 64 KiB per block; an event that
// does not fit is dropped), sounding notes into a fixed table.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_host.hpp"
#include "plugins/clap_param_feed.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/instrument_source.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/probe.hpp"
#include "plugins/transport_state.hpp"
#include "plugins/vst3_runner.hpp"

namespace quorindel::plugins {

// The delay of a plug-in instrument source, in frames.
inline constexpr std::uint32_t kPluginInstrumentLatency = 64;

// The output block both sources hand out frame by frame.
class InstrumentBlockClock {
 public:
  static constexpr std::uint32_t kFrames = 64;
  // Where in the next block an event arriving now belongs.
  std::uint32_t position() const noexcept { return read_; }
  // The next frame of the block; past its end `flush` renders the next block
  // (it must reset `read_`). A bypassed source stays silent and runs the
  // plug-in only when `pending` says events wait (an all-notes-off).
  template <class Flush>
  dsp::StereoFrame next(bool bypass, bool pending, Flush&& flush) {
    const dsp::StereoFrame frame{left[read_], right[read_]};
    if (++read_ < kFrames) return bypass ? dsp::StereoFrame{} : frame;
    if (bypass) {
      read_ = 0;
      std::fill(std::begin(left), std::end(left), 0.0f);
      std::fill(std::begin(right), std::end(right), 0.0f);
      if (pending) flush();
      return {};
    }
    flush();
    return frame;
  }
  float left[kFrames] = {};
  float right[kFrames] = {};
  std::uint32_t read_ = 0;
};

class ClapInstrumentSource final : public PluginInstrumentSource {
 public:
  // `instance` must be activated for 64-frame blocks and processing. Every
  // block takes the parameter changes waiting in `registry` for `key` (the
  // instrument's InstrumentSource slot), without waiting for its lock.
  ClapInstrumentSource(std::shared_ptr<ClapInstance> instance, bool bypass,
                       SharedPluginTransportState transport = nullptr,
                       PluginSlotKey key = PluginSlotKey{PluginRackTarget::InstrumentSource{0}, 0},
                       SharedPluginControlRegistry registry = nullptr);
  ~ClapInstrumentSource() override;
  ClapInstrumentSource(const ClapInstrumentSource&) = delete;
  ClapInstrumentSource& operator=(const ClapInstrumentSource&) = delete;

  dsp::StereoFrame next_sample() override;
  void trigger_note(const PluginInstrumentMidiBundle& note) override;
  void release_note(const PluginInstrumentMidiBundle& note) override;
  void set_bypass(bool bypass) override { bypass_ = bypass; }
  void all_notes_off() override;

  // Renders the next block with the events queued so far and restarts the
  // read position (the builder primes a source with one silent block).
  void flush_block();
  std::uint32_t latency_frames() const noexcept { return kPluginInstrumentLatency; }
  std::size_t sounding_count() const noexcept { return sounding_count_; }

  static constexpr std::size_t kMaxSounding = 512;
  // A release whose note-on is unknown addresses every note of its key.
  static constexpr std::uint32_t kAnyNoteId = 0xFFFFFFFFu;

 private:
  struct Sounding {
    std::uint8_t channel;
    std::uint8_t key;
    std::uint32_t note_id;
  };
  void queue_note(bool on, std::uint32_t note_id, std::uint8_t channel, std::uint8_t key, double velocity) noexcept;
  void queue_midi(const ShortMidiMessage& m) noexcept;
  void remove_sounding(std::uint8_t channel, std::uint8_t key, std::uint32_t note_id) noexcept;

  std::shared_ptr<ClapInstance> instance_;
  SharedPluginTransportState transport_;
  ClapParamFeed params_;
  ClapAudioBlock audio_;
  ClapInputEventList events_;
  ClapOutputEventList emitted_;
  InstrumentBlockClock clock_;
  Sounding sounding_[kMaxSounding] = {};
  std::size_t sounding_count_ = 0;
  std::uint32_t next_note_id_ = 1;
  std::uint64_t steady_time_ = 0;
  bool bypass_ = false;
};

class Vst3InstrumentSource final : public PluginInstrumentSource {
 public:
  // Takes the started runner.
  explicit Vst3InstrumentSource(std::unique_ptr<Vst3RealtimeRunner> runner, bool bypass);

  dsp::StereoFrame next_sample() override;
  void trigger_note(const PluginInstrumentMidiBundle& note) override;
  void release_note(const PluginInstrumentMidiBundle& note) override;
  void set_bypass(bool bypass) override { bypass_ = bypass; }
  void all_notes_off() override;

  void flush_block();
  std::uint32_t latency_frames() const noexcept { return kPluginInstrumentLatency; }
  Vst3RealtimeRunner& runner() noexcept { return *runner_; }

  static constexpr std::size_t kMaxSounding = 512;

 private:
  struct Sounding {
    std::uint8_t channel;
    std::uint8_t key;
  };

  std::unique_ptr<Vst3RealtimeRunner> runner_;
  Vst3AudioBuffers buffers_;
  InstrumentBlockClock clock_;
  Sounding sounding_[kMaxSounding] = {};
  std::size_t sounding_count_ = 0;
  float gain_ = 1.0f;
  bool bypass_ = false;
  bool pending_ = false;   // all-notes-off waiting for a block while bypassed
};

struct BuiltPluginInstrument {
  PluginInstrumentSourcePtr source;           // crash-guarded
  std::optional<ClapInstanceKeepalive> keepalive;  // the CLAP instance; none for VST3
  std::uint32_t latency_frames = kPluginInstrumentLatency;
};

// Loads the instrument's plug-in and builds its crash-guarded source; nothing
// when the record is disabled or the load failed (failures are logged and,
// with an error registry, recorded for the instrument).
std::optional<BuiltPluginInstrument> build_plugin_instrument(
    const model::HostedPlugin& record, const model::PluginDescriptor& entry, std::uint64_t instrument_id,
    SharedPluginControlRegistry registry, SharedPluginTransportState transport, bool use_subprocess_probe,
    SharedPluginLoadErrorRegistry errors = nullptr, const ProbeOptions& probe = {});

// The delay of a source (also inside a crash guard): 64 for the plug-in
// sources, 0 for anything else.
std::uint32_t plugin_instrument_latency(const PluginInstrumentSource& source) noexcept;

}  // namespace quorindel::plugins
