#pragma once
// ZozedeRoredo: the application object. The GUI run loop calls update() once
// per frame; everything the program does on the GUI side happens inside it.
// It owns the state of the panels and windows, the undo stack, the recent
// list, the autosave, the transient status message and the panel flags, and
// holds the shared engine handles start-up attaches (document, command-queue
// producers, playhead and tempo cells, plug-in registries, meters).
//
//   ZozedeRoredo app(sample_library);
//   app.set_sequencer_state(document);  app.set_producer(audio_producer);  ...
//   app.set_pending_project_open(path);
//   each frame: app.update(frame_input);      // between ImGui::NewFrame and Render
//   at close:   app.on_exit();                // the exit autosave
//
// Every operation that needs a shared handle does nothing (or gives false or
// none) while that handle is not attached. Only the GUI thread touches the
// object; it waits for the document and producer mutexes, never for the
// meters (tried) and never holds the document lock across steps.
//
// Sources: app.cpp (construction, handles, engine pushes, small operations),
// app_project.cpp (open, save, autosave, recovery, undo entry points),
// app_frame.cpp (the per-frame update), app_prompts.cpp (recovery and
// passphrase prompts, the strips).
//
// [SECTION] values handed between steps
// [SECTION] the application object

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_output.hpp"
#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/retire_ring.hpp"
#include "audio/sample_library.hpp"
#include "audio/transport.hpp"
#include "model/audio_settings.hpp"
#include "model/sequencer_state.hpp"
#include "model/ui_settings.hpp"
#include "platform/file_dialogs.hpp"
#include "project/project_dialogs.hpp"
#include "plugins/clap_editor_gate.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/editor_manager.hpp"
#include "plugins/load_error_registry.hpp"
#include "platform/audio_device.hpp"
#include "render/bounce_job.hpp"
#include "ui/editors/automation_lane.hpp"
#include "ui/editors/playlist_view.hpp"
#include "ui/editors/pattern_editor.hpp"
#include "ui/editors/audio_editor.hpp"
#include "ui/shell/autosave.hpp"
#include "ui/shell/emergency_autosave.hpp"
#include "ui/panels/mixer_panel.hpp"
#include "ui/panels/plugin_manager_panel.hpp"
#include "ui/shell/layout.hpp"
#include "ui/shell/playlist_host.hpp"
#include "ui/shell/plugin_catalogue_cache.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/plugin_windows.hpp"
#include "ui/shell/rack_host.hpp"
#include "ui/shell/rack_panel.hpp"
#include "ui/shell/status_bar.hpp"
#include "ui/shell/transport_bar.hpp"
#include "ui/shell/help.hpp"
#include "ui/shell/reload_coalescer.hpp"
#include "ui/shell/shortcuts.hpp"
#include "ui/shell/toolbar.hpp"
#include "ui/shell/undo.hpp"
#include "ui/shell/workspace_overlay.hpp"
#include "ui/panels/asset_browser.hpp"
#include "ui/panels/settings_window.hpp"
#include "ui/shell/side_panels.hpp"
#include "ui/widgets/sample_drag_payload.hpp"

namespace quorindel::audio {
class PluginRackReload;
}  // namespace quorindel::audio

namespace quorindel::ui::shell {

// [SECTION] values handed between steps -------------------------------------------

using SharedSamples = std::shared_ptr<audio::SharedSampleLibrary>;

// What a project load, an undo or a redo hands to apply_state_restore_hint.
struct StateRestoreHint {
  std::vector<model::Instrument> instruments;  // copies, document order
  std::size_t pattern_count = 0;
  std::size_t pattern_clip_count = 0;
  std::size_t audio_clip_count = 0;
  std::size_t instrument_count = 0;
  std::size_t bus_count = 0;
  float master_volume = model::kDefaultMasterVolume;

