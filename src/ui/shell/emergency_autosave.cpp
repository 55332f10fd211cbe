/*
 * Keeps references to the session's document, samples and settings so that a failing thread can
 * still write an autosave. Setters fill the fields under one mutex. The write copies what it needs
 * under tried locks, lets go of them, and only then calls the editor hook and touches the disk.
 * The terminate handler and the boundary failure handler both end up in that one write function.
 */
#include "ui/shell/emergency_autosave.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "platform/assets_path.hpp"
#include "project/app_data_files.hpp"
#include "project/project_writer.hpp"
#include "ui/shell/autosave.hpp"

namespace quorindel::ui::shell {

EmergencyAutosave& EmergencyAutosave::instance() noexcept {
  // Never destroyed: a thread failing during static destruction still finds it.
  static EmergencyAutosave* the = new EmergencyAutosave();
  return *the;
}

void EmergencyAutosave::attach(SharedDocument document) {
  std::lock_guard lock(mutex_);
  document_ = std::move(document);
}

void EmergencyAutosave::detach() {
  // Declared before the lock guard and so destroyed after it: if these are the last references,
  // the objects are freed with the mutex already released.
  SharedDocument old;
  std::shared_ptr<audio::SharedSampleLibrary> old_library;
  std::shared_ptr<project::WrittenSampleFiles> old_written;
  std::lock_guard lock(mutex_);
  old.swap(document_);
  old_library.swap(library_);
  old_written.swap(written_);
}

void EmergencyAutosave::set_samples(std::shared_ptr<audio::SharedSampleLibrary> library,
                                    std::filesystem::path assets_dir,
                                    std::shared_ptr<project::WrittenSampleFiles> written) {
  std::lock_guard lock(mutex_);
  library_ = std::move(library);
  assets_dir_ = std::move(assets_dir);
  written_ = std::move(written);
}

void EmergencyAutosave::set_passphrase(std::optional<std::string> passphrase) {
  std::lock_guard lock(mutex_);
  passphrase_ = std::move(passphrase);
}

void EmergencyAutosave::set_path(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

void EmergencyAutosave::set_editor_state_hook(const void* owner, EditorStateHook hook) {
  std::lock_guard lock(mutex_);
  editor_hook_owner_ = owner;
  editor_hook_ = std::move(hook);
  // The calling thread is recorded as the editors' thread, so the hook must be set from there.
  editor_thread_ = std::this_thread::get_id();
}

void EmergencyAutosave::clear_editor_state_hook(const void* owner) {
  EditorStateHook old;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  // A hook that another owner has set since then stays in place.
  if (editor_hook_owner_ != owner) return;
  editor_hook_owner_ = nullptr;
  old.swap(editor_hook_);
}

namespace {
// Set while this thread takes editor states for an emergency autosave: a
// failure inside the plug-in's code then writes without them.
thread_local bool taking_editor_states = false;
}  // namespace

bool EmergencyAutosave::write_now() noexcept {
  try {
    // Checked before any lock, as the flag is atomic.
    if (!allowed()) return false;
    std::unique_lock fields(mutex_, std::try_to_lock);
    if (!fields.owns_lock() || !document_) return false;
    std::optional<model::SequencerState> copy;
    if (auto doc = document_->try_lock()) {
      // Cloned so that the document lock ends with this if statement and is not held during the
      // write.
      copy = (*doc)->clone();
    } else {
      return false;
    }
    std::optional<SampleSnapshot> samples;
    if (library_) {
      if (auto view = library_->try_read()) {
        samples = SampleSnapshot{**view, assets_dir_.empty() ? platform::resolve_assets_dir() : assets_dir_,
                                 written_, true};
      }
    }
    const std::filesystem::path path = path_ ? *path_ : project::autosave_path();
    project::ProjectSaveOptions options;
    if (passphrase_) {
      options.passphrase = passphrase_;
      options.encrypt = true;
    }
    EditorStateHook editor_states;
    // The hook is copied here and called after the unlock, so a change to the stored hook cannot
    // affect the call.
    if (editor_hook_ && editor_thread_ == std::this_thread::get_id() && !taking_editor_states) {
      editor_states = editor_hook_;
    }
    // From here on only locals are used, so slow plug-in or disk work does not block the setters.
    fields.unlock();
    if (editor_states) {
      taking_editor_states = true;
      try {
        editor_states(*copy);
      } catch (...) {
        // A plug-in failing here leaves the slots as the document had them.
      }
      // Reached after a throw as well, since the catch swallows it; otherwise this thread would
      // skip the hook from then on.
      taking_editor_states = false;
    }
    // A failure to create the folder is not reported here; the result of the save decides.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!save_document(path, *copy, samples, std::move(options))) return false;
    fmt::print(stderr, "Emergency autosave written to {}\n", path.string());
    std::fflush(stderr);
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

[[noreturn]] void on_terminate() noexcept {
  // The write comes before the message is built, so the document is dealt with first.
  EmergencyAutosave::instance().write_now();
  std::string message = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the handler gets at the exception's type and text; the catches keep it
      // from leaving this noexcept function.
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = fmt::format("terminate called after throwing an exception: {}", e.what());
    } catch (...) {
      message = "terminate called after throwing an exception of unknown type";
    }
  }
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // A terminate handler must not return.
  std::abort();
}

}  // namespace

void install_emergency_autosave_hook() { std::set_terminate(on_terminate); }

void emergency_boundary_failure(std::string_view where, std::string_view what) noexcept {
  // The views need not end in a null character, so their lengths are passed along. Printing comes
  // first, so the cause is on standard error before the write starts.
  std::fprintf(stderr, "%.*s failed: %.*s\n", static_cast<int>(where.size()), where.data(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  EmergencyAutosave::instance().write_now();
}

}  // namespace quorindel::ui::shell
