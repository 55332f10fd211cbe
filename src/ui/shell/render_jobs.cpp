#include "ui/shell/side_panels.hpp"

// Render jobs in the frame: the poll of the running job (reports, and the
// import of a finished instrument bounce, its WAV read off the GUI thread),
// the "Exporting…" window, and the rack's bounce, freeze and unfreeze. A
// bounce or freeze that ends after another project was opened or recovered
// is dropped, not imported: "Freeze dropped: the project changed while it
// rendered" (an export still writes the file the user named). Every
// job builds its plug-ins with the application's render_plugins, on its own
// thread; when it had to leave plug-ins out, the status line says
// "Rendered without: {names}" once it ends.
//
// Sections: [Poll] [Import] [Progress window] [Rack requests]

#include <cmath>
#include <fmt/core.h>
#include <imgui.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "audio/wav_loader.hpp"
#include "platform/app_data.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/bounce_import.hpp"

namespace quorindel::ui::shell {

// [Poll] --------------------------------------------------------------------------

namespace {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A bounce or freeze started in a project that the document no longer holds
// (another was opened or recovered meanwhile): its file goes, nothing of it
// reaches the project now open, whose instruments may share its ids.
void drop_bounce_of_other_project(ZozedeRoredo& app, const render::BounceJobKind::InstrumentBounce& kind,
                                  const std::filesystem::path& path) {
  remove_quietly(path);
  app.set_transient_status(
      fmt::format("{} dropped: the project changed while it rendered", kind.freeze ? "Freeze" : "Bounce"));
}

// A bounce whose WAV has been read: import it, or report the read's failure.
void finish_bounce_import(ZozedeRoredo& app) {
  if (!app.bounce_import) return;
  std::future<core::Result<model::Sample>>& future = app.bounce_import->sample;
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  PendingBounceImport pending = std::move(*app.bounce_import);
  app.bounce_import.reset();
  if (pending.project_session != app.project_session) {
    drop_bounce_of_other_project(app, pending.kind, pending.path);
    return;
  }
  core::Result<model::Sample> sample = pending.sample.get();
  if (!sample) {
    app.set_transient_status(fmt::format("Bounce import failed: {}", sample.error()));
    remove_quietly(pending.path);
    return;
  }
  import_bounce(app, pending.kind, std::move(*sample));
  remove_quietly(pending.path);
  if (!pending.left_out.empty()) app.set_transient_status(render::rendered_without_text(pending.left_out));
}

}  // namespace

void ZozedeRoredo::poll_render_job() {
  finish_bounce_import(*this);
  if (!bounce_job) return;
  std::optional<render::BounceResult> result = bounce_job->poll_result();
  if (!result) return;
  std::unique_ptr<render::BounceJob> job = std::move(bounce_job);
  if (const auto* bounce = std::get_if<render::BounceJobKind::InstrumentBounce>(&job->kind())) {
    if (!*result) {
      set_transient_status(fmt::format("Instrument bounce: {}", result->error()));
      remove_quietly(job->path());
      return;
    }
    if (bounce_job_project != project_session) {
      drop_bounce_of_other_project(*this, *bounce, job->path());
      return;
    }
    // The WAV is read on a worker; a later frame imports it (while the
    // document still holds the same project).
    std::filesystem::path path = job->path();
    bounce_import = PendingBounceImport{
        std::async(std::launch::async, [path] { return audio::load_wav(path); }), *bounce, path,
        job->progress()->left_out(), bounce_job_project};
    finish_bounce_import(*this);
    return;
  }
  const std::vector<std::string> left_out = job->progress()->left_out();
  if (!*result) {
    set_transient_status(fmt::format("Export: {}", result->error()));
  } else if (!left_out.empty()) {
    set_transient_status(render::rendered_without_text(left_out));
  } else if (job->stems()) {
    set_transient_status(fmt::format("Exported mixdown + stems to {}", job->path().string()));
  } else {
    set_transient_status(fmt::format("Bounced mixdown to {}", job->path().string()));
  }
}

// [Import] ------------------------------------------------------------------------

void import_bounce(ZozedeRoredo& app, const render::BounceJobKind::InstrumentBounce& kind, model::Sample sample) {
  const model::SampleId id = app.sample_library->add(std::move(sample));
  if (!app.document) return;
  BounceImport placed;
  {
    auto doc = app.document->lock();
    render::BouncePlacement placement;
    {
      auto library = app.sample_library->read();
      placement = render::instrument_bounce_placement(*doc, *library, kind.instrument_id);
    }
    placed = place_bounce(*doc, kind, id, placement);
  }
  if (placed.instrument) app.push_instrument_channel(*placed.instrument);
  app.push_transport(audio::TransportCommand::reload_all());
  if (placed.message) app.set_transient_status(std::move(*placed.message));
}

// [Progress window] ---------------------------------------------------------------

bool draw_progress_body(const std::string& label, float fraction) {
  ImGui::TextUnformatted(label.c_str());
  const std::string percent = fmt::format("{:.0f}%", static_cast<double>(fraction) * 100.0);
  ImGui::ProgressBar(fraction, ImVec2(-1.0f, 0.0f), percent.c_str());
  return ImGui::Button("Cancel");
}

void draw_export_progress(ZozedeRoredo& app) {
  if (!app.bounce_job || app.bounce_job->is_finished()) return;
  const float fraction = app.bounce_job->fraction();
  const std::string label = app.bounce_job->label();
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2.0f, screen.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A fixed width (the height fits the body): a window sized to its text
  // would move, re-centred, as the label changes, and Cancel with it.
  ImGui::SetNextWindowSize(ImVec2(std::fmin(420.0f, screen.x), 0.0f), ImGuiCond_Always);
  bool open = true;  // closing is ignored: the window is back next frame while the job runs
  bool cancel = false;
  if (ImGui::Begin("Exporting…", &open, ImGuiWindowFlags_NoSavedSettings)) {
    cancel = draw_progress_body(label, fraction);
  }
  ImGui::End();
  if (cancel) {
    app.bounce_job->cancel();
    app.set_transient_status("Cancelling export…");
  }
}

// [Rack requests] -----------------------------------------------------------------

void start_instrument_bounces(ZozedeRoredo& app, std::span<const BounceRequest> requests) {
  for (const BounceRequest& request : requests) {
    if (app.bounce_job) {
      app.set_transient_status("Bounce already in progress");
      continue;
    }
    if (!app.document || !app.sample_library) continue;
    std::optional<model::SequencerState> copy;
    std::uint64_t id = 0;
    std::string name;
    {
      auto doc = app.document->lock();
      if (request.instrument_index >= doc->instruments.size()) continue;
      copy = doc->clone();
      id = doc->instruments[request.instrument_index].id;
      name = doc->instruments[request.instrument_index].name;
    }
    audio::SampleLibrary samples = app.sample_library->copy();
    const std::filesystem::path folder = platform::app_data_dir() / "bounce_cache";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count(), 0);
    std::filesystem::path path = folder / fmt::format("inst_{}_{}.wav", id, millis);
    const render::ExportOptions options{.tail_seconds = app.export_tail_seconds, .stems = false,
                                        .apply_limiter = app.export_apply_limiter};
    app.bounce_job = render::BounceJob::start_instrument_bounce(std::move(*copy), std::move(samples), std::move(path),
                                                                request.instrument_index, id, request.freeze,
                                                                options, app.render_plugins);
    app.bounce_job_project = app.project_session;
    app.set_transient_status(fmt::format("{} {}…", request.freeze ? "Freezing" : "Bouncing", name));
  }
}

void unfreeze_instruments(ZozedeRoredo& app, std::span<const std::size_t> instrument_indices) {
  for (const std::size_t index : instrument_indices) {
    if (!app.document) return;
    std::optional<model::Instrument> changed;
    {
      auto doc = app.document->lock();
      if (index >= doc->instruments.size()) continue;
      doc->instruments[index].is_frozen = false;
      changed = doc->instruments[index];
    }
    app.push_instrument_channel(*changed);
    app.set_transient_status(fmt::format("Unfroze {}", changed->name));
  }
}

}  // namespace quorindel::ui::shell
