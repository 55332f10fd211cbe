#include "ui/shell/engine_startup.hpp"

#include <utility>

namespace quorindel::ui::shell {

model::SequencerState startup_document() {
  model::SequencerState doc;
  doc.project.root = model::RhythmNode{.divisions = 3, .sample_id = 1, .volume = 1.0f, .pan = 0.0f, .children = {}};
  return doc;
}

SharedEngine create_shared_engine(model::AudioSettings settings, audio::SampleLibrary samples) {
  auto audio_queue = audio::AudioCommandQueue::create();
  auto transport_queue = audio::TransportCommandQueue::create();
  const std::uint32_t sample_rate = settings.sample_rate;
  return SharedEngine{
      .audio_settings = std::move(settings),
      .samples = std::make_shared<audio::SharedSampleLibrary>(std::move(samples)),
      .plugin_controls = std::make_shared<plugins::PluginControlRegistry>(),
      .plugin_load_errors = std::make_shared<plugins::PluginLoadErrorRegistry>(),
      .plugin_transport = std::make_shared<plugins::PluginTransportState>(sample_rate),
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
    };
    engine.audio_consumer.reset();
    threads.audio_ = audio::start_audio(std::move(device), engine.audio_settings, std::move(handles));
  }
  // The scheduler thread starts here once the scheduler is in: it takes the
  // transport consumer and also collects the retire ring on every pass.
  // Until then transport commands wait in their ring and are dropped when
  // it is full; the frame collects the retire ring.
  return threads;
}

audio::AudioOutputStatus EngineThreads::audio_status() const {
  return audio_ ? audio_->status() : audio::AudioOutputStatus{};
}

void EngineThreads::stop() {
  if (audio_) {
    audio_->stop();
    audio_.reset();
  }
  if (retire_ring_) retire_ring_->collect();
}

}  // namespace quorindel::ui::shell
