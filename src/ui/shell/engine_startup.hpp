#pragma once
// The objects that live for the whole run and are shared between threads,
// created once at start-up in a fixed order, and the engine threads that use
// them.
//
//   SharedEngine engine = create_shared_engine(sample_rate, std::move(samples));
//   EngineThreads threads = start_engine_threads(engine);   // audio + scheduler
//   ... run the window ...
//   threads.stop();            // stream stopped, threads joined, ring collected
//
// Ownership: the consumer halves of both queues and the live mixer move into
// the threads; the GUI keeps the producers, the cells, the meters, the
// registries and the document.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/mixer.hpp"
#include "audio/retire_ring.hpp"
#include "audio/sample_library.hpp"
#include "audio/transport.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/transport_state.hpp"
#include "ui/shell/emergency_autosave.hpp"

namespace quorindel::ui::shell {

struct SharedEngine {
  std::uint32_t sample_rate = 48000;
  std::shared_ptr<audio::SharedSampleLibrary> samples;
  plugins::SharedPluginControlRegistry plugin_controls;
  plugins::SharedPluginLoadErrorRegistry plugin_load_errors;
  plugins::SharedPluginTransportState plugin_transport;
  audio::SharedMeters meters;
  audio::SharedRetireRing retire_ring;
  std::optional<audio::Mixer> mixer;  // moved into the audio thread
  audio::AudioCommandProducer audio_producer;
  std::optional<audio::AudioCommandConsumer> audio_consumer;
  audio::TransportCommandProducer transport_producer;
  std::optional<audio::TransportCommandConsumer> transport_consumer;
  audio::SharedPlayheadCell playhead;
  audio::SharedTempoCell tempo;
  SharedDocument document;
};

// The new document start-up gives the user: the model's defaults with the
// rhythm-tree record's root set to 3 divisions playing sample 1.
model::SequencerState startup_document();

// Creates every shared object (the mixer gets the meters, the plug-in
// transport state, the control registry and the retire ring).
SharedEngine create_shared_engine(std::uint32_t sample_rate, audio::SampleLibrary samples);

// The running audio and scheduler threads.
class EngineThreads {
 public:
  EngineThreads() = default;
  EngineThreads(EngineThreads&&) noexcept = default;
  EngineThreads& operator=(EngineThreads&&) noexcept = default;
  ~EngineThreads() { stop(); }

  // Stops the device stream and ends both threads; then destroys what the
  // audio side retired. Safe to call twice.
  void stop();

  bool audio_running() const noexcept { return audio_running_; }
  bool scheduler_running() const noexcept { return scheduler_running_; }

 private:
  friend EngineThreads start_engine_threads(SharedEngine& engine);
  bool audio_running_ = false;
  bool scheduler_running_ = false;
  audio::SharedRetireRing retire_ring_;
};

// Starts the audio thread (device output) and the scheduler thread, moving
// the mixer and the consumer halves out of `engine`.
EngineThreads start_engine_threads(SharedEngine& engine);

}  // namespace quorindel::ui::shell
