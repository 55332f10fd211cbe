/*
 * Checks the ring as a bounded queue, first on one thread, where filling, refusal, draining and
 * wrapping can be followed step by step, then with a producer thread feeding the test's own
 * thread. Owning element types make lifetime visible: a refused unique_ptr must stay with the
 * caller, and a shared_ptr's use count shows whether the ring destroys what it still holds.
 */
#include "core/spsc_ring.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace quorindel::core {
namespace {

TEST(SpscRing, KeepsOrderRefusesWhenFullAndLeavesRefusedValueWithCaller) {
  SpscRing<std::unique_ptr<int>> ring(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ring.try_push(std::make_unique<int>(i)));
  auto extra = std::make_unique<int>(99);
  EXPECT_FALSE(ring.try_push(std::move(extra)));
  ASSERT_NE(extra, nullptr);  // not moved from
  EXPECT_EQ(*extra, 99);
  for (int i = 0; i < 3; ++i) {
    auto v = ring.try_pop();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(**v, i);
  }
  EXPECT_FALSE(ring.try_pop().has_value());
  // Wraps around.
  for (int round = 0; round < 10; ++round) {
    EXPECT_TRUE(ring.try_push(std::make_unique<int>(round)));
    EXPECT_EQ(**ring.try_pop(), round);
  }
}

TEST(SpscRing, DestroysWhatIsLeftInside) {
  auto counter = std::make_shared<int>(0);
  {
    SpscRing<std::shared_ptr<int>> ring(4);
    EXPECT_TRUE(ring.try_push(std::shared_ptr<int>(counter)));
    EXPECT_TRUE(ring.try_push(std::shared_ptr<int>(counter)));
    // The local counter plus the two copies in the ring make 3.
    EXPECT_EQ(counter.use_count(), 3);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

TEST(SpscRing, TwoThreadsSeeEveryValueOnceInOrder) {
  SpscRing<int> ring(64);
  constexpr int kCount = 200000;
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      // A refused push leaves i alone, so the same value is offered again until there is room.
      int v = i;
      if (ring.try_push(std::move(v))) ++i;
    }
  });
  int expected = 0;
  while (expected < kCount) {
    if (auto v = ring.try_pop()) {
      ASSERT_EQ(*v, expected);
      ++expected;
    }
  }
  producer.join();
}

}  // namespace
}  // namespace quorindel::core
