/*
 * Hands pitch analysis from a caller to one background thread and hands finished curves back.
 * request() overwrites the single waiting job and wakes run(), which analyses it with mutex_
 * released, so callers are not blocked meanwhile. Jobs, flags and results cross threads under
 * mutex_; cancel_ is atomic because the analysis reads it without the lock.
 */
#include "ui/editors/pitch_curve_worker.hpp"

#include <span>
#include <utility>

#include "core/boundary_failure.hpp"

namespace quorindel::ui::editors {

PitchCurveWorker::~PitchCurveWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    pending_.reset();
    cancel_.store(true);
  }
  wake_.notify_all();
  // Joins with mutex_ released, since run() must take it again to see quit_ and return.
  if (thread_.joinable()) thread_.join();
}

std::uint64_t PitchCurveWorker::request(Samples samples, std::uint32_t sample_rate,
                                        const dsp::PitchCorrectionParams& params, model::Tuning tuning) {
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = ++newest_;
    pending_ = Job{std::move(samples), sample_rate, params, std::move(tuning), generation};
    if (analysing_) cancel_.store(true);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
  return generation;
}

std::optional<std::vector<dsp::PitchFrame>> PitchCurveWorker::take_result() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!result_ || result_generation_ != newest_) return std::nullopt;
  std::optional<std::vector<dsp::PitchFrame>> out = std::move(result_);
  result_.reset();
  return out;
}

bool PitchCurveWorker::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return analysing_ || pending_.has_value();
}

std::uint64_t PitchCurveWorker::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return newest_;
}

void PitchCurveWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return quit_ || pending_.has_value(); });
    if (quit_) return;
    Job job = std::move(*pending_);
    pending_.reset();
    analysing_ = true;
    // Cleared in the same locked section that sets analysing_. A request() arriving later sees
    // analysing_ and its cancel_ sticks; clearing after the unlock could wipe it.
    cancel_.store(false);
    lock.unlock();
    std::optional<std::vector<dsp::PitchFrame>> curve;
    try {
      const std::span<const float> samples =
          job.samples ? std::span<const float>(*job.samples) : std::span<const float>();
      curve = dsp::analyze_pitch_curve(samples, job.sample_rate, job.params, job.tuning, cancel_);
    } catch (...) {
      core::report_boundary_failure("pitch curve worker", "analysis failed");
    }
    lock.lock();
    analysing_ = false;
    // An outdated curve is dropped: a newer request is waiting or done.
    if (curve && job.generation == newest_) {
      result_ = std::move(curve);
      result_generation_ = job.generation;
    }
  }
}

}  // namespace quorindel::ui::editors
