#pragma once
// PluginEditorManager: the UI thread's owner of plug-in editors — the queue
// of open requests, the open native editors (sessions), the targets that show
// the parameter view instead, and the notice, error and layout-wait records
// per target.
//
// A native editor never runs on the instance that makes sound: opening one
// loads a second instance of the plug-in on the UI thread, restores the slot
// record into it and embeds its editor in an X11 child window of the program
// window (CLAP "clap.gui" with the "x11" API, floating when it cannot embed;
// VST3 IPlugView "X11EmbedWindowID"). Closing takes the editor instance's
// state and parameters back into the slot record.
//
// How the shell drives it, every frame:
//
//   manager.request_open(target);                         // the user asked for an editor
//   for (auto& t : manager.take_pending()) windows.push_back(t);
//   for each editor window (listed or open):
//     auto step = manager.panel_frame(target, parent, rect, resolver);   // the window body
//     if (step.leave_waiting_list) windows.erase(target);
//     if (!step.label.empty()) draw the label;
//   user closed it:   if (manager.close_with_snapshot(target, hooks)) push Reload 0x0c;
//   for each target in manager.parameter_panel_targets(): the parameter-view window
//   manager.frame_step();                                  // timers, fds, edits, resizes
//
// [SECTION] geometry and parent
// [SECTION] session
// [SECTION] manager
// [SECTION] texts

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/hosted_plugin.hpp"
#include "model/plugin_manager_state.hpp"
#include "platform/native_window.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "plugins/clap_host.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/editor_target.hpp"

namespace quorindel::plugins {

class Vst3EditorView;
class Vst3Plugin;

// [SECTION] geometry and parent -----------------------------------------------------

// The editor panel in window pixels, relative to the client area of the
// program window that parents the child windows.
struct EditorPanelRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// The smallest panel a native editor is opened in (both sides).
inline constexpr float kMinEditorPanelSide = 80.0f;
// Calls with a smaller panel before the parameter view is shown instead.
inline constexpr std::uint8_t kEditorLayoutWaitLimit = 90;

// The program window as the GUI toolkit reports it; none counts as no parent.
using EditorParentWindow = std::optional<platform::NativeParentWindow>;

// [SECTION] session -----------------------------------------------------------------

// One open native editor, owned by the manager. Destroying it closes the
// editor: CLAP — hide and destroy the GUI, destroy the child window, release
// the instance; VST3 — remove the view from its window, release the view,
// destroy the child window, then the plug-in.
class PluginEditorSession {
 public:
  enum class Kind : std::uint8_t { Clap, Vst3 };

  static PluginEditorSession clap(std::shared_ptr<ClapInstance> instance,
                                  std::unique_ptr<platform::NativeChildWindow> child, bool floating);
  static PluginEditorSession vst3(std::shared_ptr<Vst3EditorView> view, std::shared_ptr<Vst3Plugin> plugin,
                                  std::unique_ptr<platform::NativeChildWindow> child);

  PluginEditorSession(PluginEditorSession&&) noexcept;
  PluginEditorSession& operator=(PluginEditorSession&&) noexcept;
  ~PluginEditorSession();

  Kind kind() const noexcept { return kind_; }
  bool floating() const noexcept { return floating_; }
  // The child window the editor is embedded in; nullptr for a floating CLAP editor.
  const platform::NativeChildWindow* child_window() const noexcept { return child_.get(); }
  // The CLAP editor instance (nullptr for VST3).
  const std::shared_ptr<ClapInstance>& clap_instance() const noexcept { return clap_; }
  // The VST3 editor's plug-in and view (nullptr for CLAP).
  const std::shared_ptr<Vst3Plugin>& vst3_plugin() const noexcept { return vst3_plugin_; }
  const std::shared_ptr<Vst3EditorView>& vst3_view() const noexcept { return vst3_view_; }
  // The catalogue id of the plug-in the editor runs: its state belongs only
  // in a slot holding that plug-in.
  const std::string& descriptor_id() const noexcept { return descriptor_id_; }

 private:
  friend class PluginEditorManager;
  PluginEditorSession() = default;
  void close() noexcept;

