// Stress of the command queues with real threads: the UI and the scheduler
// share the audio queue's producer half while the audio thread drains into a
// mixer and a third thread collects retired objects; the UI feeds the
// transport queue while the scheduler drains it. Built in every test build;
// run it under ThreadSanitizer to check the synchronisation itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <variant>
#include <vector>

#include "../commands_fixtures.hpp"
#include "audio/command_queues.hpp"
#include "audio/command_dispatch.hpp"

namespace quorindel::audio {
namespace {

using command_testing::Tally;
using command_testing::tracked_effects;

constexpr std::uint64_t kUi = 1;
constexpr std::uint64_t kScheduler = 2;
constexpr std::uint64_t kPerProducer = 20000;

std::uint64_t tag(std::uint64_t producer, std::uint64_t seq) { return (producer << 32) | seq; }

TEST(CommandQueuesStress, TwoProducersOneConsumerKeepOrderAndOwnership) {
  auto [producer, consumer] = AudioCommandQueue::create();
  auto transport = TransportCommandQueue::create();
  auto tally = std::make_shared<Tally>();
  auto controls = plugins::PluginControlRegistry::create();
  auto ring = std::make_shared<RetireRing>(64);
  RetireRing& retire = *ring;
  std::atomic<bool> producers_done{false};
  std::atomic<bool> audio_done{false};

  std::uint64_t ui_pushed = 0;
  std::uint64_t scheduler_pushed = 0;
  std::uint64_t transport_pushed = 0;
  int processors_sent = 0;
  std::uint64_t processors_pushed = 0;

  // The UI: waits for the producer, never retries a refused command.
  std::thread ui([&, p = producer, tp = transport.producer]() mutable {
    for (std::uint64_t i = 0; i < kPerProducer; ++i) {
      if (p.push_blocking(AudioCommand::Trigger{.sample = tag(kUi, i)})) ++ui_pushed;
      if (i % 64 == 0) {
        // Processors for a send that does not exist: retired by the audio thread.
        ++processors_sent;
        if (p.push_blocking(AudioCommand::SetSendPluginProcessors{.send_index = 2, .processors = tracked_effects(tally, 1)})) {
          ++processors_pushed;
        }
      }
      if (i % 512 == 0) {
        ++processors_sent;
        if (p.push_blocking(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 1)})) ++processors_pushed;
      }
      if (i % 8 == 0 && tp.push_blocking(TransportCommand::seek_bar(static_cast<std::uint32_t>(i)))) ++transport_pushed;
    }
  });

  // The scheduler: only tries; several commands per hold now and then.
  std::uint64_t transport_taken = 0;
  std::uint32_t last_bar = 0;
  bool transport_in_order = true;
  std::thread scheduler([&, p = producer]() mutable {
    std::uint64_t i = 0;
    while (i < kPerProducer) {
      if (i % 10 == 0) {
        if (auto step = p.try_lock()) {
          for (int k = 0; k < 3 && i < kPerProducer; ++k, ++i) {
            AudioCommand c = AudioCommand::Trigger{.sample = tag(kScheduler, i)};
            if ((*step)->push(std::move(c))) ++scheduler_pushed;
          }
          continue;
        }
      }
      if (p.try_push(AudioCommand::Trigger{.sample = tag(kScheduler, i)})) ++scheduler_pushed;
      ++i;
      transport.consumer.drain([&](TransportCommand&& c) {
        if (transport_taken > 0 && c.bar() <= last_bar) transport_in_order = false;
        last_bar = c.bar();
        ++transport_taken;
      });
      retire.collect();
    }
  });

  // The audio thread: drains into a mixer and renders.
  std::vector<std::uint64_t> last_seen{0, 0, 0};
  std::vector<std::uint64_t> received{0, 0, 0};
  bool in_order = true;
  std::thread audio([&, &consumer = consumer] {  // clang 14 cannot capture a structured binding
    Mixer mixer(48000);
    mixer.set_retire_ring(ring);  // the audio thread is its one producer
    const CommandContext context{controls.get()};
    std::vector<float> block(128);
    auto apply = [&](AudioCommand&& c) {
      if (const auto* t = std::get_if<AudioCommand::Trigger>(&c)) {
        const std::uint64_t who = t->sample >> 32;
        const std::uint64_t seq = t->sample & 0xffffffffu;
        if (received[who] > 0 && seq <= last_seen[who]) in_order = false;
        last_seen[who] = seq;
        ++received[who];
      }
      apply_audio_command(mixer, std::move(c), context);
    };
    for (;;) {
      const bool finished = producers_done.load();
      consumer.drain(apply);
      mixer.process_block({}, block);
      if (finished && consumer.empty()) break;
    }
    audio_done = true;
  });

  ui.join();
  scheduler.join();
  producers_done = true;
  audio.join();
  transport.consumer.drain([&](TransportCommand&&) { ++transport_taken; });
  retire.collect();

  EXPECT_TRUE(audio_done);
  EXPECT_TRUE(in_order);
  EXPECT_TRUE(transport_in_order);
  EXPECT_EQ(received[kUi], ui_pushed);
  EXPECT_EQ(received[kScheduler], scheduler_pushed);
  // Which producer wins the empty ring depends on the machine's load; the
  // ring starts empty, so together they always fill it at least once (the
  // processor commands take their slots too, when the audio thread is held
  // off until the ring is full).
  EXPECT_GE(ui_pushed + scheduler_pushed + processors_pushed, 1024u);
  EXPECT_EQ(transport_taken, transport_pushed);
  // Every processor was destroyed exactly once: sent, refused, retired or
  // replaced, and the last master processors with the mixer.
  EXPECT_EQ(tally->alive, 0);
  EXPECT_EQ(tally->destroyed, processors_sent);
}

}  // namespace
}  // namespace quorindel::audio
