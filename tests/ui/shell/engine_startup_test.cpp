// The engine the program starts: hosted plug-ins see the song position the
// transport is at, whatever rate the audio device runs at.

#include "ui/shell/engine_startup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugins/clap/events.hpp"

namespace quorindel::ui::shell {
namespace {

TEST(EngineStartup, PluginsSeeTheTransportPositionAtAnyDeviceRate) {
  for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    model::AudioSettings settings;
    settings.sample_rate = rate;
    SharedEngine engine = create_shared_engine(settings, audio::SampleLibrary{});
    EngineThreads threads = start_engine_threads(engine, nullptr);  // the scheduler alone
    engine.transport_producer.push_blocking(audio::TransportCommand::seek_beat(6.0f));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (engine.plugin_transport->position_samples() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    threads.stop();

    // Beat 6 at 120 BPM: 3 seconds.
    const plugins::clap::EventTransport e = engine.plugin_transport->clap_transport();
    EXPECT_EQ(e.song_pos_beats, std::int64_t{6} << 31);
    EXPECT_EQ(e.song_pos_seconds, std::int64_t{3} << 31);
    EXPECT_EQ(e.tempo, 120.0);
  }
}

}  // namespace
}  // namespace quorindel::ui::shell