  Kind kind_ = Kind::Clap;
  bool floating_ = false;
  std::shared_ptr<ClapInstance> clap_;
  std::shared_ptr<Vst3EditorView> vst3_view_;
  std::shared_ptr<Vst3Plugin> vst3_plugin_;
  std::unique_ptr<platform::NativeChildWindow> child_;
  std::string descriptor_id_;
};

// [SECTION] manager -----------------------------------------------------------------

// A snapshot of an editor instance, to be written into its slot record.
struct EditorSnapshot {
  std::vector<std::uint8_t> state;                  // empty: the plug-in gave none
  std::vector<model::PluginParamSnapshot> params;   // empty: none could be read
  std::string descriptor_id;                        // the plug-in it was taken from
};

// What opening an editor needs from the document, copied under its lock: the
// target's slot record and the plug-in manager state (the catalogue may hold
// only the record's descriptor).
struct EditorSlotCopy {
  model::HostedPlugin record;
  model::PluginManagerState manager;
};
// Locks the document, finds the target's record and copies it; none when the
// target resolves to nothing (slot not found or empty).
using EditorSlotResolver = std::function<std::optional<EditorSlotCopy>(const PluginEditorTarget&)>;

// What the shell does when an editor closes.
struct EditorCloseHooks {
  // Writes a snapshot into the target's slot record (locking the document);
  // may be empty.
  std::function<void(const PluginEditorTarget&, const EditorSnapshot&)> write_snapshot;
  // The CLAP-editor-open set an instrument's id leaves; may be null.
  ClapEditorOpenSet* open_set = nullptr;
};

// One frame of an editor window's body.
struct EditorPanelStep {
  bool leave_waiting_list = false;   // the target got a session or a parameter view
  // The label the window shows ("Opening native editor…", "Waiting for
  // editor panel layout…"), or empty.
  std::string_view label;
};

// A parameter value set in an open editor, normalized 0..1.
struct EditorParamEdit {
  PluginEditorTarget target;
  std::uint32_t param_id = 0;
  double normalized = 0.0;
  friend bool operator==(const EditorParamEdit&, const EditorParamEdit&) = default;
};

class PluginEditorManager {
 public:
  // `controls`: the live control registry, which hears the edits made in
  // open editors (may be null).
  explicit PluginEditorManager(SharedPluginControlRegistry controls = nullptr);
  ~PluginEditorManager();
  PluginEditorManager(const PluginEditorManager&) = delete;
  PluginEditorManager& operator=(const PluginEditorManager&) = delete;

  // Queues an editor: nothing for a target with a session; a target in the
  // parameter view leaves it (its error and notice are forgotten, so the
  // native editor is tried again); then it joins `pending` once.
  void request_open(const PluginEditorTarget& target);
  // The open requests the shell has not taken yet, in request order.
  const std::vector<PluginEditorTarget>& pending() const noexcept { return pending_; }
  // Takes the whole pending list, leaving it empty.
  std::vector<PluginEditorTarget> take_pending();

  std::vector<PluginEditorTarget> open_targets() const;
  bool has_native_session(const PluginEditorTarget& target) const;
  const PluginEditorSession* session(const PluginEditorTarget& target) const;
  // Neither a session nor a parameter view.
  bool needs_native_embed(const PluginEditorTarget& target) const;
  bool has_parameter_panel(const PluginEditorTarget& target) const;
  // The target's parameter view was asked for by itself ("Params"), not shown
  // in place of a native editor: its instrument was never handed over, so
  // closing it hands nothing back.
  bool parameter_view_stands_alone(const PluginEditorTarget& target) const;
  std::vector<PluginEditorTarget> parameter_panel_targets() const;
  std::optional<std::string> last_error(const PluginEditorTarget& target) const;
  std::optional<std::string> fallback_notice(const PluginEditorTarget& target) const;
  std::optional<std::uint8_t> layout_wait(const PluginEditorTarget& target) const;

  // Shows the parameter view instead of a native editor: closes a session,
  // forgets error and notice, adds the target to the parameter views. A view
  // that takes the place of nothing (no session, no view yet) stands alone;
  // one that replaces a session or a fallback view still stands in for the
  // native editor.
  void request_parameter_panel(const PluginEditorTarget& target);
  // A native editor could not be shown: closes a session, records
  // friendly_editor_error(reason) and the "unavailable" notice, adds the
  // parameter view.
  void open_parameter_fallback(const PluginEditorTarget& target, std::string_view reason);

  // Tries to open the native editor of one target from a copy of its record
  // (the document need not be locked). Panels below 80 by 80 wait (90 calls
  // at most); every failure ends in the parameter view with its texts.
  void process_pending(const model::PluginManagerState& manager, const model::HostedPlugin& record,
                       const PluginEditorTarget& target, const EditorParentWindow& parent, EditorPanelRect rect);

