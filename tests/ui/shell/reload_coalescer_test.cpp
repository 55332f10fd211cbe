// The reload coalescer on an injected clock: first change at once, one per
// 100 ms per scope, the last always sent, and when to repaint meanwhile.

#include "ui/shell/reload_coalescer.hpp"

#include <gtest/gtest.h>

namespace quorindel::ui::shell {
namespace {

using audio::ReloadScope;
using namespace std::chrono_literals;

struct FakeClock {
  ReloadCoalescer::TimePoint now{};
  ReloadCoalescer::ClockFunction function() {
    return [this] { return now; };
  }
};

TEST(ReloadCoalescer, FirstAtOnceThenOneEvery100MsAndTheLastAlwaysSent) {
  FakeClock clock;
  ReloadCoalescer c(clock.function());
  EXPECT_TRUE(c.offer(ReloadScope::kChannels));  // t 0: at once
  EXPECT_FALSE(c.next_due());
  clock.now += 16ms;
  EXPECT_FALSE(c.offer(ReloadScope::kChannels));  // held
  clock.now += 16ms;
  EXPECT_FALSE(c.offer(ReloadScope::kChannels));  // still the one held
  EXPECT_EQ(c.next_due(), ReloadCoalescer::TimePoint{} + 100ms);
  EXPECT_EQ(c.wait_for_due(), std::chrono::steady_clock::duration{68ms});
  EXPECT_FALSE(c.take_due());
  clock.now = ReloadCoalescer::TimePoint{} + 99ms;
  EXPECT_FALSE(c.take_due());
  clock.now = ReloadCoalescer::TimePoint{} + 100ms;
  EXPECT_EQ(c.take_due(), ReloadScope::kChannels);
  EXPECT_FALSE(c.take_due());  // sent once
  EXPECT_FALSE(c.holding());
  // The next change within 100 ms of that send is held again.
  clock.now += 50ms;
  EXPECT_FALSE(c.offer(ReloadScope::kChannels));
  clock.now += 200ms;
  EXPECT_EQ(c.wait_for_due(), std::chrono::steady_clock::duration::zero());
  EXPECT_EQ(c.take_due(), ReloadScope::kChannels);
  // Quiet for 100 ms: the next change goes at once.
  clock.now += 100ms;
  EXPECT_TRUE(c.offer(ReloadScope::kChannels));
}

TEST(ReloadCoalescer, ScopesAreCountedApart) {
  FakeClock clock;
  ReloadCoalescer c(clock.function());
  EXPECT_TRUE(c.offer(ReloadScope::kChannels));
  EXPECT_TRUE(c.offer(ReloadScope::kPlaylist));
  EXPECT_TRUE(c.offer(ReloadScope::kChannels | ReloadScope::kPlugins));
  clock.now += 10ms;
  EXPECT_FALSE(c.offer(ReloadScope::kChannels));
  EXPECT_FALSE(c.offer(ReloadScope::kPlaylist));
  clock.now += 90ms;
  const auto first = c.take_due();
  const auto second = c.take_due();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bits | second->bits, 0x06);
  EXPECT_FALSE(c.take_due());
}

}  // namespace
}  // namespace quorindel::ui::shell
