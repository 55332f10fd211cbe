/*
 * Checks that objects handed over with retire stay alive until collect destroys them on the thread
 * that calls it. The edges are a full ring, objects that own no heap memory, a ring destroyed
 * while still holding objects, and two collectors at once. A shared Tally outlives the tracked
 * effects and records how many live, how many died and on which thread.
 */
#include "audio/retire_ring.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands_fixtures.hpp"

namespace quorindel::audio {
namespace {

using command_testing::Tally;
using command_testing::tracked_effects;

TEST(RetireRing, DestroysOnTheCollectingThread) {
  auto tally = std::make_shared<Tally>();
  RetireRing ring(4);
  std::thread audio([&] {
    EXPECT_TRUE(ring.retire(tracked_effects(tally, 2)));
    EXPECT_TRUE(ring.retire(std::unique_ptr<dsp::Effect>(std::make_unique<command_testing::TrackedEffect>(tally))));
  });
  audio.join();
  EXPECT_EQ(tally->alive, 3);
  EXPECT_EQ(tally->destroyed, 0);

  // collect counts retired objects, not what they contain: a vector of two effects and a single
  // one make 2, though three effects die.
  EXPECT_EQ(ring.collect(), 2u);
  EXPECT_EQ(tally->alive, 0);
  EXPECT_EQ(tally->destroyed_on, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  EXPECT_EQ(ring.collect(), 0u);
}

TEST(RetireRing, FullRingDestroysInPlace) {
  auto tally = std::make_shared<Tally>();
  RetireRing ring(2);
  EXPECT_TRUE(ring.retire(tracked_effects(tally, 1)));
  EXPECT_TRUE(ring.retire(tracked_effects(tally, 1)));
  EXPECT_EQ(ring.overflow_count(), 0u);
  // With both slots taken, the effect dies inside this call on the retiring thread. The two queued
  // before it are untouched, so the later collect still returns 2 and the total reaches 3.
  EXPECT_FALSE(ring.retire(tracked_effects(tally, 1)));  // the last resort
  EXPECT_EQ(tally->destroyed, 1);
  EXPECT_EQ(ring.overflow_count(), 1u);  // counted, for tests and the status line
  EXPECT_EQ(ring.collect(), 2u);
  EXPECT_EQ(tally->destroyed, 3);
}

TEST(RetireRing, OnlyObjectsWithoutHeapMemoryAreDropped) {
  RetireRing ring(3);
  EXPECT_FALSE(ring.retire_unless_empty(std::vector<dsp::EffectPtr>{}));
  // Emptied but still holding its room: that room is freed by the collector.
  std::vector<int> emptied(100);
  emptied.clear();
  EXPECT_TRUE(ring.retire_unless_empty(std::move(emptied)));
  EXPECT_FALSE(ring.retire_unless_empty(std::unique_ptr<dsp::Effect>{}));
  EXPECT_FALSE(ring.retire_unless_empty(std::shared_ptr<int>{}));
  // 100 characters exceed the small-string buffer of the common standard libraries, so this string
  // owns heap memory.
  EXPECT_TRUE(ring.retire_unless_empty(std::string(100, 'x')));
  EXPECT_TRUE(ring.retire_unless_empty(std::make_shared<int>(3)));
  EXPECT_EQ(ring.collect(), 3u);
}

TEST(RetireRing, UncollectedObjectsDieWithTheRing) {
  auto tally = std::make_shared<Tally>();
  {
    RetireRing ring;
    EXPECT_EQ(ring.capacity(), kRetireRingCapacity);
    ring.retire(tracked_effects(tally, 5));
  }
  EXPECT_EQ(tally->alive, 0);
}

TEST(RetireRing, OnlyOneCollectorAtATime) {
  // A collector that is busy destroying makes a second one return at once.
  auto ring = std::make_shared<RetireRing>(4);
  std::promise<void> inside;
  std::promise<void> finish;
  auto finish_future = finish.get_future().share();
  struct Blocker {
    std::promise<void>* inside;
    std::shared_future<void> finish;
    Blocker(std::promise<void>* i, std::shared_future<void> f) : inside(i), finish(std::move(f)) {}
    // Clearing the source's pointer makes a moved-from Blocker die without signalling or waiting.
    // Otherwise the temporary passed to retire would block right there, before a collector had
    // started.
    Blocker(Blocker&& o) noexcept : inside(std::exchange(o.inside, nullptr)), finish(o.finish) {}
    ~Blocker() {
      if (inside == nullptr) return;
      inside->set_value();
      finish.wait();
    }
  };
  ring->retire(Blocker(&inside, finish_future));
  std::thread first([&] { EXPECT_EQ(ring->collect(), 1u); });
  inside.get_future().wait();
  EXPECT_EQ(ring->collect(), 0u);
  // Must come before the join: the first collector sits in the Blocker's destructor until this is
  // set.
  finish.set_value();
  first.join();
}

}  // namespace
}  // namespace quorindel::audio
