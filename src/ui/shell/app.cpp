/*
 * Builds the GUI-side application object and carries out its small operations. Construction loads
 * the settings and recent projects, looks for a left-over autosave, then fills the panels'
 * callbacks with lambdas that read the object's members when called, so handles attached later are
 * still seen. The push methods send audio commands and transport reloads through two separate
 * producers, and a command whose producer is not attached is dropped. Changes to master volume or
 * an instrument's channel also ask for a channel-settings reload, which the coalescer spaces out.
 */
#include "ui/shell/app.hpp"

#include "ui/panels/plugin_loading.hpp"

// Sections: [Construction] [Engine pushes] [Small operations]

#include <algorithm>
#include <system_error>
#include <utility>

#include <cstdio>

#include "platform/files.hpp"
#include "project/app_data_files.hpp"
#include "project/project_crypto.hpp"
#include "project/audio_settings_file.hpp"
#include "project/recent_projects.hpp"
#include "project/ui_settings_file.hpp"
#include "ui/shell/plugin_slot_resolution.hpp"

namespace quorindel::ui::shell {

// [Construction] ----------------------------------------------------------------

StateRestoreHint StateRestoreHint::from(const model::SequencerState& doc) {
  // The instruments are copied, so the hint holds no reference into the document and stays usable
  // after the document is unlocked or replaced.
  return StateRestoreHint{
      .instruments = doc.instruments,
      .pattern_count = doc.patterns.size(),
      .pattern_clip_count = doc.playlist.clips.size(),
      .audio_clip_count = doc.playlist.audio_clips.size(),
      .instrument_count = doc.instruments.size(),
      .bus_count = doc.buses.size(),
      .master_volume = doc.master_volume,
  };
}

// Members are initialised in declaration order, which this list follows. The body must use
// sample_library, because samples has been moved from. The callbacks capture this, which stays
// valid because the object can be neither copied nor moved.
ZozedeRoredo::ZozedeRoredo(SharedSamples samples)
    : autosave_file(project::autosave_path()),
      recent_projects(project::load_recent_projects()),
      settings_panel(panels::SettingsPanelState::create()),
      autosave_schedule(std::chrono::steady_clock::now()),
      sample_library(std::move(samples)) {
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link at the autosave path brings up
  // the prompt. The error_code overload keeps a file-system failure from throwing out of the
  // constructor.
  show_recovery_prompt = std::filesystem::exists(std::filesystem::symlink_status(autosave_file, error));
  if (show_recovery_prompt) {
    // An encrypted autosave asks for its passphrase in the prompt.
    std::error_code read_error;
    // Only a regular file is opened for the check. A directory or pipe at this path still brings
    // up the prompt, but recovery_is_encrypted stays false.
    if (std::filesystem::is_regular_file(autosave_file, read_error)) {
      std::FILE* file = platform::open_c_file(autosave_file, "rb");
      if (file != nullptr) {
        char head[8] = {};
        const std::size_t got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
        // Only the bytes really read are examined: a 3-byte file gives a 3-character view, without
        // the zero padding behind it.
        recovery_is_encrypted = project::is_encrypted(std::string_view(head, got));
      }
    }
  }
  // No autosave of any kind overwrites the offered file before the user
  // answers the prompt.
  EmergencyAutosave::instance().set_allowed(!show_recovery_prompt);
  workspace_content.playlist = [this] { draw_playlist_panel(); };
  EmergencyAutosave::instance().set_samples(sample_library, assets_dir, written_samples);
  workspace_content.audio_editor = [this] { draw_audio_editor(); };
  workspace_content.instrument_rack = [this] { draw_instrument_rack(); };
  asset_browser.rescan();
  patterns_panel = [this] { draw_patterns_panel(*this); };
  asset_browser_panel = [this] { draw_asset_browser_panel(*this); };
  sample_library_panel = [this] { draw_sample_library_panel(*this); };
  settings_button = [this] { panels::draw_settings_button(settings_panel); };
  // What the Instrument Rack hands over: Edit Scale, bounces, unfreeze.
  rack_hooks.edit_scale = [this](std::size_t position) { edit_scale_target = position; };
  rack_hooks.bounce = [this](std::size_t position, bool freeze) {
    const BounceRequest request[] = {{position, freeze}};
    start_instrument_bounces(*this, request);
  };
  rack_hooks.unfreeze = [this](std::size_t position) {
    const std::size_t index[] = {position};
    unfreeze_instruments(*this, index);
  };
  install_plugin_panels();
  // The hand-overs between panels built apart.
  rack_hooks.load_plugin = [this](const panels::StripPluginLoad& load) {
    // document is read when the hook runs, not when it is installed, because start-up attaches the
    // handle only after construction.
    const panels::PluginLoadResult r =
        panels::load_plugin_unlocked(panels::SharedSequencerState(document), {load.descriptor, load.role, load.target});
    return RackPluginLoadResult{r.message, r.changed};
  };
  install_rack_panel_hooks();
  side_panel_hooks.selected_bar = [this] { return pattern_editor.selected_bar; };
  side_panel_hooks.reset_bar_selection = [this] {
    pattern_editor.selected_bar = 0;
    pattern_editor.head_visible.clear();
  };
  side_panel_hooks.load_into_audio_editor = [this](const model::Sample& sample) {
    return audio_editor.load_sample(sample);
  };
  rescan_asset_browser = [this] { asset_browser.rescan(); };
  // A failure on this thread writes the emergency autosave with what open
  // plug-in editors hold; on any other thread it goes without.
  EmergencyAutosave::instance().set_editor_state_hook(this, [this](model::SequencerState& copy) {
    // The manager is looked up through this on each call, since set_plugin_controls replaces it
    // with a new one.
    if (plugin_editors) write_editor_snapshots(copy, plugin_editors->snapshot_open_editors());
  });
}

// The hook captures this, so it is removed here, before the members are destroyed; left in place,
// a later emergency autosave would call into a dead object.
ZozedeRoredo::~ZozedeRoredo() { EmergencyAutosave::instance().clear_editor_state_hook(this); }

// [Engine pushes] ---------------------------------------------------------------

void ZozedeRoredo::panic_all_notes() {
  if (audio_producer) audio_producer->push_blocking(audio::AudioCommand::AllNotesOff{});
}

void ZozedeRoredo::push_master_volume(float volume) {
  if (audio_producer) audio_producer->push_blocking(audio::AudioCommand::SetMasterVolume{volume});
  push_channel_settings();
}

void ZozedeRoredo::push_channel_settings() {
  // Coalesced like every reload: one now, the rest held and the last sent
  // 100 ms on (send_due_reloads), so a project of many instruments never
  // fills the transport queue.
  if (reload_coalescer.offer(audio::ReloadScope::kChannelSettings)) {
    push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannelSettings));
  }
}

