/*
 * Runs one piece of work on its own thread and holds the outcome until the owner collects it. The
 * outcome and finished_ are set under one lock before waiters are woken, so a reader sees both or
 * neither. Cancelling uses the atomic flag in the progress record instead.
 */
#include "plugins/catalogue_scan.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "plugins/diagnostics.hpp"

namespace quorindel::plugins {

CatalogueScanJob::CatalogueScanJob(Work work) : thread_([this, w = std::move(work)]() mutable { run(std::move(w)); }) {}

CatalogueScanJob::~CatalogueScanJob() {
  // Cancel comes before join, or the destructor would wait for the full work.
  cancel();
  if (thread_.joinable()) thread_.join();
}

void CatalogueScanJob::run(Work work) {
  std::optional<CatalogueScanOutcome> outcome;
  try {
    outcome = work(progress_);
  } catch (const std::exception& e) {
    write_stderr_line(fmt::format("[plugin scan] failed: {}", e.what()));
  } catch (...) {
    write_stderr_line("[plugin scan] failed");
  }
  if (!outcome) {
    outcome.emplace();
    outcome->cancelled = true;
  }
  {
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    finished_ = true;
  }
  ended_.notify_all();
}

bool CatalogueScanJob::finished() const {
  const std::lock_guard lock(mutex_);
  return finished_;
}

bool CatalogueScanJob::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, limit, [this] { return finished_; });
}

std::optional<CatalogueScanOutcome> CatalogueScanJob::take() {
  const std::lock_guard lock(mutex_);
  if (!finished_ || !outcome_ || cancelled() || outcome_->cancelled) return std::nullopt;
  std::optional<CatalogueScanOutcome> out = std::move(outcome_);
  // A moved-from optional still counts as engaged; the reset makes a second take() return nullopt.
  outcome_.reset();
  return out;
}

}  // namespace quorindel::plugins
