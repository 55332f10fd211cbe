#pragma once
// The audio editor's pitch analysis, off the UI thread: one worker thread
// runs dsp::analyze_pitch_curve on the render it is given, and the frame
// takes the newest finished curve. Every request gets a generation number;
// a newer request stops an analysis still running (its curve would be
// outdated) and requests that pile up are replaced by the latest.
//
//   PitchCurveWorker worker;
//   worker.request(render, 48000, params, tuning);    // generation 1
//   worker.request(render2, 48000, params, tuning);   // generation 2: 1 is outdated
//   if (auto curve = worker.take_result()) draw(*curve);   // only generation 2's curve
//
// Analysing 10 s of 48 kHz audio takes about 1.4 s of one core; the frame
// meanwhile keeps drawing the last curve it took.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dsp/offline_pitch.hpp"
#include "model/tuning.hpp"

namespace quorindel::ui::editors {

class PitchCurveWorker {
 public:
  using Samples = std::shared_ptr<const std::vector<float>>;

  PitchCurveWorker() = default;
  // Stops the running analysis (within one analysis frame) and joins.
  ~PitchCurveWorker();
  PitchCurveWorker(const PitchCurveWorker&) = delete;
  PitchCurveWorker& operator=(const PitchCurveWorker&) = delete;

  // Asks for the curve of `samples` (shared, never changed); returns the
  // request's generation. The thread starts on the first request.
  std::uint64_t request(Samples samples, std::uint32_t sample_rate, const dsp::PitchCorrectionParams& params,
                        model::Tuning tuning);
  // The curve of the newest request once it is finished (each curve once);
  // none while it runs or when only outdated curves finished.
  std::optional<std::vector<dsp::PitchFrame>> take_result();
  // True while a request is waiting or being analysed.
  bool busy() const;
  // The newest request's generation (0 before any).
  std::uint64_t generation() const;

 private:
  struct Job {
    Samples samples;
    std::uint32_t sample_rate = 0;
    dsp::PitchCorrectionParams params;
    model::Tuning tuning;
    std::uint64_t generation = 0;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> pending_;
  bool analysing_ = false;
  bool quit_ = false;
  std::atomic<bool> cancel_{false};  // the running analysis gives up
  std::uint64_t newest_ = 0;
  std::optional<std::vector<dsp::PitchFrame>> result_;
  std::uint64_t result_generation_ = 0;
  std::thread thread_;
};

}  // namespace quorindel::ui::editors
