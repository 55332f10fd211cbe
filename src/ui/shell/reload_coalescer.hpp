#pragma once
// Holds back scheduler reloads caused by continuous gestures (a drag on the
// Scale menu's EDO field, a knob or fader, typing), so a drag does not rebuild
// every chain each frame: per reload scope, the first change goes out at once,
// later ones at most one per 100 ms, and the last change is always sent.
//
//   ReloadCoalescer coalescer;                         // steady clock; tests inject one
//   if (coalescer.offer(ReloadScope::kChannels)) push(reload 0x04);   // t = 0: sent
//   coalescer.offer(ReloadScope::kChannels);           // t = 30 ms: held (false)
//   coalescer.offer(ReloadScope::kChannels);           // t = 60 ms: still one held
//   // each frame:
//   while (auto scope = coalescer.take_due()) push(reload *scope);  // t = 100 ms: sent once
//   coalescer.next_due();                              // when to repaint while one is held
//
// A scope is the whole scope byte of a Reload word: 0x04 and 0x0c are counted
// apart. GUI thread only.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "audio/transport_command.hpp"

namespace quorindel::ui::shell {

class ReloadCoalescer {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using ClockFunction = std::function<TimePoint()>;

  // Shortest time between two reloads of one scope.
  static constexpr std::chrono::milliseconds kInterval{100};

  explicit ReloadCoalescer(ClockFunction clock = [] { return Clock::now(); }) : clock_(std::move(clock)) {}

  // A change of `scope` now. True: send its reload now (no reload of that
  // scope within the last 100 ms). False: it is held and take_due() hands it
  // out once 100 ms have passed since the last one sent.
  bool offer(audio::ReloadScope scope);

  // One held scope whose time has come, now marked sent; none when no held
  // scope is due. Call until it gives none.
  std::optional<audio::ReloadScope> take_due();

  // The earliest time a held scope falls due; none when nothing is held.
  std::optional<TimePoint> next_due() const;

  // Time until next_due() from now (zero when already due); none when nothing
  // is held. The frame waits at most this long before it paints again.
  std::optional<Clock::duration> wait_for_due() const;

  bool holding() const noexcept;

 private:
  struct Scope {
    std::optional<TimePoint> last_sent;
    bool held = false;
  };

  ClockFunction clock_;
  std::array<Scope, 256> scopes_{};  // by scope byte
};

}  // namespace quorindel::ui::shell
