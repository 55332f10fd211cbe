#include "ui/shell/app.hpp"

// Sections: [Open] [Save] [Autosave] [Engine after a change] [Recovery]
//           [Export] [Undo]

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/engine_sends.hpp"
#include "platform/assets_path.hpp"
#include "project/project_crypto.hpp"
#include "project/project_reader.hpp"
#include "project/project_paths.hpp"
#include "project/project_samples.hpp"
#include "project/project_writer.hpp"
#include "project/recent_projects.hpp"

namespace quorindel::ui::shell {
namespace {

constexpr std::string_view kWrongPassphrase = "Wrong passphrase or damaged file";

project::ProjectSaveOptions options_for(const std::optional<std::string>& passphrase) {
  project::ProjectSaveOptions options;
  if (passphrase) {
    options.passphrase = passphrase;
    options.encrypt = true;
  }
  return options;
}

std::filesystem::path assets_folder(const std::filesystem::path& chosen) {
  return chosen.empty() ? platform::resolve_assets_dir() : chosen;
}

// Reads a project file and brings the samples it lists into the library,
// without the document's lock (project::read_project_with_samples).
core::Result<project::OpenedProject> read_opened(const std::filesystem::path& path, const SharedSamples& library,
                                                 const std::filesystem::path& assets_dir,
                                                 const std::optional<std::string>& passphrase,
                                                 project::WrittenSampleFiles* written) {
  const std::optional<std::string_view> phrase =
      passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt;
  if (library) return project::read_project_with_samples(path, *library, assets_folder(assets_dir), phrase, written);
  core::Result<project::ReadProject> read = project::read_project(path, phrase);
  if (!read) return core::Failure{read.error()};
  project::OpenedProject opened;
  opened.value = std::move(read->value);
  opened.lists = std::move(read->lists);
  return opened;
}

}  // namespace

// [Open] ------------------------------------------------------------------------

OpenOutcome ZozedeRoredo::load_project_from(std::filesystem::path path, std::optional<std::string> with_passphrase) {
  if (!document) return OpenOutcome::Failed;
  core::Result<project::OpenedProject> opened =
      read_opened(path, sample_library, assets_dir, with_passphrase, written_samples.get());
  if (!opened) {
    if (!with_passphrase && opened.error() == project::kEncryptedProjectMessage) {
      passphrase_prompt = PassphrasePrompt{path, {}};
      set_transient_status(std::string(project::kEncryptedProjectMessage));
      return OpenOutcome::NeedsPassphrase;
    }
    if (opened.error() == kWrongPassphrase) set_transient_status(std::string(kWrongPassphrase));
    return OpenOutcome::Failed;
  }
  std::optional<model::AudioSettings> audio_settings;
  std::optional<model::UiSettings> ui_settings;
  std::optional<StateRestoreHint> hint;
  close_editors_before_replacing_document();
  {
    auto doc = document->lock();
    project::apply_opened_project(*doc, *opened);
    ++project_session;
    audio_settings = doc->audio_settings;
    ui_settings = doc->ui_settings;
    hint = StateRestoreHint::from(*doc);
  }
  const project::MissingSamples missing = opened->missing;
  opened->value.reset();  // the parsed file is freed without the lock
  if (audio_settings) settings_panel.audio = *audio_settings;
  if (ui_settings) settings_panel.ui = *ui_settings;
  project_settings_pending = true;
  // Checkpoints of the previous project would bring its arrangement back
  // into this one.
  undo_stack.clear();
  adopt_project_passphrase(std::move(with_passphrase));
  project::push_recent(path);
  recent_projects = project::load_recent_projects();
  set_transient_status(missing.count > 0 ? project::missing_samples_message(missing)
                                         : fmt::format("Opened {}", path.string()));
  current_project_path = std::move(path);
  apply_state_restore_hint(std::move(*hint));
  return OpenOutcome::Opened;
}

// [Save] ------------------------------------------------------------------------

bool ZozedeRoredo::save_project_to(std::filesystem::path path) {
  path = project::normalize_project_path(std::move(path));
  if (!document) return false;
  std::optional<std::string> seal;
  if (encrypt_on_save) seal = passphrase;
  project::ProjectSaveOptions options;
  options.passphrase = seal;
  options.encrypt = encrypt_on_save;
  // What open plug-in editors hold is part of the work being saved.
  capture_open_editor_states();
  // The disk is written from a copy, without the document's lock.
  std::optional<model::SequencerState> copy;
  {
    auto doc = document->lock();
    sync_project_settings_into(*doc, settings_panel);
    copy = doc->clone();
  }
  const core::Result<void> written = save_document(
      path, *copy, take_sample_snapshot(sample_library, assets_folder(assets_dir), written_samples),
      std::move(options));
  copy.reset();
  if (!written) {
    set_transient_status(fmt::format("Failed to save {}: {}", path.string(), written.error()));
    return false;
  }
  // The project on disk is now sealed with this passphrase, or plain.
  project_passphrase = encrypt_on_save ? seal : std::nullopt;
  set_emergency_passphrase();
  project::push_recent(path);
  recent_projects = project::load_recent_projects();
  current_project_path = std::move(path);
  return true;
}

void ZozedeRoredo::sync_project_settings_into(model::SequencerState& doc, const SettingsCopies& settings) {
  doc.audio_settings.reset();
  if (settings.audio.save_with_project) doc.audio_settings = settings.audio;
  doc.ui_settings.reset();
  if (settings.ui.save_with_project) doc.ui_settings = settings.ui;
}

void ZozedeRoredo::adopt_project_passphrase(std::optional<std::string> phrase) {
  // The File menu shows the form of the project now open: a sealed one stays
  // sealed with its passphrase until the user turns encryption off.
  wipe_passphrase(passphrase);
  encrypt_on_save = phrase.has_value();
  if (phrase) passphrase = *phrase;
  project_passphrase = std::move(phrase);
  set_emergency_passphrase();
}

// [Autosave] --------------------------------------------------------------------

void ZozedeRoredo::set_emergency_passphrase() {
  EmergencyAutosave& emergency = EmergencyAutosave::instance();
  emergency.set_passphrase(project_passphrase);
  emergency.set_samples(sample_library, assets_folder(assets_dir), written_samples);
}

std::optional<SampleSnapshot> ZozedeRoredo::autosave_samples() const {
  std::optional<SampleSnapshot> samples =
      take_sample_snapshot(sample_library, assets_folder(assets_dir), written_samples);
  if (samples) samples->autosave = true;
  return samples;
}

void ZozedeRoredo::start_periodic_autosave() {
  if (!document || show_recovery_prompt || autosave_worker_.busy()) return;
  capture_open_editor_states();
  AutosaveJob job{document->lock()->clone(), autosave_file, options_for(project_passphrase),
                  autosave_samples()};
  autosave_worker_.submit(std::move(job));
}

void ZozedeRoredo::step_autosave() {
  if (std::optional<AutosaveResult> result = autosave_worker_.take_result()) {
    const auto now = std::chrono::steady_clock::now();
    if (result->ok) {
      autosave_schedule.on_success(now);
    } else if (autosave_schedule.on_failure(now)) {
      set_transient_status(fmt::format("Autosave failed: {}", result->error));
    }
  }
  if (autosave_schedule.due(std::chrono::steady_clock::now())) start_periodic_autosave();
}

void ZozedeRoredo::autosave_now() {
  if (!document || show_recovery_prompt) return;
  autosave_worker_.wait_idle();
  (void)autosave_worker_.take_result();
  capture_open_editor_states();
  const model::SequencerState copy = document->lock()->clone();
  const core::Result<void> written =
      save_document(autosave_file, copy, autosave_samples(), options_for(project_passphrase));
  if (written) autosave_schedule.on_success(std::chrono::steady_clock::now());
}

// [Engine after a change] -------------------------------------------------------

void ZozedeRoredo::apply_state_restore_hint(StateRestoreHint hint) {
  push_transport(audio::TransportCommand::reload_all());
  // The reload copies every channel setting into the scheduler; these pushes
  // only make the restored channels heard at once.
  if (audio_producer) {
    for (const model::Instrument& instrument : hint.instruments) {
      audio_producer->push_blocking(audio::instrument_channel_command(instrument, instrument.volume));
    }
    audio_producer->push_blocking(audio::AudioCommand::SetMasterVolume{hint.master_volume});
  }
  if (selected_pattern && *selected_pattern >= hint.pattern_count) selected_pattern.reset();
  if (selected_pattern_clip && *selected_pattern_clip >= hint.pattern_clip_count) selected_pattern_clip.reset();
  if (selected_audio_clip && *selected_audio_clip >= hint.audio_clip_count) selected_audio_clip.reset();
  mixer_panel.forget_stale_selection(hint.instrument_count, hint.bus_count);
}

// [Recovery] --------------------------------------------------------------------

void ZozedeRoredo::recover_autosave(std::optional<std::string> with_passphrase) {
  if (!document) return;
  std::optional<std::string> kept_passphrase = with_passphrase;
  std::optional<StateRestoreHint> hint;
  std::optional<model::AudioSettings> audio_settings;
  std::optional<model::UiSettings> ui_settings;
  core::Result<project::OpenedProject> loaded =
      read_opened(autosave_file, sample_library, assets_dir, with_passphrase, written_samples.get());
  project::MissingSamples missing;
  if (loaded) {
    close_editors_before_replacing_document();
    {
      auto doc = document->lock();
      project::apply_opened_project(*doc, *loaded);
      ++project_session;
      audio_settings = doc->audio_settings;
      ui_settings = doc->ui_settings;
      hint = StateRestoreHint::from(*doc);
    }
    missing = loaded->missing;
    loaded->value.reset();  // freed without the lock
  }
  if (!loaded) {
    // A mistyped passphrase leaves the prompt up for another try.
    if (loaded.error() == kWrongPassphrase || loaded.error() == project::kEncryptedProjectMessage) {
      set_transient_status(std::string(kWrongPassphrase));
      return;
    }
    set_transient_status(fmt::format("Failed to open {}", autosave_file.string()));
  } else {
    if (audio_settings) settings_panel.audio = *audio_settings;
    if (ui_settings) settings_panel.ui = *ui_settings;
    project_settings_pending = true;
    undo_stack.clear();
    // Untitled: the first save asks for a path, so the autosave file is
    // never the project's home.
    current_project_path.reset();
    adopt_project_passphrase(std::move(kept_passphrase));
    apply_state_restore_hint(std::move(*hint));
    set_transient_status(missing.count > 0 ? project::missing_samples_message(missing)
                                           : std::string("Recovered project from autosave"));
  }
  show_recovery_prompt = false;
  wipe_passphrase(recovery_passphrase);
  autosave_schedule.on_success(std::chrono::steady_clock::now());
  EmergencyAutosave::instance().set_allowed(true);
}

void ZozedeRoredo::discard_autosave() {
  std::error_code ignored;
  std::filesystem::remove(autosave_file, ignored);
  // Its sample files go with it.
  project::remove_unlisted_sample_files(autosave_file, {});
  show_recovery_prompt = false;
  wipe_passphrase(recovery_passphrase);
  autosave_schedule.on_success(std::chrono::steady_clock::now());
  EmergencyAutosave::instance().set_allowed(true);
}

// [Export] ----------------------------------------------------------------------

void ZozedeRoredo::on_exit() {
  if (bounce_job) {
    // Left to run, the worker would die with the process half-way through
    // its temporary file; cancelled, it notices within a progress step and
    // removes the file. A render stuck in a plug-in is not waited for long.
    bounce_job->cancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!bounce_job->poll_result() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bounce_job.reset();
  }
  // Editors close while the main window still stands: a plug-in's window
  // lives inside it, and a plug-in asked to hide or destroy a window already
  // gone with its parent fails in its own X connection (whose default error
  // handler ends the process). Their state goes into their slots first, so
  // the exit autosave holds it.
  close_all_plugin_editors();
  autosave_now();
}

void ZozedeRoredo::start_bounce_job(std::filesystem::path path, bool stems) {
  if (bounce_job) {
    set_transient_status("Export already in progress");
    return;
  }
  if (!document || !sample_library) return;
  render::ExportOptions options{.tail_seconds = export_tail_seconds, .stems = stems,
                                .apply_limiter = export_apply_limiter};
  bounce_job = render::start_export_job(*document, *sample_library, std::move(path), options, render_plugins);
  bounce_job_project = project_session;
  set_transient_status("Export started…");
}

// [Undo] ------------------------------------------------------------------------

void ZozedeRoredo::push_undo_checkpoint() {
  if (!document) return;
  auto doc = document->try_lock();
  if (!doc) {
    std::fputs("undo checkpoint skipped: sequencer state lock already held (would deadlock)\n", stderr);
    return;
  }
  undo_stack.push(**doc);
}

bool ZozedeRoredo::undo_last_edit() {
  if (!document || undo_stack.undo_size() == 0) return false;
  close_editors_before_replacing_document();
  std::optional<StateRestoreHint> hint;
  {
    auto doc = document->lock();
    if (!undo_stack.undo(*doc)) return false;
    hint = StateRestoreHint::from(*doc);
  }
  apply_state_restore_hint(std::move(*hint));
  return true;
}

bool ZozedeRoredo::redo_last_edit() {
  if (!document || undo_stack.redo_size() == 0) return false;
  close_editors_before_replacing_document();
  std::optional<StateRestoreHint> hint;
  {
    auto doc = document->lock();
    if (!undo_stack.redo(*doc)) return false;
    hint = StateRestoreHint::from(*doc);
  }
  apply_state_restore_hint(std::move(*hint));
  return true;
}

}  // namespace quorindel::ui::shell