  static StateRestoreHint from(const model::SequencerState& doc);
};

// How a project open ended.
enum class OpenOutcome : std::uint8_t {
  Opened,
  Failed,            // unreadable, not a project, wrong passphrase: document unchanged
  NeedsPassphrase,   // encrypted: the passphrase prompt is now open for it
};

// Editable copies of the audio and UI settings: the settings window's state.
using SettingsCopies = panels::SettingsPanelState;

// The encrypted-file prompt: which file, what was typed so far, and whether
// it was opened from the recovery prompt.
struct PassphrasePrompt {
  std::filesystem::path path;
  // What was typed, of any length: every passphrase a save accepts can be
  // typed back in.
  std::string typed;
};

// Overwrites a typed passphrase before its memory is let go.
void wipe_passphrase(std::string& text) noexcept;

// What the run loop hands to one frame.
struct FrameInput {
  std::vector<std::filesystem::path> dropped_paths;  // dropped onto the window this frame
  // How long the previous frame kept the UI thread busy (seconds, from the
  // start of its update to the end of its rendering, before the buffer swap
  // waits): what the performance tracker counts.
  float previous_frame_busy_seconds = 0.0f;
  // The run loop's window handles for plug-in editors; none in headless
  // frames (no window, no lines about missing handles).
  std::optional<NativeHandles> native_handles = std::nullopt;
};

// What the frame asks of the run loop.
struct FrameRequest {
  // Longest wait for input before the next frame: 16 ms while playing, so
  // the playhead moves at about 60 frames a second; else long enough to stay
  // idle and short enough for the autosave timer and worker results.
  std::chrono::milliseconds max_wait{250};
};

// [SECTION] the application object -------------------------------------------------

class ZozedeRoredo {
 public:
  explicit ZozedeRoredo(SharedSamples sample_library);
  ~ZozedeRoredo();
  ZozedeRoredo(const ZozedeRoredo&) = delete;
  ZozedeRoredo& operator=(const ZozedeRoredo&) = delete;

  // ---- Shared handles (start-up, once each).
  void set_producer(audio::AudioCommandProducer producer) { audio_producer = std::move(producer); }
  void set_transport_producer(audio::TransportCommandProducer producer) { transport_producer = std::move(producer); }
  void set_sequencer_state(SharedDocument doc) { document = std::move(doc); }
  void set_playhead(audio::SharedPlayheadCell cell) { playhead = std::move(cell); }
  void set_bpm_atomic(audio::SharedTempoCell cell) { tempo_cell = std::move(cell); }
  void set_plugin_controls(plugins::SharedPluginControlRegistry r) {
    plugin_controls = std::move(r);
    // Edits made in open editors reach the running plug-ins through it.
    plugin_editors = std::make_unique<plugins::PluginEditorManager>(plugin_controls);
  }
  void set_clap_editor_gate(plugins::SharedClapEditorGate gate) { clap_editor_gate = std::move(gate); }
  void set_clap_editor_open(plugins::SharedClapEditorOpenSet set) { clap_editor_open = std::move(set); }
  void set_plugin_load_errors(plugins::SharedPluginLoadErrorRegistry r) { plugin_load_errors = std::move(r); }
  // The engine's plug-in rack, asked which editors a plug-in reload would
  // leave showing a replaced instance (none: every editor closes instead).
  void set_plugin_rack(std::shared_ptr<audio::PluginRackReload> rack) { plugin_rack = std::move(rack); }
  void set_shared_meters(audio::SharedMeters meters) { shared_meters = std::move(meters); }
  // What the audio thread retires; the frame destroys it as well as the
  // scheduler pass.
  void set_retire_ring(audio::SharedRetireRing ring) { retire_ring = std::move(ring); }
  // Rate the audio stream really runs at (the status bar shows it).
  void set_stream_sample_rate(std::uint32_t rate) { if (rate > 0) stream_sample_rate = rate; }
  // Takes the rate of the running stream from audio_status_source (each
  // frame): start-up waits for the stream only briefly, and on a busy machine
  // it may start later, at another rate than the one assumed meanwhile.
  void follow_stream_sample_rate();
  void set_pending_project_open(std::optional<std::filesystem::path> path) { pending_open = std::move(path); }

