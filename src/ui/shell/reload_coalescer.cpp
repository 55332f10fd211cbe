/*
 * Limits how often each reload scope is sent, using one last-sent time and one held flag per scope
 * byte. offer() sends at once or sets the flag, and take_due() later turns a set flag into a
 * single send.
 */
#include "ui/shell/reload_coalescer.hpp"

#include <algorithm>

namespace quorindel::ui::shell {

bool ReloadCoalescer::offer(audio::ReloadScope scope) {
  Scope& s = scopes_[scope.bits];
  const TimePoint now = clock_();
  // A gap of exactly 100 ms already sends; clearing held here keeps take_due() from sending the
  // same change again.
  if (!s.last_sent || now - *s.last_sent >= kInterval) {
    s.last_sent = now;
    s.held = false;
    return true;
  }
  s.held = true;
  return false;
}

std::optional<audio::ReloadScope> ReloadCoalescer::take_due() {
  const TimePoint now = clock_();
  for (std::size_t bits = 0; bits < scopes_.size(); ++bits) {
    Scope& s = scopes_[bits];
    // held is set only after a first send, so last_sent has a value here.
    if (!s.held || now - *s.last_sent < kInterval) continue;
    s.held = false;
    s.last_sent = now;
    return audio::ReloadScope{static_cast<std::uint8_t>(bits)};
  }
  return std::nullopt;
}

std::optional<ReloadCoalescer::TimePoint> ReloadCoalescer::next_due() const {
  std::optional<TimePoint> due;
  for (const Scope& s : scopes_) {
    if (!s.held) continue;
    const TimePoint at = *s.last_sent + kInterval;
    due = due ? std::min(*due, at) : at;
  }
  return due;
}

std::optional<ReloadCoalescer::Clock::duration> ReloadCoalescer::wait_for_due() const {
  const std::optional<TimePoint> due = next_due();
  if (!due) return std::nullopt;
  return std::max(Clock::duration::zero(), *due - clock_());
}

bool ReloadCoalescer::holding() const noexcept {
  return std::any_of(scopes_.begin(), scopes_.end(), [](const Scope& s) { return s.held; });
}

}  // namespace quorindel::ui::shell
