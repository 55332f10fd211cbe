#include "ui/shell/engine_startup.hpp"

#include <chrono>
#include <string_view>
#include <utility>

#include "audio/plugin_rack.hpp"
#include "audio/scheduler.hpp"
#include "core/boundary_failure.hpp"

namespace quorindel::ui::shell {

model::SequencerState startup_document() {
  model::SequencerState doc;
  doc.project.root = model::RhythmNode{.divisions = 3, .sample_id = 1, .volume = 1.0f, .pan = 0.0f, .children = {}};
  return doc;
}

SharedEngine create_shared_engine(model::AudioSettings settings, audio::SampleLibrary samples) {
  auto audio_queue = audio::AudioCommandQueue::create();
  auto transport_queue = audio::TransportCommandQueue::create();
  return SharedEngine{
      .audio_settings = std::move(settings),
      .samples = std::make_shared<audio::SharedSampleLibrary>(std::move(samples)),
      .plugin_controls = std::make_shared<plugins::PluginControlRegistry>(),
      .plugin_load_errors = std::make_shared<plugins::PluginLoadErrorRegistry>(),
      // The scheduler publishes transport positions, which count at the
      // transport clock's rate whatever rate the device runs at.
      .plugin_transport = plugins::PluginTransportState::create(static_cast<std::uint32_t>(audio::kTransportSampleRate)),
      .meters = audio::new_shared_meters(),
      .retire_ring = std::make_shared<audio::RetireRing>(),
      .audio_producer = std::move(audio_queue.producer),
      .audio_consumer = std::move(audio_queue.consumer),
      .transport_producer = std::move(transport_queue.producer),
      .transport_consumer = std::move(transport_queue.consumer),
      .playhead = std::make_shared<audio::PlayheadCell>(),
      .tempo = std::make_shared<audio::TempoCell>(),
      .document = std::make_shared<core::Guarded<model::SequencerState>>(startup_document()),
  };
}

EngineThreads start_engine_threads(SharedEngine& engine, std::shared_ptr<platform::AudioDevice> device) {
  EngineThreads threads;
  threads.retire_ring_ = engine.retire_ring;
  if (engine.audio_consumer && device) {
    audio::AudioEngineHandles handles{
        .commands = std::move(*engine.audio_consumer),
        .library = engine.samples,
        .controls = engine.plugin_controls,
        .meters = engine.meters,
        .retire_ring = engine.retire_ring,
        .plugin_transport = engine.plugin_transport,
        .device_buffer = engine.device_buffer,
        .device_clock = engine.device_clock,
    };
    engine.audio_consumer.reset();
    threads.audio_ = audio::start_audio(std::move(device), engine.audio_settings, std::move(handles));
  }
  if (engine.transport_consumer) {
    // Chains are built at the rate the mixer runs at: the stream's real rate
    // once the audio thread has opened it, else the settings' rate.
    std::uint32_t mixer_rate = engine.audio_settings.sample_rate;
    if (threads.audio_) {
      const audio::AudioOutputStatus status = threads.audio_->wait_started(std::chrono::seconds(5));
      if (status.sample_rate > 0) mixer_rate = status.sample_rate;
    }
    audio::SchedulerHandles handles(std::move(*engine.transport_consumer), engine.document, engine.audio_producer);
    engine.transport_consumer.reset();
    handles.controls = engine.plugin_controls;
    handles.load_errors = engine.plugin_load_errors;
    handles.plugin_transport = engine.plugin_transport;
    handles.tempo_cell = engine.tempo;
    handles.playhead_cell = engine.playhead;
    handles.retire = engine.retire_ring;
    handles.mixer_sample_rate = mixer_rate;
    handles.device_buffer = engine.device_buffer;
    handles.device_clock = engine.device_clock;
    audio::PluginRackHandles rack;
    rack.controls = engine.plugin_controls;
    rack.load_errors = engine.plugin_load_errors;
    rack.transport = engine.plugin_transport;
    rack.gate = engine.clap_editor_gate;
    rack.open_set = engine.clap_editor_open;
    auto plugin_rack = std::make_shared<audio::PluginRackReload>(std::move(rack));
    engine.plugin_rack = plugin_rack;
    threads.plugin_rack_ = plugin_rack;
    handles.plugin_rack = plugin_rack;
    handles.clap_gate = std::move(plugin_rack);
    threads.scheduler_ = audio::start_scheduler(std::move(handles), [](std::string_view what) {
      core::report_boundary_failure("scheduler", what);
    });
  }
  return threads;
}

audio::AudioOutputStatus EngineThreads::audio_status() const {
  return audio_ ? audio_->status() : audio::AudioOutputStatus{};
}

void EngineThreads::stop(audio::AudioCommandConsumer* unplayed) {
  if (scheduler_) {
    scheduler_->stop();
    scheduler_->join();
    scheduler_.reset();
  }
  // What the rack's builder is still building goes out to the audio side
  // while that side still takes it, so it comes back like every other
  // replaced plug-in.
  if (plugin_rack_) plugin_rack_->wait_idle();
  if (audio_) {
    audio_->stop();
    audio_.reset();
  }
  if (unplayed != nullptr) unplayed->drain([](audio::AudioCommand&&) {});
  if (retire_ring_) retire_ring_->collect();
  // Nothing of the engine holds a CLAP instance any more but the rack: its
  // builder destroys them all on their main thread.
  if (plugin_rack_) {
    plugin_rack_->shutdown();
    plugin_rack_.reset();
  }
}

}  // namespace quorindel::ui::shell