  // ---- Engine pushes (wait for the producer mutex; a full ring loses the command).
  void panic_all_notes();
  void push_master_volume(float volume);
  void push_instrument_channel(const model::Instrument& instrument);
  // The scheduler's copy of faders, pans, sends, mutes and solos follows the
  // document (a channel-settings reload: nothing rebuilt, nothing resent), so
  // automation keeps scaling what the user set. Every channel push sends it.
  void push_channel_settings();
  void reload_playlist_transport();
  void push_plugin_processor_reload();
  void push_transport(audio::TransportCommand command);

  // ---- Small operations.
  void set_transient_status(std::string text);
  // Playhead in beats at the published tempo (120 before the tempo cell is
  // attached); none before the playhead is attached. 48000 Hz, 120 BPM,
  // 48000 samples -> 2.0.
  std::optional<double> current_transport_beat() const;
  // Notes of every other pattern played by the same instrument as pattern
  // `pattern_index`, in list, bar and note order. The caller holds the lock.
  static std::vector<model::SequencedNote> collect_ghost_notes(const model::SequencerState& doc,
                                                               std::size_t pattern_index);
  void on_overlay_panel_toggled(OverlayPanel panel, bool shown);
  // The settings' default zooms, at once on the arrangement and the piano
  // roll (each at least 0.05).
  void apply_default_zooms(const model::UiSettings& ui);
  // The pattern editor's hosts (pattern_hosts.cpp): the piano-roll layer and
  // the floating piano roll or pattern editor named by `detachable`.
  void draw_workspace_pattern_editor();
  void draw_floating_pattern_window();
  // Renews plugin_catalogue_cache when the catalogue's revision moved. The
  // caller holds the document lock.
  void sync_plugins_cache(const model::PluginManagerState& manager) { plugin_catalogue_cache.sync(manager); }

  // ---- Open, save, autosave, recovery (app_project.cpp).
  // Reads the file into the document, its listed samples into the library.
  // An encrypted file without `passphrase` opens the passphrase prompt; a
  // wrong passphrase fails with the status "Wrong passphrase or damaged file".
  // A successful open closes every plug-in editor into its slot of the
  // outgoing document, clears both undo lists, makes the engine reload, sets
  // the File menu's encryption to the file's (on with the passphrase for a
  // sealed one) and the status "Opened {path}", or "Missing samples: {count}
  // (first: {path})" when listed samples could not be found.
  OpenOutcome load_project_from(std::filesystem::path path, std::optional<std::string> passphrase = std::nullopt);
  // Takes open editors' state into their slots, then writes the document
  // (encrypted when encrypt_on_save); on failure the status "Failed to save
  // {path}: {reason}". Every autosave takes the editors' state first too.
  bool save_project_to(std::filesystem::path path);
  // The exit autosave: waits for a running periodic one, then writes on this
  // thread. Nothing while the recovery prompt is unanswered.
  void autosave_now();
  // The periodic autosave: clones the document and hands it to the worker.
  void start_periodic_autosave();
  void apply_state_restore_hint(StateRestoreHint hint);
  static void sync_project_settings_into(model::SequencerState& doc, const SettingsCopies& settings);
  // Starts a WAV export of a copy of the document; one job at a time
  // ("Export already in progress").
  void start_bounce_job(std::filesystem::path path, bool stems);
  // Recovery prompt answers.
  void recover_autosave(std::optional<std::string> passphrase = std::nullopt);
  void discard_autosave();

  // ---- Undo (the toolbar and shortcut entry points).
  void push_undo_checkpoint();
  bool undo_last_edit();
  bool redo_last_edit();

  // ---- Frame (app_frame.cpp) and exit.
  FrameRequest update(const FrameInput& input);
  // A render still running is cancelled and waited for (it removes its
  // temporary file), then the exit autosave.
  void on_exit();

  // Where autosaves go; default project::autosave_path() (tests move it).
  std::filesystem::path autosave_file;
  // The folder the sample library was scanned from; empty: platform::
  // resolve_assets_dir(). Saves and opens name asset samples below it.
  std::filesystem::path assets_dir;
  // The sample files written this session (every save and autosave shares it).
  std::shared_ptr<project::WrittenSampleFiles> written_samples = std::make_shared<project::WrittenSampleFiles>();

