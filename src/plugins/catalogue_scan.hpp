#pragma once
// A catalogue rescan on a thread of its own, so the window keeps drawing
// and open editors keep being serviced while describe children run (each
// may take up to its time-out). The UI thread starts it, reads its progress
// every frame, may cancel it, and swaps the finished catalogue in.
//
//   CatalogueScanJob job([roots, blacklist, previous](DescribeProgress& p) {
//     return scan_catalogue(roots, blacklist, previous, ProbeOptions{}, &p);
//   });
//   job.done(), job.count()      // "Scanning… 2/7"
//   job.cancel();                // the running child is killed; take() gives nothing
//   if (auto outcome = job.take()) apply_catalogue_scan(state, std::move(outcome->descriptors));
//
// The work gets the job's progress record and must return soon after its
// cancel flag is set (scan_catalogue does). Destroying the job cancels it
// and waits for the thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "plugins/catalogue.hpp"
#include "plugins/plugin_describe.hpp"

namespace quorindel::plugins {

class CatalogueScanJob {
 public:
  using Work = std::function<CatalogueScanOutcome(DescribeProgress&)>;

  // Starts the thread at once.
  explicit CatalogueScanJob(Work work);
  ~CatalogueScanJob();
  CatalogueScanJob(const CatalogueScanJob&) = delete;
  CatalogueScanJob& operator=(const CatalogueScanJob&) = delete;

  // Files described so far, and files found (0 until the folder walk ends).
  std::size_t done() const noexcept { return progress_.done.load(std::memory_order_acquire); }
  std::size_t count() const noexcept { return progress_.count.load(std::memory_order_acquire); }

  // The thread has ended (finished, failed or cancelled).
  bool finished() const;
  // Waits up to `limit` for the thread to end; true when it has.
  bool wait_finished(std::chrono::milliseconds limit) const;

  // Asks the work to stop: the running child is killed and no other starts.
  // The outcome is then never handed out.
  void cancel() noexcept { progress_.cancel.store(true, std::memory_order_release); }
  bool cancelled() const noexcept { return progress_.cancel.load(std::memory_order_acquire); }

  // The outcome, once: when the thread has ended without a cancel. A work
  // that threw gives an outcome with no descriptors and `cancelled` set.
  std::optional<CatalogueScanOutcome> take();

 private:
  void run(Work work);

  DescribeProgress progress_;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool finished_ = false;
  std::optional<CatalogueScanOutcome> outcome_;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace quorindel::plugins
