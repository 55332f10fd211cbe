/*
 * Runs a render on its own thread and lets the owner poll for the outcome. A job hands the worker
 * its own document, sample library and plug-ins, and shares just the progress object with it. The
 * worker marks that object done as its last step; poll_result then joins the thread and takes the
 * result. A job can be dropped at any time without waiting for the render.
 */
#include "render/bounce_job.hpp"

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/boundary_failure.hpp"

namespace quorindel::render {

namespace {

// Runs `render` and marks the progress done however it ends: an exception
// leaves the result slot empty, which the poll reports as "Bounce finished
// without result".
template <class Render>
void run_worker(const SharedBounceProgress& progress, Render render) noexcept {
  // An exception leaving a thread's function ends the process, so everything is caught here. Each
  // handler also marks the progress done, as a poller would otherwise wait for ever.
  try {
    progress->mark_done(render());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Render job failed: %s\n", e.what());
    core::report_boundary_failure("render job", e.what());
    progress->mark_done_without_result();
  } catch (...) {
    std::fprintf(stderr, "Render job failed\n");
    core::report_boundary_failure("render job", "unknown exception");
    progress->mark_done_without_result();
  }
}

// Starts the worker; when the system refuses a thread the job finishes at
// once with that failure instead of throwing at the caller.
template <class Worker>
void start_worker(std::optional<std::thread>& thread, const SharedBounceProgress& progress, Worker worker) {
  try {
    // If the thread cannot be created, the optional stays empty, so poll_result skips the join and
    // goes straight to the failure stored below.
    thread.emplace(std::move(worker));
  } catch (const std::system_error& e) {
    progress->mark_done(core::Failure{fmt::format("Could not start the render: {}", e.what())});
  }
}

}  // namespace

BounceJob::BounceJob(std::filesystem::path path, BounceJobKind kind, bool stems)
    : path_(std::move(path)), kind_(std::move(kind)), stems_(stems), progress_(std::make_shared<BounceProgress>()) {}

BounceJob::~BounceJob() {
  // Destroying a joinable std::thread terminates the process, hence the detach. The worker carries
  // on with the render; it holds its own share of the progress and never touches the job.
  if (thread_ && thread_->joinable()) thread_->detach();
}

std::unique_ptr<BounceJob> BounceJob::start_export(model::SequencerState document, audio::SampleLibrary library,
                                                   std::filesystem::path path, ExportOptions options,
                                                   std::shared_ptr<const RenderPlugins> plugins) {
  // The path is copied into the job here, before the worker's capture below moves it away.
  std::unique_ptr<BounceJob> job(new BounceJob(path, BounceJobKind::Export{}, options.stems));
  if (!plugins) plugins = builtin_render_plugins();
  start_worker(job->thread_, job->progress_,
               [progress = job->progress_, doc = std::move(document), lib = std::move(library),
                path = std::move(path), options, plugins = std::move(plugins)]() mutable {
                 // The inner lambda may capture by reference because it runs within this call,
                 // while the thread's closure keeps the document, library and path alive.
                 run_worker(progress,
                            [&] { return bounce_with_options(doc, lib, path, options, progress.get(), *plugins); });
               });
  return job;
}

std::unique_ptr<BounceJob> BounceJob::start_instrument_bounce(model::SequencerState document,
                                                              audio::SampleLibrary library, std::filesystem::path path,
                                                              std::size_t instrument_index, std::uint64_t instrument_id,
                                                              bool freeze, ExportOptions options,
                                                              std::shared_ptr<const RenderPlugins> plugins) {
  // The index and the freeze flag are only recorded in the job's kind; the worker finds the
  // instrument by its id.
  std::unique_ptr<BounceJob> job(
      new BounceJob(path, BounceJobKind::InstrumentBounce{instrument_index, instrument_id, freeze}, false));
  if (!plugins) plugins = builtin_render_plugins();
  start_worker(job->thread_, job->progress_,
               [progress = job->progress_, doc = std::move(document), lib = std::move(library),
                path = std::move(path), instrument_id, options, plugins = std::move(plugins)]() mutable {
                 run_worker(progress, [&] {
                   return bounce_instrument_to_wav(doc, lib, instrument_id, path, options, progress.get(), *plugins);
                 });
               });
  return job;
}

std::optional<BounceResult> BounceJob::poll_result() {
  // Returning early while the render runs keeps the poll from blocking: once the progress is done,
  // the join has only the thread's last few steps to wait for.
  if (!progress_->is_done()) return std::nullopt;
  if (thread_) {
    if (thread_->joinable()) thread_->join();
    // An empty optional makes a later poll skip the join.
    thread_.reset();
  }
  return progress_->take_result();
}

std::unique_ptr<BounceJob> start_export_job(const core::Guarded<model::SequencerState>& document,
                                            const audio::SharedSampleLibrary& library, std::filesystem::path path,
                                            ExportOptions options, std::shared_ptr<const RenderPlugins> plugins) {
  // The lock is a temporary that ends with this statement, so it is held for the clone alone and
  // the render works on the copy without it.
  model::SequencerState copy = document.lock()->clone();
  audio::SampleLibrary samples = library.copy();
  return BounceJob::start_export(std::move(copy), std::move(samples), std::move(path), options, std::move(plugins));
}

}  // namespace quorindel::render