  // ---- Panel and view state. Fields named for the panels that fill them in.
  std::optional<std::size_t> selected_pattern;
  // The arrangement view and its host (playlist_host.cpp); the two
  // selections are the view's, under the names the other steps use.
  editors::PlaylistView playlist_view;
  std::optional<std::size_t>& selected_pattern_clip = playlist_view.selected_clip;
  std::optional<std::size_t>& selected_audio_clip = playlist_view.selected_audio_clip;
  editors::AutomationLaneUi clip_envelope_lane_ui;
  editors::AutomationLaneUi playlist_lane_ui;
  PatternListCache pattern_list_cache;
  widgets::SampleDragRegistry sample_drags;  // dragged sample rows (the asset browser publishes)
  std::vector<std::filesystem::path> frame_dropped_paths;  // dropped onto the window this frame
  void draw_playlist_panel();
  float playlist_zoom = 1.0f;
  float piano_roll_zoom = 1.0f;
  TransportBarState transport_bar;
  UndoStack undo_stack;
  std::vector<std::filesystem::path> recent_projects;
  SettingsCopies settings_panel;
  std::string passphrase;       // typed in the File menu for encrypted saves
  bool encrypt_on_save = false;
  // Passphrase of the project now open, when it is encrypted: autosaves are
  // sealed with it.
  std::optional<std::string> project_passphrase;
  std::optional<PassphrasePrompt> passphrase_prompt;
  // A save waiting for "Replace" or "Cancel": the file exists and the save
  // dialog never asked about it ("song" became "song.quorindel").
  std::optional<std::filesystem::path> pending_replace;
  OverlayZOrder overlay_order;
  PerformanceTracker performance;
  DetachablePanels detachable = DetachablePanels::Docked;
  // Widths of the side panels the user dragged; NaN until first shown.
  float patterns_panel_width = NAN;
  float asset_browser_width = NAN;
  float sample_library_width = NAN;
  // The workspace rectangle of this frame (after the side panels).
  ImRect workspace_rect;
  // The piano roll's loop region (the transport bar's L and R fields edit it).
  float piano_roll_loop_start = 0.0f;
  float piano_roll_loop_end = 16.0f;
  bool midi_record_armed = false;
  bool midi_record_to_clip = true;
  // Rate of the running audio stream, for the status bar (start-up sets it
  // from the stream); beat conversions use the transport's 48000 per second.
  std::uint32_t stream_sample_rate = 48000;
  // Filled by the panels that own them: what each workspace view draws, the
  // side panels' contents and the transport bar's settings button.
  WorkspaceContent workspace_content;
  std::function<void()> patterns_panel;
  std::function<void()> asset_browser_panel;
  std::function<void()> sample_library_panel;
  std::function<void()> settings_button;
  std::optional<std::filesystem::path> current_project_path;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> transient_status;
  std::unique_ptr<render::BounceJob> bounce_job;  // the one running render
  // Which project the document holds: raised each time an open or a recovery
  // puts another project in its place. A render remembers the project it was
  // started from (bounce_job_project) and brings nothing into another one.
  std::uint64_t project_session = 0;
  std::uint64_t bounce_job_project = 0;
  // How every render the program starts builds its plug-ins: its own
  // instances, loaded as live playback loads them (tests may replace it).
  std::shared_ptr<const render::RenderPlugins> render_plugins = render::hosted_render_plugins();
  // Native file dialogs (GTK in the program; tests script them). Quick save
  // of an untitled project asks for a path through them.
  std::shared_ptr<platform::FileDialogs> file_dialogs;
  std::optional<std::filesystem::path> pending_open;
  AutosaveSchedule autosave_schedule;
  audio::MeterSnapshot meter_view;
  std::uint64_t sample_rate = 48000;  // the transport clock's samples per second
  float export_tail_seconds = 2.0f;
  bool export_apply_limiter = true;
  bool show_recovery_prompt = false;
  bool recovery_is_encrypted = false;
  bool project_settings_pending = false;
  bool quick_save_requested = false;
  std::string recovery_passphrase;  // typed into the recovery prompt (any length)

