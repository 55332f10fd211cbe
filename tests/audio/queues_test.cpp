/*
 * Pins down the limits and ownership rules of the audio and transport command queues. Producer
 * copies share one lock: push_blocking waits for it, while try_push and try_lock give up at once.
 * Neither push waits for room, so a full ring refuses the command. The consumer drains in push
 * order without taking that lock. Tracked effects inside commands show when and on which thread a
 * refused or unapplied payload is destroyed.
 */
#include "audio/command_queues.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <variant>
#include <vector>

#include "commands_fixtures.hpp"

namespace quorindel::audio {
namespace {

using command_testing::Tally;
using command_testing::tracked_effects;

// Sample ids of the Trigger commands a drain delivers, in order.
std::vector<std::uint64_t> drain_trigger_ids(AudioCommandConsumer& consumer) {
  std::vector<std::uint64_t> ids;
  // std::get throws if the queue holds a command of another kind, so use this after pushing
  // nothing but Trigger commands.
  consumer.drain([&](AudioCommand&& c) { ids.push_back(std::get<AudioCommand::Trigger>(c).sample); });
  return ids;
}

TEST(AudioCommandQueue, HoldsExactly1024AndDropsThe1025th) {
  auto [producer, consumer] = AudioCommandQueue::create();
  EXPECT_EQ(consumer.capacity(), 1024u);
  for (std::uint64_t i = 0; i < 1024; ++i) {
    ASSERT_TRUE(producer.push_blocking(AudioCommand::Trigger{.sample = i}));
  }
  // The 1025th is refused and its payload destroyed by the producer at once.
  auto tally = std::make_shared<Tally>();
  // The blocking in the name concerns the lock: on a full ring the call returns false instead of
  // waiting for a drain. The command was passed by value or as a temporary, so its two effects are
  // gone when the call returns.
  EXPECT_FALSE(producer.push_blocking(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 2)}));
  EXPECT_EQ(tally->destroyed, 2);
  EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>(2, std::this_thread::get_id()));
  EXPECT_FALSE(producer.try_push(AudioCommand::Trigger{.sample = 5000}));

  std::vector<std::uint64_t> expected(1024);
  for (std::uint64_t i = 0; i < 1024; ++i) expected[i] = i;
  EXPECT_EQ(drain_trigger_ids(consumer), expected);
  EXPECT_TRUE(consumer.empty());
  EXPECT_EQ(consumer.drain([](AudioCommand&&) {}), 0u);

  // Room again once drained.
  EXPECT_TRUE(producer.try_push(AudioCommand::AllNotesOff{}));
}

TEST(TransportCommandQueue, HoldsExactly64AndDropsThe65th) {
  auto [producer, consumer] = TransportCommandQueue::create();
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(producer.push_blocking(TransportCommand::seek_bar(i)));
  EXPECT_FALSE(producer.push_blocking(TransportCommand::seek_bar(64)));
  std::vector<std::uint32_t> bars;
  EXPECT_EQ(consumer.drain([&](TransportCommand&& c) { bars.push_back(c.bar()); }), 64u);
  ASSERT_EQ(bars.size(), 64u);
  for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(bars[i], i);
  EXPECT_FALSE(consumer.pop().has_value());
}

