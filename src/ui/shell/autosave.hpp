#pragma once
// The periodic autosave, off the GUI thread: the frame clones the document
// under its lock (a copy in memory, no disk), and a worker thread turns the
// copy into project text and writes it. The frame and the scheduler's
// reloads never wait for the disk.
//
//   AutosaveWorker worker;
//   worker.submit({doc.clone(), path, options, take_sample_snapshot(...)});  // frame
//   if (auto done = worker.take_result()) ...        // a later frame
//
// AutosaveSchedule decides when the next autosave is due: 120 s after the
// last success (more than 119 whole seconds), and after a failure again in
// 5 s, 10 s, 20 s ... up to 120 s, so a full disk is not hit every frame.
// Only the first failure after a success is to be reported.
//
// Every save of the shell (save, save-as, the periodic and exit autosaves, the
// emergency autosave) writes through save_document: the samples the document
// uses are written beside the file and listed in it
// (project/project_samples.hpp), from a copy of the library taken when the
// save starts, with the session's one WrittenSampleFiles so a sample already
// written is not written again. No lock the audio or scheduler threads need
// is held while the disk is written: callers hand a copy of the document.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/sample_library.hpp"
#include "core/result.hpp"
#include "model/sequencer_state.hpp"
#include "project/project_samples.hpp"
#include "project/project_writer.hpp"

namespace quorindel::ui::shell {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::seconds kAutosavePeriod{120};
inline constexpr std::chrono::seconds kAutosaveFirstRetry{5};

class AutosaveSchedule {
 public:
  explicit AutosaveSchedule(SteadyTime start) : last_success_(start) {}

  // True when an autosave should start now.
  bool due(SteadyTime now) const noexcept;
  void on_success(SteadyTime now) noexcept;
  // Records a failure; true when it is the first since the last success
  // (the one to report).
  bool on_failure(SteadyTime now) noexcept;

  SteadyTime last_success() const noexcept { return last_success_; }
  std::chrono::seconds retry_delay() const noexcept { return retry_delay_; }

 private:
  SteadyTime last_success_;
  std::optional<SteadyTime> last_failure_;
  std::chrono::seconds retry_delay_{0};
};

// What a save knows of the session's samples: a copy of the library (it
// shares the sample data), the folder the library was scanned from and the
// files this session has written.
struct SampleSnapshot {
  audio::SampleLibrary library;
  std::filesystem::path assets_dir;
  std::shared_ptr<project::WrittenSampleFiles> written;
  // An autosave: files of its samples folder it no longer names are removed.
  bool autosave = false;
};

// The snapshot of `library` (its shared lock is held only while the list is
// copied); none without a library.
std::optional<SampleSnapshot> take_sample_snapshot(const std::shared_ptr<audio::SharedSampleLibrary>& library,
                                                   std::filesystem::path assets_dir,
                                                   std::shared_ptr<project::WrittenSampleFiles> written);

// Writes `doc` to `path` with the samples it uses (project::
// save_project_with_samples). Without a snapshot (no library attached) the
// file is written without the "samples" list, as older files were.
core::Result<void> save_document(const std::filesystem::path& path, const model::SequencerState& doc,
                                 const std::optional<SampleSnapshot>& samples, project::ProjectSaveOptions options);

struct AutosaveJob {
  model::SequencerState document;
  std::filesystem::path path;
  project::ProjectSaveOptions options;
  std::optional<SampleSnapshot> samples = std::nullopt;
};

struct AutosaveResult {
  bool ok = false;
  std::string error;  // the writer's text when !ok
};

class AutosaveWorker {
 public:
  AutosaveWorker();
  // Finishes the job in hand (a waiting one is dropped) and ends the thread.
  ~AutosaveWorker();
  AutosaveWorker(const AutosaveWorker&) = delete;
  AutosaveWorker& operator=(const AutosaveWorker&) = delete;

  // Queues the job, replacing one that has not started yet.
  void submit(AutosaveJob job);
  // True from submit until its result is ready.
  bool busy() const;
  // The result of the last finished job, once.
  std::optional<AutosaveResult> take_result();
  // Waits until no job is waiting or running.
  void wait_idle();

 private:
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<AutosaveJob> waiting_;
  bool running_ = false;
  bool stop_ = false;
  std::optional<AutosaveResult> result_;
  std::thread thread_;
};

}  // namespace quorindel::ui::shell