  bool show_patterns_panel = true;
  bool show_playlist = true;
  bool show_piano_roll = false;
  bool show_instrument_rack = true;
  bool show_sample_library = false;
  bool show_asset_browser = false;
  bool show_mixer = false;
  bool show_plugin_manager = false;
  bool show_audio_editor = false;
  bool show_help = false;
  HelpPage help_page = HelpPage::QuickStart;
  bool show_about = false;
  HelpWindow help_window;  // the help page laid out once per page change
  // What the keyboard asked for in this frame; the piano-roll hosts read it.
  ShortcutFlags shortcut_flags;
  editors::PatternEditor pattern_editor;  // shared by its three hosts
  // Reloads from continuous gestures (the Scale menu's EDO drag, knobs,
  // faders): the first at once, then one per 100 ms per scope.
  ReloadCoalescer reload_coalescer;
  // Side panels, Edit Scale, MIDI recording and bounce imports (side_panels.hpp).
  panels::AssetBrowser asset_browser;
  SidePanelHooks side_panel_hooks;
  std::optional<std::size_t> edit_scale_target;  // instrument whose tuning "Edit Scale" edits
  float record_head_beat = 0.0f;
  MidiRecording midi_recording;
  std::optional<PendingBounceImport> bounce_import;
  // What the running output stream uses (start-up attaches it).
  std::function<audio::AudioOutputStatus()> audio_status_source;
  // The audio editor (audio_editor_host.cpp): its state, the device its
  // external input opens on, and its output until the frame applies it.
  editors::AudioEditorUi audio_editor;
  std::shared_ptr<platform::AudioDevice> audio_input_device;
  std::optional<editors::AudioEditorOutput> audio_editor_output;
  bool audio_editor_repaint = false;
  // Rescans the asset browser after a save into the assets folder (set by its host).
  std::function<void()> rescan_asset_browser;
  // The panels' copy of the plug-in catalogue (sync_plugins_cache).
  PluginCatalogueCache plugin_catalogue_cache;
  // Instrument Rack panel (rack_host.cpp): strip state, the plug-in and
  // effect widgets it borrows, and the work other panels carry out for it.
  panels::InstrumentRackUi instrument_rack;
  RackPanelHooks rack_panel_hooks;
  RackHostHooks rack_hooks;
  // The Plugin Manager's native-editor preference, read before the rack draws.
  bool rack_native_editor_default = true;
  // Plug-in windows (plugin_windows.cpp): the one unload waiting for its
  // answer, the editor requests of the frame and the editor window list, the
  // instrument editor waiting for the engine's instance, and the editors.
  std::optional<PluginUnloadConfirm> pending_unload;
  PluginRequestQueues plugin_request_queues;
  std::optional<PendingNativeEditor> pending_native_editor;
  std::unique_ptr<plugins::PluginEditorManager> plugin_editors =
      std::make_unique<plugins::PluginEditorManager>();
  // Closes every plug-in editor and parameter view, open editors handing
  // their state to their slots first (call with the document unlocked).
  void close_all_plugin_editors();
  // Before a plug-in reload an edit asked for (call with the document
  // unlocked, after the edit): the editors whose plug-in that reload builds
  // anew close, handing their state and parameters to their slots first, so
  // the new instance starts from them; so do those of `also` (a rack about to
  // lose a slot). Every other editor stays open and keeps working. Without
  // the engine's rack every editor closes.
  void close_editors_rebuilt_by_reload(std::optional<plugins::PluginRackTarget> also = std::nullopt);
  // Takes the state of every open native editor into its slot, the editors
  // staying open: every save and autosave does this first.
  void capture_open_editor_states();
  // Before open, recovery, undo and redo replace the document: every editor
  // closes with its state in its own slot of the outgoing document, the
  // instruments it held leave the open set and get their sources back.
  void close_editors_before_replacing_document();
  // The mixer, shared by its workspace panel and its floating window
  // (mixer_host.cpp), and what its hosts hand on.
  panels::MixerPanelUi mixer_panel;
  // The Plugin Manager's scan, kept while the panel is hidden.
  panels::PluginManagerPanelState plugin_manager_panel;

