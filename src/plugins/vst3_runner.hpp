#pragma once
// The real-time side of a VST3 plug-in:
//
//   - Vst3AudioBuffers: planar 32-bit buffers (input and output channels of a
//     fixed frame count) that a block is processed in;
//   - Vst3ControlQueue: the control handle other threads push parameter
//     changes, short MIDI messages, tempo and play state into (a bounded
//     ring; a push into a full ring is lost and returns false). The control
//     registry serialises producers under its VST3 mutex; pushes are also
//     safe from several threads at once;
//   - Vst3RealtimeRunner: owns the plug-in and, on every process() call,
//     drains the queue into the block's parameter changes and events, fills
//     the process context, and calls the plug-in in the calling thread.
//
//   auto runner = Vst3RealtimeRunner::create(std::move(plugin), 256, transport);
//   registry->register_vst3(key, runner->control(), runner->controller_link());
//   runner->start();
//   Vst3AudioBuffers io(2, 2, 64, 48000);
//   runner->process(io);   // audio thread
//
// MIDI: note on/off and poly pressure become note events on event bus 0 at
// offset 0. Control changes, channel pressure and pitch bend become parameter
// changes where the plug-in maps them (IMidiMapping, read once when the runner
// is built); value / 127, and bend / 16383 (8192 -> 0.50003). CC 123 (all
// notes off) and CC 120 (all sound off) also end every note the runner has
// sent on that channel and not yet ended.
//
// Process context, every block: from the shared transport state when one is
// given (tempo, play state, position in samples converted to the plug-in's
// rate, meter numerator over 4), else from the last tempo and play state
// pushed (120 BPM, stopped at first) with a position that advances while
// playing. Quarter notes = seconds x BPM / 60: sample 96000 at 48 kHz and
// 120 BPM is quarter note 4.
//
// Real time: process() allocates nothing, takes no lock and calls the
// plug-in once; errors raised by the plug-in propagate to the caller (the
// crash guard).

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "core/spsc_ring.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/transport_state.hpp"
#include "plugins/vst3_plugin.hpp"

namespace quorindel::plugins {

class Vst3AudioBuffers {
 public:
  Vst3AudioBuffers(int input_channels, int output_channels, int frames, double sample_rate);

  int input_channels() const noexcept { return inputs_; }
  int output_channels() const noexcept { return outputs_; }
  int frames() const noexcept { return frames_; }
  double sample_rate() const noexcept { return sample_rate_; }

  std::span<float> input(int channel) noexcept;
  std::span<float> output(int channel) noexcept;
  std::span<const float> input(int channel) const noexcept;
  std::span<const float> output(int channel) const noexcept;
  // Zeroes every input and output channel.
  void clear() noexcept;

 private:
  int inputs_;
  int outputs_;
  int frames_;
  double sample_rate_;
  std::vector<float> samples_;   // inputs then outputs, channel after channel
};

// One message on a runner's control queue.
struct Vst3ControlMessage {
  enum class Kind : std::uint8_t { Parameter, Midi, Tempo, Playing };
  Kind kind = Kind::Parameter;
  std::uint32_t param_id = 0;
  double value = 0.0;            // normalized value, tempo in BPM, or 1/0 playing
  ShortMidiMessage midi{};
};

class Vst3ControlQueue final : public Vst3RealtimeControl {
 public:
  explicit Vst3ControlQueue(std::size_t capacity) : ring_(capacity) {}

  bool push_parameter(std::uint32_t param_id, double normalized_value) override;
  bool push_midi(const ShortMidiMessage& message) override;
  bool push_tempo(double bpm) override;
  bool push_playing(bool playing) override;

  std::size_t capacity() const noexcept { return ring_.capacity(); }
  // Consumer side (the runner).
  std::optional<Vst3ControlMessage> pop() noexcept { return ring_.try_pop(); }

 private:
  bool push(const Vst3ControlMessage& m) noexcept;

  core::SpscRing<Vst3ControlMessage> ring_;
  std::atomic_flag producer_busy_ = ATOMIC_FLAG_INIT;
};

namespace detail {
class Vst3ParameterChanges;
class Vst3EventList;

// The lists a block hands the plug-in.
struct Vst3BlockLists {
  vst3::IParameterChanges* input_changes = nullptr;
  vst3::IParameterChanges* output_changes = nullptr;
  vst3::IEventList* input_events = nullptr;
  vst3::IEventList* output_events = nullptr;
};

// The bus records and channel pointers a block's ProcessData points at, sized
// once for a layout, with a silent channel for input bus channels beyond the
// buffers and a discarded one for output bus channels beyond them. The
// real-time runner keeps one; a one-off silent block builds its own.
class Vst3BlockBuses {
 public:
  Vst3BlockBuses() = default;
  Vst3BlockBuses(const Vst3BusLayout& layout, int max_frames);

  // Points the buses at `buffers` (channels in bus order) and returns the
  // 32-bit real-time ProcessData for buffers.frames() frames. Allocates
  // nothing; the result is valid while this object, the buffers, the lists
  // and the context live.
  vst3::ProcessData wire(Vst3AudioBuffers& buffers, const Vst3BlockLists& lists,
                         vst3::ProcessContext* context) noexcept;

