/*
 * Decides when an autosave is due, and writes document copies to disk on a worker thread. A
 * submitted job passes through one waiting slot, is taken by run(), and leaves its outcome in one
 * result slot for take_result(). A newer job replaces a waiting one, and a newer result replaces
 * one not yet collected. The slots and the running and stop flags are shared between threads and
 * are accessed under mutex_, while the write itself runs without it.
 */
#include "ui/shell/autosave.hpp"

#include <algorithm>
#include <exception>

#include "core/boundary_failure.hpp"

namespace quorindel::ui::shell {

// [Schedule] ------------------------------------------------------------------

bool AutosaveSchedule::due(SteadyTime now) const noexcept {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // While a failure stands, the wait counts from that failure and the normal period is ignored
  // until on_success() clears it.
  if (last_failure_) return now - *last_failure_ >= retry_delay_;
  // The cast drops fractions: 119.9 s becomes 119, which is not above 119, so the save falls due
  // at 120.0 s.
  return duration_cast<seconds>(now - last_success_).count() > kAutosavePeriod.count() - 1;
}

void AutosaveSchedule::on_success(SteadyTime now) noexcept {
  last_success_ = now;
  last_failure_.reset();
  retry_delay_ = std::chrono::seconds{0};
}

bool AutosaveSchedule::on_failure(SteadyTime now) noexcept {
  // Read before last_failure_ is set, as afterwards every failure would look like a repeat.
  const bool first = !last_failure_.has_value();
  last_failure_ = now;
  // Repeated failures give 5, 10, 20, 40 and 80 s, then min(160, 120) = 120 s from there on.
  retry_delay_ = first ? kAutosaveFirstRetry : std::min(retry_delay_ * 2, std::chrono::seconds{kAutosavePeriod});
  return first;
}

// [Saving] --------------------------------------------------------------------

std::optional<SampleSnapshot> take_sample_snapshot(const std::shared_ptr<audio::SharedSampleLibrary>& library,
                                                   std::filesystem::path assets_dir,
                                                   std::shared_ptr<project::WrittenSampleFiles> written) {
  if (!library) return std::nullopt;
  return SampleSnapshot{library->copy(), std::move(assets_dir), std::move(written)};
}

core::Result<void> save_document(const std::filesystem::path& path, const model::SequencerState& doc,
                                 const std::optional<SampleSnapshot>& samples, project::ProjectSaveOptions options) {
  if (!samples) return project::save_state_to_path_with_options(path, doc, std::move(options));
  const project::ProjectSamplesContext context{samples->library.samples(), samples->assets_dir,
                                               samples->written.get(), samples->autosave};
  return project::save_project_with_samples(path, doc, context, std::move(options));
}

// [Worker] --------------------------------------------------------------------

AutosaveWorker::AutosaveWorker() : thread_([this] { run(); }) {}

AutosaveWorker::~AutosaveWorker() {
  {
    // The flag is set under the mutex so that the worker cannot test its condition, miss the
    // wake-up and then sleep on, which would leave join() waiting forever.
    std::lock_guard lock(mutex_);
    stop_ = true;
    waiting_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void AutosaveWorker::submit(AutosaveJob job) {
  std::optional<AutosaveJob> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
    waiting_ = std::move(job);
  }
  wake_.notify_one();
}

bool AutosaveWorker::busy() const {
  std::lock_guard lock(mutex_);
  return running_ || waiting_.has_value();
}

std::optional<AutosaveResult> AutosaveWorker::take_result() {
  std::lock_guard lock(mutex_);
  std::optional<AutosaveResult> out;
  // Swapping with an empty optional clears the slot, so a second call returns nothing until
  // another job finishes.
  out.swap(result_);
  return out;
}

void AutosaveWorker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_ && !waiting_; });
}

void AutosaveWorker::run() {
  for (;;) {
    std::optional<AutosaveJob> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || waiting_.has_value(); });
      if (stop_) return;
      job.swap(waiting_);
      // Set under the same lock that empties waiting_, so busy() and wait_idle() never see a gap
      // between waiting and running.
      running_ = true;
    }
    AutosaveResult result;
    // An exception leaving the thread function would end the whole program, so anything thrown
    // becomes a failed result and the loop goes on.
    try {
      const core::Result<void> written =
          save_document(job->path, job->document, job->samples, std::move(job->options));
      result.ok = written.ok();
      if (!written) result.error = written.error();
    } catch (const std::exception& e) {
      result.error = e.what();
      core::report_boundary_failure("autosave", e.what());
    } catch (...) {
      result.error = "unknown failure";
      core::report_boundary_failure("autosave", "unknown exception");
    }
    job.reset();  // free the copy before reporting idle
    {
      std::lock_guard lock(mutex_);
      // The result is stored under the same lock that clears running_, so a caller that sees the
      // worker idle also finds the result.
      result_ = std::move(result);
      running_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace quorindel::ui::shell
