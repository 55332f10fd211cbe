#pragma once
// BounceJob: one background render (a WAV export or an instrument bounce) on
// its own worker thread, over its own copies of the document and the sample
// library. The worker and the GUI share only the BounceProgress; the GUI
// polls the job once per frame.
//
//   auto job = BounceJob::start_export(doc.clone(), library->copy(), path, options);
//   // every frame:
//   draw_progress(job->label(), job->fraction());     // "Rendering stem 2/3", 0.41
//   if (user_cancelled) job->cancel();
//   if (auto result = job->poll_result()) { report(*result); job.reset(); }
//
// The shell's export entry starts one from the live document with
// start_export_job (a short document lock for the copy, nothing slow under it),
// handing it the hosted plug-in builder: the worker loads the plug-ins, so the
// GUI never waits for them. After the result, progress()->left_out() names the
// plug-ins the render had to leave out.
//
// Lifecycle: started (poll gives none) -> finished (the worker stored its
// result and set done) -> collected (the first poll joins the worker and
// takes the result; a later poll gives "Bounce finished without result").
// Dropping a job that has not been collected detaches its worker, which runs
// to its end; the progress lives until both sides have let go of it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "audio/sample_library.hpp"
#include "core/guarded.hpp"
#include "model/sequencer_state.hpp"
#include "render/bounce_progress.hpp"
#include "render/export.hpp"
#include "render/render_plugins.hpp"

namespace quorindel::render {

namespace bounce_job_kinds {
struct Export {
  friend bool operator==(const Export&, const Export&) = default;
};
// The fields are kept for the shell, which imports the bounced file.
struct InstrumentBounce {
  std::size_t instrument_index = 0;  // position of the instrument when the job started
  std::uint64_t instrument_id = 0;
  bool freeze = false;               // a freeze rather than a plain bounce
  friend bool operator==(const InstrumentBounce&, const InstrumentBounce&) = default;
};
}  // namespace bounce_job_kinds

using BounceJobKindVariant = std::variant<bounce_job_kinds::Export, bounce_job_kinds::InstrumentBounce>;
struct BounceJobKind : BounceJobKindVariant {
  using Export = bounce_job_kinds::Export;
  using InstrumentBounce = bounce_job_kinds::InstrumentBounce;
  using BounceJobKindVariant::BounceJobKindVariant;
  friend bool operator==(const BounceJobKind& a, const BounceJobKind& b) {
    return static_cast<const BounceJobKindVariant&>(a) == static_cast<const BounceJobKindVariant&>(b);
  }
};

class BounceJob {
 public:
  // Takes the copies over and starts the worker (bounce_with_options).
  static std::unique_ptr<BounceJob> start_export(model::SequencerState document, audio::SampleLibrary library,
                                                 std::filesystem::path path, ExportOptions options,
                                                 std::shared_ptr<const RenderPlugins> plugins = builtin_render_plugins());
  // The same for one instrument (bounce_instrument_to_wav; options.stems unused).
  static std::unique_ptr<BounceJob> start_instrument_bounce(
      model::SequencerState document, audio::SampleLibrary library, std::filesystem::path path,
      std::size_t instrument_index, std::uint64_t instrument_id, bool freeze, ExportOptions options,
      std::shared_ptr<const RenderPlugins> plugins = builtin_render_plugins());

  ~BounceJob();
  BounceJob(const BounceJob&) = delete;
  BounceJob& operator=(const BounceJob&) = delete;

  // None while the render runs; once done, joins the worker (first time) and
  // takes the result.
  std::optional<BounceResult> poll_result();
  bool is_finished() const noexcept { return progress_->is_done(); }
  std::string label() const { return progress_->status_label(); }
  void cancel() noexcept { progress_->cancel(); }
  float fraction() const noexcept { return progress_->fraction(); }

  const std::filesystem::path& path() const noexcept { return path_; }
  const BounceJobKind& kind() const noexcept { return kind_; }
  bool stems() const noexcept { return stems_; }
  const SharedBounceProgress& progress() const noexcept { return progress_; }

 private:
  BounceJob(std::filesystem::path path, BounceJobKind kind, bool stems);

  std::filesystem::path path_;
  BounceJobKind kind_;
  bool stems_ = false;
  SharedBounceProgress progress_;
  std::optional<std::thread> thread_;
};

// The shell's WAV export: copies the live document (waiting for its lock,
// held only for the copy) and the library's samples (under its read lock,
// after the document lock is released), then starts the job.
std::unique_ptr<BounceJob> start_export_job(const core::Guarded<model::SequencerState>& document,
                                            const audio::SharedSampleLibrary& library, std::filesystem::path path,
                                            ExportOptions options,
                                            std::shared_ptr<const RenderPlugins> plugins = builtin_render_plugins());

}  // namespace quorindel::render