 private:
  std::vector<int> input_channels_;   // per bus
  std::vector<int> output_channels_;
  std::vector<vst3::AudioBusBuffers> input_buses_;
  std::vector<vst3::AudioBusBuffers> output_buses_;
  std::vector<float*> input_pointers_;
  std::vector<float*> output_pointers_;
  std::vector<float> silent_input_;
  std::vector<float> discarded_output_;
};
}  // namespace detail

class Vst3RealtimeRunner {
 public:
  // Control-queue sizes the loaders use.
  static constexpr std::size_t kEffectQueueCapacity = 256;
  static constexpr std::size_t kInstrumentQueueCapacity = 2048;

  // Takes the plug-in (and the parameter values queued on it, which reach the
  // processor with the first block). Allocates everything process() needs.
  static std::unique_ptr<Vst3RealtimeRunner> create(std::unique_ptr<Vst3Plugin> plugin,
                                                    std::size_t queue_capacity,
                                                    SharedPluginTransportState transport = nullptr);
  ~Vst3RealtimeRunner();
  Vst3RealtimeRunner(const Vst3RealtimeRunner&) = delete;
  Vst3RealtimeRunner& operator=(const Vst3RealtimeRunner&) = delete;

  // Starts processing (set_processing on the plug-in).
  core::Result<void> start();

  // The producer side, for the control registry.
  std::shared_ptr<Vst3ControlQueue> control() const noexcept { return queue_; }
  // The plug-in's controller for values the program sets (GUI thread);
  // detached when the runner goes.
  const Vst3ControllerHandle& controller_link() const noexcept { return controller_link_; }

  // Applies the queued control messages and processes one block of
  // buffers.frames() frames (at most the plug-in's maximum block) in the
  // calling thread. Input channels are handed to the input buses in bus
  // order, output channels read from the output buses the same way; bus
  // channels beyond the buffers read silence and are discarded. Returns the
  // plug-in's result (kInvalidArgument without calling it for an oversized
  // block or before start()).
  vst3::tresult process(Vst3AudioBuffers& buffers);

  // For the thread that calls process() (an instrument source owning the
  // runner): adds a short MIDI message to the next block directly, without
  // the queue, at `sample_offset` frames into the block (its note events'
  // sampleOffset, its mapped controllers' point). False when the block's
  // event list is full.
  bool add_midi(const ShortMidiMessage& message, std::int32_t sample_offset = 0) noexcept;

  // The same for one note with what MIDI cannot carry: the note id and a
  // tuning in cents (+50 sounds a quarter tone above the key).
  struct Note {
    bool on = true;
    std::int16_t channel = 0;     // 0..15
    std::int16_t pitch = 60;      // MIDI key 0..127
    float velocity = 1.0f;        // 0..1
    std::int32_t note_id = -1;    // -1: none
    float tuning_cents = 0.0f;
  };
  bool add_note(const Note& note) noexcept;

  Vst3Plugin& plugin() noexcept { return *plugin_; }
  // The process context of the last block (for tests and diagnostics).
  const vst3::ProcessContext& last_context() const noexcept { return context_; }

 private:
  Vst3RealtimeRunner() = default;
  void drain_queue() noexcept;
  void add_parameter(std::uint32_t id, double value, std::int32_t sample_offset = 0) noexcept;
  void fill_context(int frames) noexcept;
  void end_notes(int channel) noexcept;

  std::unique_ptr<Vst3Plugin> plugin_;
  std::shared_ptr<Vst3ControlQueue> queue_;
  Vst3ControllerHandle controller_link_;
  SharedPluginTransportState transport_;
  vst3::Ptr<detail::Vst3ParameterChanges> input_changes_;
  vst3::Ptr<detail::Vst3ParameterChanges> output_changes_;
  vst3::Ptr<detail::Vst3EventList> input_events_;
  vst3::Ptr<detail::Vst3EventList> output_events_;

  // MIDI controller number -> parameter, per channel (bus 0).
  struct Mapping {
    std::uint32_t param_id = 0;
    bool mapped = false;
  };
  std::array<std::array<Mapping, vst3::kCtrlNumberCount>, 16> midi_map_{};
  std::array<std::bitset<128>, 16> held_notes_{};

  detail::Vst3BlockBuses buses_;

  vst3::ProcessContext context_{};
  double tempo_ = 120.0;          // last pushed tempo
  bool playing_ = false;          // last pushed play state
  std::int64_t own_position_ = 0; // position while no transport state is given
  std::int64_t continuous_ = 0;
  bool started_ = false;
};

// Processes one silent block (the plug-in's block size, every bus, its
// pending parameter values at offset 0) on the calling thread, starting
// processing for it and stopping it after. A temporary or editor instance
// runs it after its state or values were set and before its state is read:
// a plug-in that applies a loaded state on its audio thread (mda JX10) hands
// back the old one until it has processed.
core::Result<void> process_silent_block(Vst3Plugin& plugin);

}  // namespace quorindel::plugins
