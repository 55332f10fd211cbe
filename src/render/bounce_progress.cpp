/*
 * Carries the phase text, frame counts, left-out names and result from the render thread to the
 * thread that polls. The texts, the names and the result each have their own mutex, while the
 * counters and the done flag are atomics read without a lock.
 */
#include "render/bounce_progress.hpp"

#include <algorithm>
#include <utility>

namespace quorindel::render {

void BounceProgress::set_phase(std::string text) {
  std::lock_guard lock(phase_mutex_);
  phase_ = std::move(text);
}

std::string BounceProgress::status_label() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

float BounceProgress::fraction() const noexcept {
  const std::uint64_t done = done_frames.load(std::memory_order_relaxed);
  const std::uint64_t total = total_frames.load(std::memory_order_relaxed);
  // Before a total is set the divisor is 1, so 0 of 0 gives 0.0 and not NaN.
  const double f = static_cast<double>(done) / static_cast<double>(total > 0 ? total : 1);
  return f >= 1.0 ? 1.0f : static_cast<float>(f);
}

void BounceProgress::mark_done(BounceResult result) {
  {
    std::lock_guard lock(result_mutex_);
    result_ = std::move(result);
  }
  done_.store(true, std::memory_order_release);
}

BounceResult BounceProgress::take_result() {
  std::optional<BounceResult> taken;
  {
    std::lock_guard lock(result_mutex_);
    // The swap leaves the slot empty. Moving out of the optional would leave it engaged, and a
    // second take would miss the failure below.
    taken.swap(result_);
  }
  if (!taken) return core::Failure{kNoResultText};
  return std::move(*taken);
}

void BounceProgress::add_left_out(std::string name) {
  std::lock_guard lock(left_out_mutex_);
  if (std::find(left_out_.begin(), left_out_.end(), name) == left_out_.end()) left_out_.push_back(std::move(name));
}

std::vector<std::string> BounceProgress::left_out() const {
  std::lock_guard lock(left_out_mutex_);
  return left_out_;
}

std::string rendered_without_text(const std::vector<std::string>& names) {
  std::string text = "Rendered without: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

}  // namespace quorindel::render
