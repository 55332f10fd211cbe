#pragma once
// The objects that live for the whole run and are shared between threads,
// created once at start-up in a fixed order, and the engine threads that use
// them.
//
//   SharedEngine engine = create_shared_engine(settings, std::move(samples));
//   EngineThreads threads = start_engine_threads(engine, platform::make_rtaudio_device());
//   ... run the window ...
//   threads.stop();            // stream stopped, threads joined, ring collected
//
// Ownership: the consumer halves of both queues move into the threads (the
// audio thread builds the live mixer at the rate its stream got); the GUI
// keeps the producers, the cells, the meters, the registries and the
// document.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/audio_output.hpp"
#include "audio/retire_ring.hpp"
#include "audio/scheduler.hpp"
#include "audio/sample_library.hpp"
#include "audio/transport.hpp"
#include "model/audio_settings.hpp"
#include "platform/audio_device.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/transport_state.hpp"
#include "ui/shell/emergency_autosave.hpp"

namespace quorindel::audio {
class PluginRackReload;
}  // namespace quorindel::audio

namespace quorindel::ui::shell {

struct SharedEngine {
  model::AudioSettings audio_settings;  // the global settings read at start-up
  std::shared_ptr<audio::SharedSampleLibrary> samples;
  plugins::SharedPluginControlRegistry plugin_controls;
  plugins::SharedPluginLoadErrorRegistry plugin_load_errors;
  plugins::SharedPluginTransportState plugin_transport;
  audio::SharedMeters meters;
  audio::SharedRetireRing retire_ring;
  audio::AudioCommandProducer audio_producer;
  std::optional<audio::AudioCommandConsumer> audio_consumer;
  audio::TransportCommandProducer transport_producer;
  std::optional<audio::TransportCommandConsumer> transport_consumer;
  audio::SharedPlayheadCell playhead;
  audio::SharedDeviceBufferCell device_buffer = std::make_shared<std::atomic<std::uint32_t>>(0);
  audio::SharedDeviceClockCell device_clock = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::SharedTempoCell tempo;
  SharedDocument document;
  // The hand-over of plug-in instruments to their editors (UI and scheduler).
  plugins::SharedClapEditorGate clap_editor_gate = plugins::ClapEditorGate::create();
  plugins::SharedClapEditorOpenSet clap_editor_open = plugins::ClapEditorOpenSet::create();
  // The scheduler's plug-in rack (start_engine_threads makes it): the shell
  // asks it which editors a plug-in reload would leave stale.
  std::shared_ptr<audio::PluginRackReload> plugin_rack = nullptr;
};

// The new document start-up gives the user: the model's defaults with the
// rhythm-tree record's root set to 3 divisions playing sample 1.
model::SequencerState startup_document();

// Creates every shared object. The plug-in transport state counts at the
// transport clock's rate (audio::kTransportSampleRate), the rate of the
// positions the scheduler publishes into it, whatever the device's rate.
SharedEngine create_shared_engine(model::AudioSettings settings, audio::SampleLibrary samples);

// The running audio and scheduler threads.
class EngineThreads {
 public:
  EngineThreads() = default;
  EngineThreads(EngineThreads&&) noexcept = default;
  EngineThreads& operator=(EngineThreads&&) noexcept = default;
  ~EngineThreads() { stop(); }

  // Stops the device stream and ends both threads; then destroys what the
  // audio side retired, and last shuts the plug-in rack down, which destroys
  // every CLAP instance of the engine on its main thread (the rack's builder)
  // and returns when that is done. Safe to call twice. `unplayed` is the
  // queue's consumer half when no device took it (no output device): what
  // the scheduler left in the queue is let go of before the rack shuts down.
  void stop(audio::AudioCommandConsumer* unplayed = nullptr);

  // What the output stream runs with (Starting before the thread opened it;
  // a default status once stopped).
  audio::AudioOutputStatus audio_status() const;

 private:
  friend EngineThreads start_engine_threads(SharedEngine& engine, std::shared_ptr<platform::AudioDevice> device);
  std::unique_ptr<audio::SchedulerThread> scheduler_;
  std::unique_ptr<audio::AudioOutput> audio_;
  audio::SharedRetireRing retire_ring_;
  std::shared_ptr<audio::PluginRackReload> plugin_rack_;
};

// Starts the audio thread on `device` (the settings' device, buffer and
// channels) and the scheduler thread, moving the consumer halves out of
// `engine`.
EngineThreads start_engine_threads(SharedEngine& engine, std::shared_ptr<platform::AudioDevice> device);

}  // namespace quorindel::ui::shell