TEST(CommandQueue, BusyProducerDropsForTheSchedulerAndMakesTheUiWait) {
  auto [producer, consumer] = AudioCommandQueue::create();
  auto tally = std::make_shared<Tally>();

  // Another thread (the UI in a long push, or the scheduler mid-step) holds the producer.
  std::promise<void> held;
  std::promise<void> release;
  // Captures a copy of the producer, yet its lock shuts out the original below, because both refer
  // to the same queue.
  std::thread holder([&, p = producer]() mutable {
    auto half = p.lock();
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the pushes below could run before the holder has the lock, and would then
  // succeed.
  held.get_future().wait();

  // Scheduler: does not wait; the command and what it owns are destroyed here.
  EXPECT_FALSE(producer.try_push(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 3)}));
  EXPECT_EQ(tally->destroyed, 3);
  EXPECT_FALSE(producer.try_lock().has_value());

  // UI: waits until the holder lets go, then pushes.
  auto ui = std::async(std::launch::async, [p = producer]() mutable {
    return p.push_blocking(AudioCommand::Trigger{.sample = 7});
  });
  // Still waiting after 50 ms, so the push is held up by the lock. The holder has to be released
  // before ui.get(), which would otherwise wait for ever.
  EXPECT_EQ(ui.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  holder.join();
  EXPECT_TRUE(ui.get());
  EXPECT_EQ(drain_trigger_ids(consumer), std::vector<std::uint64_t>{7});
}

TEST(CommandQueue, OneHoldPushesSeveralInOrder) {
  auto [producer, consumer] = AudioCommandQueue::create();
  {
    // Both pushes go through one hold, so no other producer can slip a command between them. The
    // lock is given up at the end of this block.
    auto step = producer.try_lock();
    ASSERT_TRUE(step.has_value());
    AudioCommand a = AudioCommand::Trigger{.sample = 1};
    AudioCommand b = AudioCommand::Trigger{.sample = 2};
    EXPECT_TRUE((*step)->push(std::move(a)));
    EXPECT_TRUE((*step)->push(std::move(b)));
  }
  EXPECT_EQ(drain_trigger_ids(consumer), (std::vector<std::uint64_t>{1, 2}));
}

TEST(CommandQueue, FullRingLeavesTheCommandWithTheHolder) {
  auto [producer, consumer] = TransportCommandQueue::create();
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(producer.try_push(TransportCommand::play()));

  auto audio = AudioCommandQueue::create();
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(audio.producer.try_push(AudioCommand::AllNotesOff{}));
  auto tally = std::make_shared<Tally>();
  AudioCommand kept = AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 1)};
  {
    auto step = audio.producer.lock();
    // A push through the lock moves from the command only if there is room. After a refusal the
    // caller may still read kept, or push it again later; push_blocking and try_push destroy what
    // they cannot place.
    EXPECT_FALSE(step->push(std::move(kept)));
  }
  // Still ours: the payload is intact until we drop it.
  EXPECT_EQ(std::get<AudioCommand::SetMasterPluginProcessors>(kept).processors.size(), 1u);
  EXPECT_EQ(tally->alive, 1);
}

TEST(CommandQueue, UnappliedCommandsDieWithTheQueue) {
  auto tally = std::make_shared<Tally>();
  {
    // The tally is declared outside this block so that it can be read after both queue halves, and
    // the undrained command with its four effects, are gone.
    auto [producer, consumer] = AudioCommandQueue::create();
    ASSERT_TRUE(producer.push_blocking(AudioCommand::SetMasterPluginProcessors{tracked_effects(tally, 4)}));
    EXPECT_EQ(tally->alive, 4);
  }
  EXPECT_EQ(tally->alive, 0);
  EXPECT_EQ(tally->destroyed, 4);
}

TEST(CommandQueue, ADrainTakesAtMostOneRingful) {
  auto [producer, consumer] = TransportCommandQueue::create();
  for (std::uint32_t i = 0; i < 64; ++i) ASSERT_TRUE(producer.push_blocking(TransportCommand::seek_bar(i)));
  // A producer that keeps pushing while the consumer applies cannot keep it
  // in the loop: what arrives meanwhile waits for the next drain.
  std::uint32_t next = 64;
  // The ring starts full, yet the pushes inside the callback succeed, since a command's slot is
  // free again by the time it is applied. The drain stops after 64 commands, leaving 64 to 127 for
  // the next one; without that bound this loop would not end.
  const std::size_t first = consumer.drain([&, &producer = producer](TransportCommand&&) {
    EXPECT_TRUE(producer.push_blocking(TransportCommand::seek_bar(next++)));
  });
  EXPECT_EQ(first, 64u);
  std::vector<std::uint32_t> bars;
  EXPECT_EQ(consumer.drain([&](TransportCommand&& c) { bars.push_back(c.bar()); }), 64u);
  EXPECT_EQ(bars.front(), 64u);
  EXPECT_EQ(bars.back(), 127u);
}

}  // namespace
}  // namespace quorindel::audio
