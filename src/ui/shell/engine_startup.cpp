#include "ui/shell/engine_startup.hpp"

#include <utility>

namespace quorindel::ui::shell {

model::SequencerState startup_document() {
  model::SequencerState doc;
  doc.project.root = model::RhythmNode{.divisions = 3, .sample_id = 1, .volume = 1.0f, .pan = 0.0f, .children = {}};
  return doc;
}

SharedEngine create_shared_engine(std::uint32_t sample_rate, audio::SampleLibrary samples) {
  auto audio_queue = audio::AudioCommandQueue::create();
  auto transport_queue = audio::TransportCommandQueue::create();
  SharedEngine engine{
      .sample_rate = sample_rate,
      .samples = std::make_shared<audio::SharedSampleLibrary>(std::move(samples)),
      .plugin_controls = std::make_shared<plugins::PluginControlRegistry>(),
      .plugin_load_errors = std::make_shared<plugins::PluginLoadErrorRegistry>(),
      .plugin_transport = std::make_shared<plugins::PluginTransportState>(sample_rate),
      .meters = audio::new_shared_meters(),
      .retire_ring = std::make_shared<audio::RetireRing>(),
      .mixer = std::nullopt,
      .audio_producer = std::move(audio_queue.producer),
      .audio_consumer = std::move(audio_queue.consumer),
      .transport_producer = std::move(transport_queue.producer),
      .transport_consumer = std::move(transport_queue.consumer),
      .playhead = std::make_shared<audio::PlayheadCell>(),
      .tempo = std::make_shared<audio::TempoCell>(),
      .document = std::make_shared<core::Guarded<model::SequencerState>>(startup_document()),
  };
  engine.mixer.emplace(sample_rate);
  engine.mixer->set_meters(engine.meters);
  engine.mixer->set_transport_sync(engine.plugin_transport, engine.plugin_controls);
  engine.mixer->set_retire_ring(engine.retire_ring);
  return engine;
}

EngineThreads start_engine_threads(SharedEngine& engine) {
  EngineThreads threads;
  threads.retire_ring_ = engine.retire_ring;
  // The audio thread (device callback) and the scheduler thread start here
  // once the device and scheduler layers are in: the mixer and the audio
  // consumer go to the audio thread, the transport consumer to the
  // scheduler, which also collects the retire ring on every pass. Until
  // then commands wait in their rings and are dropped when a ring is full.
  return threads;
}

void EngineThreads::stop() {
  audio_running_ = false;
  scheduler_running_ = false;
  if (retire_ring_) retire_ring_->collect();
}

}  // namespace quorindel::ui::shell