// A frozen instrument is sent as muted even when its own mute flag is off. Without an audio
// producer the method returns early, so the channel-settings reload is not requested either.
void ZozedeRoredo::push_instrument_channel(const model::Instrument& instrument) {
  if (!audio_producer) return;
  audio_producer->push_blocking(audio::AudioCommand::SetInstrumentChannel{
      .instrument = instrument.id,
      .send_a = instrument.send_levels[0],
      .send_b = instrument.send_levels[1],
      .volume = instrument.volume,
      .pan = instrument.pan,
      .mute = instrument.is_muted || instrument.is_frozen,
      .solo = instrument.is_solo,
  });
  push_channel_settings();
}

void ZozedeRoredo::push_transport(audio::TransportCommand command) {
  if (transport_producer) transport_producer->push_blocking(command);
}

void ZozedeRoredo::reload_playlist_transport() {
  push_transport(audio::TransportCommand::reload(audio::ReloadScope::kPlaylist));
}

void ZozedeRoredo::push_plugin_processor_reload() {
  push_transport(audio::TransportCommand::reload(audio::ReloadScope::kChannels | audio::ReloadScope::kPlugins));
}

// [Small operations] ------------------------------------------------------------

void ZozedeRoredo::set_transient_status(std::string text) {
  // Replaces any earlier message and restarts the time it is measured from.
  transient_status.emplace(std::move(text), std::chrono::steady_clock::now());
}

// At tempo 90 a beat is 48000 / 1.5 = 32000 samples, so a playhead at 64000 gives 2.0. The whole
// position is converted at the current tempo, so a tempo change alters the result even when the
// playhead stands still.
std::optional<double> ZozedeRoredo::current_transport_beat() const {
  if (!playhead) return std::nullopt;
  const double tempo = tempo_cell ? static_cast<double>(tempo_cell->load()) : 120.0;
  // The playhead counts the transport's samples, whatever the stream's rate.
  const double samples_per_beat = static_cast<double>(audio::kTransportSampleRate) / (tempo / 60.0);
  return static_cast<double>(playhead->load()) / samples_per_beat;
}

std::vector<model::SequencedNote> ZozedeRoredo::collect_ghost_notes(const model::SequencerState& doc,
                                                                    std::size_t pattern_index) {
  std::vector<model::SequencedNote> out;
  // An index past the end, or a pattern without an instrument, gives an empty list. This check
  // must come before the id is dereferenced below.
  if (pattern_index >= doc.patterns.size() || !doc.patterns[pattern_index].instrument_id) return out;
  const std::uint64_t instrument = *doc.patterns[pattern_index].instrument_id;
  for (std::size_t i = 0; i < doc.patterns.size(); ++i) {
    const model::Pattern& other = doc.patterns[i];
    // An empty instrument_id compares unequal to every id, so patterns without an instrument are
    // skipped as well.
    if (i == pattern_index || other.instrument_id != instrument) continue;
    // At their place in their pattern, as the piano roll shows this one.
    for (std::size_t k = 0; k < other.bars.size(); ++k) {
      const double bar_start = other.bar_start_beats(k);
      for (const model::SequencedNote& note : other.bars[k].notes) {
        model::SequencedNote ghost = note;
        // The shift is made on the copy, so the document's note keeps its start within the bar. A
        // bar that starts at beat 0 needs no shift.
        if (bar_start != 0.0) ghost.set_start_in_bar(other.note_start_beats(k, note));
        out.push_back(ghost);
      }
    }
  }
  return out;
}

// Showing a panel always raises it to the front; hiding it drops its place in the order, so it
// does not return to its old depth when shown again.
void ZozedeRoredo::on_overlay_panel_toggled(OverlayPanel panel, bool shown) {
  if (shown) {
    overlay_order.bring_to_front(panel);
  } else {
    overlay_order.remove(panel);
  }
}

}  // namespace quorindel::ui::shell