  // ---- Shared handles.
  SharedSamples sample_library;
  std::optional<audio::AudioCommandProducer> audio_producer;
  std::optional<audio::TransportCommandProducer> transport_producer;
  SharedDocument document;
  audio::SharedPlayheadCell playhead;
  audio::SharedTempoCell tempo_cell;
  plugins::SharedPluginControlRegistry plugin_controls;
  plugins::SharedPluginLoadErrorRegistry plugin_load_errors;
  audio::SharedMeters shared_meters;
  audio::SharedRetireRing retire_ring;
  plugins::SharedClapEditorGate clap_editor_gate;
  plugins::SharedClapEditorOpenSet clap_editor_open;
  std::shared_ptr<audio::PluginRackReload> plugin_rack;

 private:
  // Frame steps (app_frame.cpp, app_prompts.cpp).
  void take_project_settings();
  void poll_render_job();
  void open_with_status(const std::filesystem::path& path);
  void step_autosave();
  void step_keyboard();
  bool delete_selected_playlist_clip();
  void draw_toolbar();
  void apply_toolbar_output(ToolbarOutput out);
  void send_due_reloads();
  void draw_help_and_about();
  void open_maker_page();
  void step_meter_view();
  void draw_transport_panel();
  void draw_panels_and_workspace();
  void draw_top_strips();
  void draw_toolbar_row();
  // The float controls inside the toolbar row; true when the mixer was just
  // floated into its own window.
  bool draw_float_controls();
  void draw_status_bar_content();
  void draw_recovery_prompt();
  void quick_save();
  // Saves where the save dialog chose, or first asks before replacing a file
  // the dialog did not ask about.
  void save_chosen_path(project::ProjectSaveChoice choice);
  void draw_replace_prompt();
  void draw_passphrase_prompt();
  void set_emergency_passphrase();
  // The samples an autosave writes (its folder's leftovers removed after).
  std::optional<SampleSnapshot> autosave_samples() const;
  // The passphrase of the project just opened or recovered (none: plain)
  // becomes the one saves seal with, and the File menu's encryption follows.
  void adopt_project_passphrase(std::optional<std::string> phrase);
  void step_audio_editor_recording();
  void draw_audio_editor();
  void apply_audio_editor_output();
  void draw_instrument_rack();
  void install_rack_panel_hooks();
  panels::PluginInsertContext plugin_insert_context();
  void run_rack_requests(RackPanelOutput& out);
  void apply_rack_output(RackPanelOutput&& out);
  plugins::EditorCloseHooks editor_close_hooks();
  void draw_unload_confirmation();
  void plugin_window_step(const FrameInput& input);
  void request_instrument_editor(const plugins::PluginEditorTarget& target, std::uint64_t instrument_id);
  void draw_plugin_editor_window(const plugins::PluginEditorTarget& target, const plugins::EditorParentWindow& parent);
  void draw_parameter_windows();
  void draw_parameter_window_content(const plugins::PluginEditorTarget& target);
  void scan_parameters_once(const plugins::PluginEditorTarget& target);
  // After a value edit ended in a parameter window: the slot's parameter
  // values and texts read again from the plug-in with its values set, the
  // document released meanwhile (plugins::refresh_record_after_value_edit);
  // the slot keeps its state, so the rack does not build it anew.
  void refresh_parameter_values(const plugins::PluginEditorTarget& target);
  std::set<plugins::PluginEditorTarget> parameter_value_edits;
  // Parameter scans tried per open parameter window: empty text, or why it failed.
  std::map<plugins::PluginEditorTarget, std::string> parameter_scans;
  // Mixer and Plugin Manager hosts (mixer_host.cpp).
  void install_plugin_panels();
  void draw_mixer_host(const char* salt, bool floating);
  void draw_floating_mixer();
  void draw_plugin_manager_host();
  void apply_mixer_result(panels::MixerDrawOutput out);
  void reload_plugins_coalesced();

  AutosaveWorker autosave_worker_;
};

}  // namespace quorindel::ui::shell
