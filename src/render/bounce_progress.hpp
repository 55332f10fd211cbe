#pragma once
// BounceProgress: the one object a background render shares with the GUI.
// The render writes its counters, the phase text and finally its result; the
// GUI reads the phase and the fraction every frame, may set the cancel flag,
// and collects the result through the job (render/bounce_job.hpp).
//
//   auto progress = std::make_shared<BounceProgress>();
//   progress->set_phase("Rendering mixdown");
//   progress->total_frames.store(288000);
//   progress->done_frames.store(72000);
//   progress->fraction();          // 0.25f
//   progress->mark_done({});       // success; is_done() becomes true
//   progress->take_result().ok();  // true; a second take gives
//                                  // "Bounce finished without result"
//
// Ordering: done is set with release ordering after the result lock has been
// released, and read with acquire ordering, so a reader that sees done finds
// the result in its slot. The counters and the cancel flag are relaxed.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quorindel::render {

// The outcome of a render: success, or the text shown to the user.
using BounceResult = core::Result<void>;

inline constexpr const char* kNoResultText = "Bounce finished without result";

// "Rendered without: {names}", the names joined by ", ".
// {"Gain", "Synth"} -> "Rendered without: Gain, Synth".
std::string rendered_without_text(const std::vector<std::string>& names);

class BounceProgress {
 public:
  BounceProgress() = default;
  BounceProgress(const BounceProgress&) = delete;
  BounceProgress& operator=(const BounceProgress&) = delete;

  // Replaces the phase text.
  void set_phase(std::string text);
  // A copy of the phase text ("" before the first phase).
  std::string status_label() const;
  // done_frames / max(total_frames, 1), at most 1.0.
  float fraction() const noexcept;
  // Asks the render to stop at its next frame.
  void cancel() noexcept { cancel_requested.store(true, std::memory_order_relaxed); }
  bool is_cancel_requested() const noexcept { return cancel_requested.load(std::memory_order_relaxed); }
  bool is_done() const noexcept { return done_.load(std::memory_order_acquire); }
  // Stores the result (replacing an earlier one), then sets done.
  void mark_done(BounceResult result);
  // Sets done without storing a result (a render that ended abnormally).
  void mark_done_without_result() noexcept { done_.store(true, std::memory_order_release); }
  // Takes the stored result out; an empty slot gives kNoResultText.
  BounceResult take_result();

  // The plug-ins a pass had to leave out (their slot labels), each name once,
  // in the order first reported.
  void add_left_out(std::string name);
  std::vector<std::string> left_out() const;

  // Frames rendered so far and frames of the whole job, over all passes.
  std::atomic<std::uint64_t> done_frames{0};
  std::atomic<std::uint64_t> total_frames{0};
  std::atomic<bool> cancel_requested{false};

 private:
  mutable std::mutex phase_mutex_;
  std::string phase_;
  mutable std::mutex left_out_mutex_;
  std::vector<std::string> left_out_;
  std::mutex result_mutex_;
  std::optional<BounceResult> result_;
  std::atomic<bool> done_{false};
};

using SharedBounceProgress = std::shared_ptr<BounceProgress>;

}  // namespace quorindel::render
