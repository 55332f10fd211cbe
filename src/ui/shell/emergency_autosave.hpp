#pragma once
// The emergency autosave: when the program is about to die (std::terminate,
// the run loop failing) or a thread boundary catches a failure, the document
// is written to the autosave file so the next start offers to recover it.
//
//   EmergencyAutosave::instance().attach(document);   // start-up, before the threads
//   install_emergency_autosave_hook();                 // std::set_terminate
//   ...
//   EmergencyAutosave::instance().detach();            // shutdown, after the threads
//
// Rules:
//   - the document lock is only tried: when any thread holds it (the failing
//     one included) the autosave is left out, so the hook never hangs;
//   - nothing is written until allowed (the start-up recovery prompt has been
//     answered), so an offered autosave is never overwritten first;
//   - while the current project is encrypted the file is sealed with the same
//     passphrase, so an encrypted project never lands on disk as plain text;
//   - open plug-in editors' state is taken into the copy only on the thread
//     that owns the editors (set_editor_state_hook), never twice at once: on
//     any other thread it would mean waiting for that one;
//   - the document is copied under the tried lock and written after it is
//     released; the samples it uses are written beside the file from the
//     attached library (set_samples), whose lock is also only tried: when a
//     writer holds it, the file is written without its "samples" list.
// On success it prints "Emergency autosave written to {path}" on standard
// error; a failed write prints nothing.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "audio/sample_library.hpp"
#include "core/guarded.hpp"
#include "model/sequencer_state.hpp"
#include "project/project_samples.hpp"

namespace quorindel::ui::shell {

using SharedDocument = std::shared_ptr<core::Guarded<model::SequencerState>>;

class EmergencyAutosave {
 public:
  static EmergencyAutosave& instance() noexcept;

  void attach(SharedDocument document);
  // Drops the document and sample references (after the threads that use
  // them ended).
  void detach();

  // Whether writing is allowed (false until the recovery prompt is answered).
  void set_allowed(bool allowed) noexcept { allowed_.store(allowed); }
  bool allowed() const noexcept { return allowed_.load(); }

  // The passphrase autosaves are sealed with; none = plain text.
  void set_passphrase(std::optional<std::string> passphrase);

  // Where the file goes (tests point it elsewhere); default autosave_path().
  void set_path(std::filesystem::path path);

  // The session's sample library, the folder it was scanned from (empty:
  // platform::resolve_assets_dir()) and the sample files already written.
  void set_samples(std::shared_ptr<audio::SharedSampleLibrary> library, std::filesystem::path assets_dir,
                   std::shared_ptr<project::WrittenSampleFiles> written);

  // Writes what open plug-in editors hold into a copy of the document. Runs
  // only on the thread that set it; `owner` identifies the setter, so only it
  // clears the hook.
  using EditorStateHook = std::function<void(model::SequencerState&)>;
  void set_editor_state_hook(const void* owner, EditorStateHook hook);
  void clear_editor_state_hook(const void* owner);

  // Writes the emergency autosave now if it can (see the header comment).
  // True when the file was written. Never throws and never waits.
  bool write_now() noexcept;

 private:
  EmergencyAutosave() = default;

  std::mutex mutex_;  // guards the fields below; only tried by write_now
  SharedDocument document_;
  std::optional<std::string> passphrase_;
  std::optional<std::filesystem::path> path_;
  std::shared_ptr<audio::SharedSampleLibrary> library_;
  std::filesystem::path assets_dir_;
  std::shared_ptr<project::WrittenSampleFiles> written_;
  const void* editor_hook_owner_ = nullptr;
  EditorStateHook editor_hook_;
  std::thread::id editor_thread_;
  std::atomic<bool> allowed_{false};
};

// std::set_terminate handler: the emergency autosave, then the failure's
// message on standard error, then abort.
void install_emergency_autosave_hook();

// Handler for core::report_boundary_failure: prints "{where} failed: {what}"
// and writes the emergency autosave; the reporting thread goes on.
void emergency_boundary_failure(std::string_view where, std::string_view what) noexcept;

}  // namespace quorindel::ui::shell