  // Follows the panel: VST3 views take any rect of at least 1 by 1; CLAP
  // embedded editors at least 80 by 80 (floating ones never move).
  void set_rect(const PluginEditorTarget& target, EditorPanelRect rect);

  // One frame of an editor window's body: follows the panel when open; else
  // falls back without a parent window or a record, or resolves the record
  // (the resolver locks and copies) and tries process_pending once the panel
  // is at least 80 by 80.
  EditorPanelStep panel_frame(const PluginEditorTarget& target, const EditorParentWindow& parent,
                              EditorPanelRect rect, const EditorSlotResolver& resolve);

  // Closes the session and forgets the parameter view, error and notice
  // (`pending` and the layout wait stay).
  void close(const PluginEditorTarget& target);
  // Closes an editor window: an instrument's id leaves the open set; the
  // snapshot (when there is a session) goes through hooks.write_snapshot;
  // then close. True when a plug-in reload should follow (a snapshot was
  // written, or the target is an instrument's plug-in instrument, which must
  // sound again). A parameter view that stands alone hands nothing back:
  // its instrument kept sounding, so it leaves the open set untouched and
  // asks for no reload.
  bool close_with_snapshot(const PluginEditorTarget& target, const EditorCloseHooks& hooks);
  // Every target the manager holds anything for — sessions, parameter views,
  // open requests not taken yet, layout waits — once each, in target order.
  std::vector<PluginEditorTarget> editor_targets() const;
  // Closes each of `targets` as close_with_snapshot does (state written to its
  // slot first) and drops its open request and layout wait; the manager's
  // other targets stay as they are. True when a plug-in reload should follow.
  bool close_targets(std::span<const PluginEditorTarget> targets, const EditorCloseHooks& hooks);
  // close_targets(editor_targets()), then empties every list, map and set.
  bool close_all(const EditorCloseHooks& hooks = {});

  // The editor instance's state and parameters; none without a session.
  std::optional<EditorSnapshot> snapshot_hosted_plugin(const PluginEditorTarget& target);
  // The snapshot of every open native editor, in target order, the editors
  // staying open (what a save takes into the slots). UI thread only.
  std::vector<std::pair<PluginEditorTarget, EditorSnapshot>> snapshot_open_editors();
  // Writes a snapshot into a record when the record holds the plug-in the
  // snapshot was taken from (same descriptor id): non-empty state replaces
  // `state`, a non-empty parameter list replaces `params`. False when the
  // record holds another plug-in (nothing written).
  static bool apply_snapshot_to_hosted(model::HostedPlugin& record, const EditorSnapshot& snapshot);

  // Once per frame on the UI thread: runs each open CLAP editor's main-thread
  // work (callbacks, timers, descriptors), each VST3 view's run loop, takes
  // the parameter edits made in the editors to the control registry, and
  // applies size requests of embedded editors to their child windows.
  void frame_step();
  // The values set in the editors since the last call, as frame_step took
  // them to the registry: the latest per target and parameter, in the order
  // each was first set. The shell writes them into the slots' records, so
  // the rack rows follow an editor while it is open.
  std::vector<EditorParamEdit> take_param_edits();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  SharedPluginControlRegistry controls_;
  std::vector<PluginEditorTarget> pending_;
  std::map<PluginEditorTarget, PluginEditorSession> sessions_;
  std::set<PluginEditorTarget> parameter_panels_;
  std::set<PluginEditorTarget> standalone_views_;   // of parameter_panels_: asked for by themselves
  std::map<PluginEditorTarget, std::string> last_errors_;
  std::map<PluginEditorTarget, std::string> fallback_notices_;
  std::map<PluginEditorTarget, std::uint8_t> layout_waits_;
  std::vector<EditorParamEdit> param_edits_;

  void note_param_edit(const PluginEditorTarget& target, std::uint32_t param_id, double normalized);

  void store_session(const PluginEditorTarget& target, PluginEditorSession session);
  void erase_session(const PluginEditorTarget& target);
};

// [SECTION] texts -------------------------------------------------------------------

// "Native editor failed to open: {reason}. Try parameter view." ("Native
// editor failed to open. Try parameter view." for an empty reason). A reason
// that already is such a text is returned unchanged (never wrapped twice).
std::string friendly_editor_error(std::string_view reason);

inline constexpr std::string_view kOpeningEditorLabel = "Opening native editor…";
inline constexpr std::string_view kWaitingForLayoutLabel = "Waiting for editor panel layout…";

}  // namespace quorindel::plugins
