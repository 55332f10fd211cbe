/*
 * Opens, follows and closes plug-in editors, and shows a parameter view for a target whose native
 * editor cannot be had. A request waits in the pending list until the shell takes it; panel_frame
 * then calls process_pending, which ends in a stored session, a parameter view or another frame of
 * waiting. The maps and sets per target have no lock and belong to the UI thread, while the queue
 * of VST3 edits has a mutex because other threads may fill it. frame_step carries values between
 * open editors and the control registry. Closing with a snapshot must read the editor instance
 * before its session is erased.
 */
#include "plugins/editor_manager.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "model/plugin_descriptor.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/compat.hpp"
#include "plugins/detail/editor_open.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/effect_chain.hpp"
#include "plugins/vst3_editor.hpp"
#include "plugins/vst3_effect.hpp"
#include "plugins/vst3_host_objects.hpp"
#include "plugins/vst3_plugin.hpp"

namespace quorindel::plugins {

namespace {

// friendly_editor_error builds its text from these two pieces and also recognises a finished text
// by them, so both uses must keep sharing the same constants.
constexpr std::string_view kFriendlyPrefix = "Native editor failed to open";
constexpr std::string_view kFriendlySuffix = "Try parameter view.";
// The notice tells how the parameter view came about: this one is set by open_parameter_fallback,
// the next after a failed open, and the last two when process_pending declines the native editor
// without trying it.
constexpr char kUnavailableNotice[] = "Native editor unavailable — showing parameter view.";
constexpr char kFailedNotice[] =
    "Native editor failed — showing parameter view. You can disable native editor per slot or in Plugin Manager.";
constexpr char kDisabledNotice[] = "Native editor disabled for this slot — showing parameter view.";
constexpr char kStabilityNotice[] = "This plugin is more stable in parameter view — native editor skipped.";

// Exactly 80 by 80 passes. A NaN side compares false, so such a rect counts as too small and goes
// through the layout wait.
bool at_least_min(EditorPanelRect rect) noexcept {
  return rect.width >= kMinEditorPanelSide && rect.height >= kMinEditorPanelSide;
}

}  // namespace

std::string friendly_editor_error(std::string_view reason) {
  // Without this case an empty reason would leave a stray colon before the full stop.
  if (reason.empty()) return fmt::format("{}. {}", kFriendlyPrefix, kFriendlySuffix);
  if (reason.starts_with(kFriendlyPrefix) && reason.ends_with(kFriendlySuffix)) return std::string(reason);
  return fmt::format("{}: {}. {}", kFriendlyPrefix, reason, kFriendlySuffix);
}

// [SECTION] session -----------------------------------------------------------------

PluginEditorSession PluginEditorSession::clap(std::shared_ptr<ClapInstance> instance,
                                              std::unique_ptr<platform::NativeChildWindow> child, bool floating) {
  // The VST3 pointers stay null, and close() relies on that to skip the VST3 steps. The descriptor
  // id stays empty here; process_pending fills it in before the session is stored.
  PluginEditorSession s;
  s.kind_ = Kind::Clap;
  s.clap_ = std::move(instance);
  s.child_ = std::move(child);
  s.floating_ = floating;
  return s;
}

PluginEditorSession PluginEditorSession::vst3(std::shared_ptr<Vst3EditorView> view, std::shared_ptr<Vst3Plugin> plugin,
                                              std::unique_ptr<platform::NativeChildWindow> child) {
  PluginEditorSession s;
  s.kind_ = Kind::Vst3;
  s.vst3_view_ = std::move(view);
  s.vst3_plugin_ = std::move(plugin);
  s.child_ = std::move(child);
  return s;
}

// Moving leaves the source's pointers null, so its destructor finds nothing to close and the
// plug-in's GUI is destroyed once, by the new owner.
PluginEditorSession::PluginEditorSession(PluginEditorSession&& other) noexcept
    : kind_(other.kind_),
      floating_(other.floating_),
      clap_(std::move(other.clap_)),
      vst3_view_(std::move(other.vst3_view_)),
      vst3_plugin_(std::move(other.vst3_plugin_)),
      child_(std::move(other.child_)),
      descriptor_id_(std::move(other.descriptor_id_)) {}

PluginEditorSession& PluginEditorSession::operator=(PluginEditorSession&& other) noexcept {
  // Without this test a self-assignment would close the very editor it is meant to keep.
  if (this != &other) {
    // The editor held so far has to go through the full closing order. Assigning the members alone
    // would drop the old CLAP instance without hiding and destroying its GUI.
    close();
    kind_ = other.kind_;
    floating_ = other.floating_;
    clap_ = std::move(other.clap_);
    vst3_view_ = std::move(other.vst3_view_);
    vst3_plugin_ = std::move(other.vst3_plugin_);
    child_ = std::move(other.child_);
    descriptor_id_ = std::move(other.descriptor_id_);
  }
  return *this;
}

PluginEditorSession::~PluginEditorSession() { close(); }

// The plug-in's GUI or view goes first because it sits inside the child window, and the instance
// goes last because its code runs during the earlier steps. All pointers are null afterwards, so a
// second call, such as the destructor's, does nothing.
void PluginEditorSession::close() noexcept {
  // Plug-in code runs here; nothing it throws may leave a destructor.
  if (clap_) {
    try {
      if (const clap::PluginGui* gui = clap_->gui()) {
        const clap::Plugin* p = &clap_->plugin();
        // A plug-in's function table may leave entries null, so each one is tested before the
        // call.
        if (gui->hide != nullptr) gui->hide(p);
        if (gui->destroy != nullptr) gui->destroy(p);
      }
    } catch (...) {
    }
  }
  // The release stands outside the try block, so the view is let go before the child window even
  // when detaching throws.
  if (vst3_view_) {
    try {
      vst3_view_->detach();
    } catch (...) {
    }
    vst3_view_.reset();
  }
  child_.reset();
  try {
    clap_.reset();
    vst3_plugin_.reset();
  } catch (...) {
  }
}

// [SECTION] manager -----------------------------------------------------------------

// Edits heard from VST3 editors (perform_edit may come from any thread).
struct PluginEditorManager::Impl {
  // Guards vst3_edits alone. The edit listener appends under it and frame_step swaps the queue out
  // under it.
  std::mutex mutex;
  std::vector<std::pair<PluginEditorTarget, std::pair<std::uint32_t, double>>> vst3_edits;
  // Both lists are kept between frames and cleared before each parameter flush in frame_step. The
  // input list is handed over empty, because the flush is there to collect what the plug-in puts
  // out.
  ClapInputEventList flush_in{8, 1024};
  ClapOutputEventList flush_out{1024, 64 * 1024};
};

PluginEditorManager::PluginEditorManager(SharedPluginControlRegistry controls)
    : impl_(std::make_unique<Impl>()), controls_(std::move(controls)) {}

// The listeners hold a raw pointer to Impl. A plug-in kept alive by another owner would go on
// writing into a freed queue if its listener stayed set.
PluginEditorManager::~PluginEditorManager() {
  // Each session's edit listener goes before its plug-in can outlive us.
  while (!sessions_.empty()) erase_session(sessions_.begin()->first);
}

void PluginEditorManager::request_open(const PluginEditorTarget& target) {
  if (sessions_.contains(target)) return;
  // From here on a parameter view for this target would stand in for the native editor that was
  // asked for, so closing it has to hand an instrument back.
  standalone_views_.erase(target);
  // As long as the target stays in this set, panel_frame returns at once and never tries the
  // native editor.
  if (parameter_panels_.erase(target) > 0) {
    last_errors_.erase(target);
    fallback_notices_.erase(target);
  }
  if (std::find(pending_.begin(), pending_.end(), target) == pending_.end()) pending_.push_back(target);
}

std::vector<PluginEditorTarget> PluginEditorManager::take_pending() { return std::exchange(pending_, {}); }

std::vector<PluginEditorTarget> PluginEditorManager::open_targets() const {
  std::vector<PluginEditorTarget> out;
  out.reserve(sessions_.size());
  for (const auto& [target, session] : sessions_) out.push_back(target);
  return out;
}

bool PluginEditorManager::has_native_session(const PluginEditorTarget& target) const {
  return sessions_.contains(target);
}

// The pointer leads into the map. It stays valid while other targets come and go, but not once
// this target's session is erased or replaced.
const PluginEditorSession* PluginEditorManager::session(const PluginEditorTarget& target) const {
  const auto it = sessions_.find(target);
  return it != sessions_.end() ? &it->second : nullptr;
}

// Also true for a target that is still waiting for its panel to grow, which is how panel_frame
// knows to keep it on the waiting list.
bool PluginEditorManager::needs_native_embed(const PluginEditorTarget& target) const {
  return !sessions_.contains(target) && !parameter_panels_.contains(target);
}

bool PluginEditorManager::has_parameter_panel(const PluginEditorTarget& target) const {
  return parameter_panels_.contains(target);
}

std::vector<PluginEditorTarget> PluginEditorManager::parameter_panel_targets() const {
  return {parameter_panels_.begin(), parameter_panels_.end()};
}

std::optional<std::string> PluginEditorManager::last_error(const PluginEditorTarget& target) const {
  const auto it = last_errors_.find(target);
  if (it == last_errors_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> PluginEditorManager::fallback_notice(const PluginEditorTarget& target) const {
  const auto it = fallback_notices_.find(target);
  if (it == fallback_notices_.end()) return std::nullopt;
  return it->second;
}

// None means that no panel below the minimum has been counted since the count was last cleared.
std::optional<std::uint8_t> PluginEditorManager::layout_wait(const PluginEditorTarget& target) const {
  const auto it = layout_waits_.find(target);
  if (it == layout_waits_.end()) return std::nullopt;
  return it->second;
}

// Does nothing for a target without a session, so the paths that close an editor or switch to the
// parameter view call it without checking first.
void PluginEditorManager::erase_session(const PluginEditorTarget& target) {
  const auto it = sessions_.find(target);
  if (it == sessions_.end()) return;
  // Detach the edit listener before the plug-in can go away.
  if (it->second.vst3_plugin()) it->second.vst3_plugin()->component_handler().set_edit_listener({});
  // The argument may refer to the key inside this very map node, as it does when the destructor
  // calls, so it must not be read after this line.
  sessions_.erase(it);
}

void PluginEditorManager::store_session(const PluginEditorTarget& target, PluginEditorSession session) {
  erase_session(target);
  if (session.vst3_plugin()) {
    // The listener may run on any thread, so it captures only the Impl pointer and a copy of the
    // target and does no more than append under the mutex. Registry calls and the edit list are
    // left to frame_step.
    Impl* impl = impl_.get();
    session.vst3_plugin()->component_handler().set_edit_listener([impl, target](vst3::ParamId id, double value) {
      std::lock_guard lock(impl->mutex);
      impl->vst3_edits.push_back({target, {id, value}});
    });
  }
  // The erase at the top makes room: emplace on a key already present would keep the old session
  // and destroy the new one.
  sessions_.emplace(target, std::move(session));
}

bool PluginEditorManager::parameter_view_stands_alone(const PluginEditorTarget& target) const {
  return standalone_views_.contains(target);
}

void PluginEditorManager::request_parameter_panel(const PluginEditorTarget& target) {
  // Must be decided before the erase and the insert below, since both change the answer. A second
  // request for a view that already stands alone leaves its mark as it is.
  if (!sessions_.contains(target) && !parameter_panels_.contains(target)) standalone_views_.insert(target);
  erase_session(target);
  last_errors_.erase(target);
  fallback_notices_.erase(target);
  parameter_panels_.insert(target);
}

void PluginEditorManager::open_parameter_fallback(const PluginEditorTarget& target, std::string_view reason) {
  erase_session(target);
  // The view now replaces a native editor, so close_with_snapshot must not treat it as standing
  // alone, or an instrument's id would stay in the open set.
  standalone_views_.erase(target);
  last_errors_[target] = friendly_editor_error(reason);
  fallback_notices_[target] = kUnavailableNotice;
  parameter_panels_.insert(target);
}

// The outcome is read from the manager's records, not returned: a session, a parameter view, or
// neither, which means the panel is still too small and the call should come again next frame.
void PluginEditorManager::process_pending(const model::PluginManagerState& manager, const model::HostedPlugin& record,
                                          const PluginEditorTarget& target, const EditorParentWindow& parent,
                                          EditorPanelRect rect) {
  // The native editor was asked for: a parameter view shown now stands in
  // for it.
  standalone_views_.erase(target);
  const std::optional<model::PluginDescriptor> descriptor = slot_descriptor(manager.descriptors, record.descriptor_id);
  if (!descriptor) {
    last_errors_[target] = "Plugin descriptor not found";
    parameter_panels_.insert(target);
    return;
  }
  // The slot's own choice wins, and the manager's default counts only when the slot has none. A
  // slot set to false with a default of true gets the parameter view.
  const bool prefer_native = record.prefer_native_editor.value_or(manager.prefer_native_editor_default);
  const bool prefers_panel = descriptor_prefers_parameter_panel(*descriptor);
  // A descriptor that prefers the panel overrides even an explicit wish for the native editor, and
  // its notice is the one shown when both conditions hold. This is a choice and not a failure, so
  // no error text is recorded.
  if (!prefer_native || prefers_panel) {
    fallback_notices_[target] = prefers_panel ? kStabilityNotice : kDisabledNotice;
    layout_waits_.erase(target);
    parameter_panels_.insert(target);
    return;
  }
  if (!at_least_min(rect)) {
    // A new entry starts at 0, so the first small panel gives 1. Calls 1 to 89 return and wait,
    // and the 90th falls back to the parameter view.
    std::uint8_t& waits = layout_waits_[target];
    // Stops at 255 because the 8-bit counter would otherwise wrap to 0 and begin the whole wait
    // again.
    if (waits < 255) ++waits;
    if (waits < kEditorLayoutWaitLimit) return;
    open_parameter_fallback(target, "Editor panel did not reach a stable size — use parameter view.");
    return;
  }
  // The panel is large enough now, so a later opening of this target starts counting from zero.
  layout_waits_.erase(target);

  // Empty until one of the branches below fills it. Each branch stores either the open result or,
  // after a throw, a Failure, so it holds a value when it is tested.
  std::optional<core::Result<PluginEditorSession>> opened;
  if (model::is_clap(*descriptor)) {
    try {
      opened.emplace(detail::open_clap_editor(*descriptor, record, parent, rect));
    } catch (...) {
      opened.emplace(core::Failure{"CLAP native editor panicked — use parameter view."});
    }
  } else {
    // Every descriptor that is not CLAP is opened as VST3.
    try {
      opened.emplace(detail::open_vst3_editor(*descriptor, record, target, parent, rect));
    } catch (...) {
      // For a path of /p/Foo.vst3 the recorded error becomes "Native editor failed to open:
      // Foo.vst3: native editor — plugin panicked during open. Try parameter view."
      opened.emplace(
          core::Failure{format_vst3_load_error(descriptor->path, "native editor", "plugin panicked during open")});
    }
  }
  if (opened->ok()) {
    last_errors_.erase(target);
    fallback_notices_.erase(target);
    parameter_panels_.erase(target);
    PluginEditorSession session = std::move(*opened).value();
    // Must be set before the session is stored: snapshots copy this id, and
    // apply_snapshot_to_hosted refuses a record whose id differs.
    session.descriptor_id_ = record.descriptor_id;
    store_session(target, std::move(session));
    return;
  }
  last_errors_[target] = friendly_editor_error(opened->error());
  fallback_notices_[target] = kFailedNotice;
  parameter_panels_.insert(target);
}

void PluginEditorManager::set_rect(const PluginEditorTarget& target, EditorPanelRect rect) {
  // Written as negated comparisons so that a NaN side is refused along with sides below 1.
  if (!(rect.width >= 1.0f) || !(rect.height >= 1.0f)) return;
  const auto it = sessions_.find(target);
  if (it == sessions_.end()) return;
  PluginEditorSession& s = it->second;
  const platform::NativeRect native = platform::native_rect_from(rect.x, rect.y, rect.width, rect.height);
  if (s.kind() == PluginEditorSession::Kind::Vst3) {
    // The child window is touched only when its rect differs, while the view is given the size on
    // every call.
    if (s.child_ && s.child_->rect() != native) s.child_->set_rect(native);
    if (s.vst3_view()) s.vst3_view()->set_size(native.width, native.height);
    return;
  }
  if (s.floating() || !at_least_min(rect)) return;
  if (s.child_ && s.child_->rect() == native) return;   // unchanged: nothing to tell the plug-in
  try {
    if (const clap::PluginGui* gui = s.clap_instance()->gui(); gui != nullptr && gui->set_size != nullptr) {
      gui->set_size(&s.clap_instance()->plugin(), detail::clap_gui_extent(rect.width),
                    detail::clap_gui_extent(rect.height));
    }
  } catch (...) {
  }
  // Reached also when the plug-in has no set_size or throws from it, so the window follows the
  // panel either way.
  if (s.child_) s.child_->set_rect(native);
}

EditorPanelStep PluginEditorManager::panel_frame(const PluginEditorTarget& target, const EditorParentWindow& parent,
                                                 EditorPanelRect rect, const EditorSlotResolver& resolve) {
  // An open editor or a parameter view answers at once. The resolver, which locks and copies the
  // document's record, is called only for a target that has neither.
  if (sessions_.contains(target)) {
    set_rect(target, rect);
    return {true, {}};
  }
  if (parameter_panels_.contains(target)) return {true, {}};
  EditorPanelStep step;
  if (!parent) {
    open_parameter_fallback(target, "No X11/Win32 parent window handle (try XWayland or disable native-only mode).");
    step.leave_waiting_list = true;
  } else {
    // An empty resolver is handled like a slot that was not found.
    std::optional<EditorSlotCopy> copy = resolve ? resolve(target) : std::nullopt;
    if (!copy) {
      open_parameter_fallback(target, "Plugin slot not found or empty");
      step.leave_waiting_list = true;
    } else {
      // Called for small panels too, so a panel that never reaches the
      // minimum ends in the parameter view after the wait limit.
      process_pending(copy->manager, copy->record, target, parent, rect);
      // Stays false while process_pending is only counting small panels, so the shell keeps
      // calling for this target.
      step.leave_waiting_list = !needs_native_embed(target);
    }
  }
  if (needs_native_embed(target)) step.label = at_least_min(rect) ? kOpeningEditorLabel : kWaitingForLayoutLabel;
  return step;
}

// Reads nothing from the editor instance, so edits not yet saved are lost. Use close_with_snapshot
// to keep them.
void PluginEditorManager::close(const PluginEditorTarget& target) {
  erase_session(target);
  parameter_panels_.erase(target);
  standalone_views_.erase(target);
  last_errors_.erase(target);
  fallback_notices_.erase(target);
}

bool PluginEditorManager::close_with_snapshot(const PluginEditorTarget& target, const EditorCloseHooks& hooks) {
  bool reload = false;
  const auto id = target.generator_instrument();
  // Asked before close() below, which erases the mark. An instrument's fallback view asks for a
  // reload here even though it has no session to take a snapshot from.
  if (id && !parameter_view_stands_alone(target)) {
    clear_clap_editor_open_flag(hooks.open_set, *id);
    reload = true;
  }
  // Has to come before close(), which destroys the instance the state is read from.
  if (std::optional<EditorSnapshot> snap = snapshot_hosted_plugin(target)) {
    if (hooks.write_snapshot) hooks.write_snapshot(target, *snap);
    reload = true;
  }
  close(target);
  return reload;
}

std::vector<PluginEditorTarget> PluginEditorManager::editor_targets() const {
  // The set merges the four sources, so a target that is both pending and waiting for layout
  // appears once. The result is a copy, which lets close_targets change the sources while it walks
  // the list.
  std::set<PluginEditorTarget> targets(parameter_panels_.begin(), parameter_panels_.end());
  for (const auto& [target, session] : sessions_) targets.insert(target);
  targets.insert(pending_.begin(), pending_.end());
  for (const auto& [target, wait] : layout_waits_) targets.insert(target);
  return {targets.begin(), targets.end()};
}

// The span must not view the manager's own pending list, because entries are erased from it inside
// the loop.
bool PluginEditorManager::close_targets(std::span<const PluginEditorTarget> targets, const EditorCloseHooks& hooks) {
  bool reload = false;
  for (const PluginEditorTarget& target : targets) {
    // The call stands to the left of the || so that it runs for every target. With the flag first,
    // the first true would skip the call and leave the later editors open.
    reload = close_with_snapshot(target, hooks) || reload;
    std::erase(pending_, target);
    layout_waits_.erase(target);
  }
  return reload;
}

bool PluginEditorManager::close_all(const EditorCloseHooks& hooks) {
  // Every target that may hold an instrument's id in the open set: sessions,
  // parameter views and requests not opened yet.
  const bool reload = close_targets(editor_targets(), hooks);
  // The sessions are already gone by now, each erased after its listener was detached. The clears
  // remove what is left, such as an error text whose target was in none of the lists.
  sessions_.clear();
  parameter_panels_.clear();
  standalone_views_.clear();
  pending_.clear();
  last_errors_.clear();
  fallback_notices_.clear();
  layout_waits_.clear();
  return reload;
}

std::optional<EditorSnapshot> PluginEditorManager::snapshot_hosted_plugin(const PluginEditorTarget& target) {
  const auto it = sessions_.find(target);
  if (it == sessions_.end()) return std::nullopt;
  PluginEditorSession& s = it->second;
  EditorSnapshot snap;
  // Copied before any plug-in code runs, so a snapshot cut short by an exception still names its
  // plug-in.
  snap.descriptor_id = s.descriptor_id();
  try {
    // The editor's instance processes one silent block first, so a state or
    // value it applies on its audio thread is in what is read.
    if (s.kind() == PluginEditorSession::Kind::Clap) {
      // Parameters are read before the state, so a CLAP plug-in that throws while saving still
      // gives its values.
      process_clap_silent_block(*s.clap_instance());
      snap.params = clap_param_snapshots(*s.clap_instance());
      snap.state = save_clap_state(*s.clap_instance());
    } else if (s.vst3_plugin()) {
      Vst3Plugin& plugin = *s.vst3_plugin();
      (void)process_silent_block(plugin);
      // A failed save leaves the state empty, which apply_snapshot_to_hosted takes as a sign to
      // keep the record's old state.
      if (auto bytes = plugin.save_state(); bytes.ok()) snap.state = std::move(*bytes);
      snap.params = collect_vst3_param_snapshots(plugin);
    }
  } catch (...) {
    // A plug-in failing while saving gives what was read so far.
  }
  return snap;
}

std::vector<std::pair<PluginEditorTarget, EditorSnapshot>> PluginEditorManager::snapshot_open_editors() {
  std::vector<std::pair<PluginEditorTarget, EditorSnapshot>> out;
  out.reserve(sessions_.size());
  // Taking a snapshot neither adds nor removes sessions, so the loop's iterator stays valid.
  for (const auto& [target, session] : sessions_) {
    if (std::optional<EditorSnapshot> snap = snapshot_hosted_plugin(target)) out.emplace_back(target, std::move(*snap));
  }
  return out;
}

bool PluginEditorManager::apply_snapshot_to_hosted(model::HostedPlugin& record, const EditorSnapshot& snapshot) {
  // The slot may hold another plug-in by now (removed, swapped, replaced by
  // another document): its state is never this editor's to overwrite.
  if (record.descriptor_id != snapshot.descriptor_id) return false;
  // An empty part means nothing was read, so the record keeps its own. A snapshot with no state
  // bytes and three parameters replaces only the parameter list.
  if (!snapshot.state.empty()) record.state = snapshot.state;
  if (!snapshot.params.empty()) record.params = snapshot.params;
  return true;
}

void PluginEditorManager::frame_step() {
  for (auto& [target, s] : sessions_) {
    // The try block sits inside the loop, so one failing plug-in does not cost the other editors
    // their frame.
    try {
      if (s.kind() == PluginEditorSession::Kind::Vst3) {
        if (s.vst3_view()) s.vst3_view()->run_loop_step();
        continue;
      }
      ClapInstance& inst = *s.clap_instance();
      // Runs before the two request checks below, so a flush or resize asked for during these
      // callbacks is served in the same frame.
      inst.run_main_thread_work();
      // Edits made in the editor reach the plug-in as output events of a
      // parameter flush (the editor instance never processes).
      const clap::PluginParams* params = inst.params();
      // The flag is cleared before the flush, so a request raised during the flush is kept for the
      // next frame. It stands first in the condition, so it is also used up when the plug-in has
      // no parameter extension.
      if (inst.requests().params_flush.exchange(false) && params != nullptr && params->flush != nullptr) {
        impl_->flush_in.clear();
        impl_->flush_out.clear();
        inst.flush_params(impl_->flush_in.events(), impl_->flush_out.events());
        const PluginSlotKey key = control_slot_key(target);
        for (std::uint32_t i = 0; i < impl_->flush_out.size(); ++i) {
          const clap::EventHeader* e = impl_->flush_out.get(i);
          // Lets only core parameter-value events through, which is what makes the cast below
          // valid.
          if (e == nullptr || e->space_id != clap::kCoreEventSpaceId || e->type != clap::kEventParamValue) continue;
          const auto* pv = reinterpret_cast<const clap::EventParamValue*>(e);
          const ClapParamRange* range = inst.find_param_range(pv->param_id);
          // CLAP sends values in the parameter's own range, while the registry and the edit list
          // take normalized ones. A parameter without a known range passes its value on unchanged.
          const double normalized = range != nullptr ? clap_normalized_value(*range, pv->value) : pv->value;
          if (controls_) controls_->set_parameter(key, pv->param_id, normalized);
          note_param_edit(target, pv->param_id, normalized);
        }
      }
      // Zero means no request, so the packed size is stored with 1 added. For 800 by 600 the
      // stored value is 3435973837401; taking 1 away leaves 800 in the upper 32 bits and 600 in
      // the lower. The exchange uses the request up even when the editor is floating and nothing
      // is resized.
      const std::uint64_t resize = inst.requests().gui_resize.exchange(0);
      if (resize != 0 && s.child_ && !s.floating()) {
        const std::uint64_t wh = resize - 1;
        // Starts from the current rect so that the position stays and only the size changes. A
        // requested side of 0 becomes 1.
        platform::NativeRect r = s.child_->rect();
        r.width = std::max<std::uint32_t>(static_cast<std::uint32_t>(wh >> 32), 1);
        r.height = std::max<std::uint32_t>(static_cast<std::uint32_t>(wh & 0xFFFFFFFFu), 1);
        s.child_->set_rect(r);
      }
    } catch (...) {
      // A plug-in failing in its main-thread work keeps its editor; the
      // program goes on.
    }
  }
  // Values the program set (sliders, presets, automation) reach the running
  // instances' controllers here, on the GUI thread, and an open VST3
  // editor's own instance too.
  if (controls_) {
    for (const ControllerUpdate& u : controls_->apply_controller_updates()) {
      for (auto& [target, s] : sessions_) {
        // Updates are keyed by registry slot and sessions by target, so the target is translated
        // before the two are compared.
        if (s.kind() != PluginEditorSession::Kind::Vst3 || !s.vst3_plugin() || !(control_slot_key(target) == u.key)) {
          continue;
        }
        try {
          (void)s.vst3_plugin()->set_parameter(u.param_id, u.value);
        } catch (...) {
          // A plug-in failing on one value keeps its editor.
        }
      }
    }
  }
  std::vector<std::pair<PluginEditorTarget, std::pair<std::uint32_t, double>>> edits;
  {
    // The lock is held only for the swap. Listeners can go on appending while the edits are
    // handled, and no registry call runs under the mutex.
    std::lock_guard lock(impl_->mutex);
    edits.swap(impl_->vst3_edits);
  }
  for (const auto& [target, edit] : edits) {
    // VST3 edits arrive already normalized, so they need no conversion of the kind the CLAP events
    // get above.
    if (controls_) controls_->set_parameter(control_slot_key(target), edit.first, edit.second);
    note_param_edit(target, edit.first, edit.second);
  }
}

void PluginEditorManager::note_param_edit(const PluginEditorTarget& target, std::uint32_t param_id,
                                          double normalized) {
  // One entry per parameter: a drag in an editor sends many values, and a
  // manager whose edits nobody takes stays small.
  for (EditorParamEdit& edit : param_edits_) {
    if (edit.param_id == param_id && edit.target == target) {
      edit.normalized = normalized;
      return;
    }
  }
  param_edits_.push_back(EditorParamEdit{target, param_id, normalized});
}

// Leaves an empty list behind, so a parameter moved again later gets a new entry in the order of
// the new edits.
std::vector<EditorParamEdit> PluginEditorManager::take_param_edits() { return std::exchange(param_edits_, {}); }

}  // namespace quorindel::plugins
