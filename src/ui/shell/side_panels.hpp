#pragma once
// The shell's hosts for the side panels, the central panel, the Edit Scale
// window, the settings window, MIDI recording and render jobs: the state they
// keep in the application object, and the frame steps that draw them and
// apply what they return. The steps are free functions over the application
// object (defined in side_panels.cpp, midi_recording.cpp, render_jobs.cpp).
//
// Sections: [Seams] [Record take] [MIDI recording state] [Bounce import] [Frame steps]

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/midi_input.hpp"
#include "audio/record_buffer.hpp"
#include "core/result.hpp"
#include "model/instrument.hpp"
#include "model/sample.hpp"
#include "platform/midi_system.hpp"
#include "render/bounce_job.hpp"

namespace quorindel::ui::shell {

class ZozedeRoredo;

// [Seams] -------------------------------------------------------------------------

// What the side panels need of the pattern editor and the audio editor, which
// their owners fill in. Empty hooks: bar 0 is the selected bar, nothing to
// reset, and "Edit" reports that no audio editor is there.
struct SidePanelHooks {
  // The pattern editor's selected bar.
  std::function<std::size_t()> selected_bar;
  // Deleting a pattern: selected bar 0 and the per-bar display flags cleared.
  std::function<void()> reset_bar_selection;
  // "Edit" in the asset browser: loads the sample into the audio editor
  // (AudioEditorUi::load_sample).
  std::function<bool(const model::Sample& sample)> load_into_audio_editor;
};

// [Record take] -------------------------------------------------------------------

// The audio of one MIDI-record take. The tap appends into `buffer()`, which
// has room for 30 s; once per frame collect() swaps the buffer's list for an
// equally roomy spare and keeps what was recorded, so the device callback
// never runs out of room and never reallocates.
class RecordTake {
 public:
  static constexpr double kRoomSeconds = 30.0;

  // A new buffer with room for 30 s at `sample_rate` (the old one, when just
  // as roomy, is emptied and kept); forgets what was taken.
  void start(std::uint32_t sample_rate);
  // Moves what the tap recorded since the last call into the take.
  void collect();
  // collect(), then hands the whole take over (moved, not copied).
  std::vector<float> finish();

  const audio::SharedRecordBuffer& buffer() const noexcept { return buffer_; }
  std::size_t taken() const noexcept { return taken_.size(); }
  std::uint32_t sample_rate() const noexcept { return sample_rate_; }

 private:
  audio::SharedRecordBuffer buffer_;
  std::vector<float> spare_;
  std::vector<float> taken_;
  std::uint32_t sample_rate_ = 0;
};

// [MIDI recording state] ----------------------------------------------------------

struct MidiRecording {
  audio::SharedMidiCapture capture = audio::new_midi_capture();
  std::optional<audio::MidiInputConnection> input;  // once open, kept until the program ends
  // The MIDI layer to open the port on; none: the platform's default.
  std::shared_ptr<platform::MidiSystem> midi;
  std::optional<std::chrono::steady_clock::time_point> last_open_attempt;
  std::string last_open_error;                      // printed again only when it changes
  bool was_armed = false;
  std::optional<double> start_beat;
  RecordTake take;
  bool tap_on = false;  // the engine's recorder tap was started for the take
  // A note was captured or simulated this frame: one patterns reload follows.
  bool notes_added = false;
};

// The port MIDI recording opens: the first whose name contains "0" (any
// letter case) and is not a through port, which no keyboard feeds
// ("Midi Through:Midi Through Port-0 14:0").
std::optional<std::string> choose_record_port(std::span<const std::string> names);

// [Bounce import] -----------------------------------------------------------------

// A finished instrument bounce whose WAV is being read off the GUI thread.
struct PendingBounceImport {
  std::future<core::Result<model::Sample>> sample;
  render::BounceJobKind::InstrumentBounce kind;
  std::filesystem::path path;
  std::vector<std::string> left_out;  // plug-ins the render had to leave out
  std::uint64_t project_session = 0;  // the project the render was started from
};

// A bounce or freeze request of the instrument rack.
struct BounceRequest {
  std::size_t instrument_index = 0;
  bool freeze = false;
};

// [Frame steps] -------------------------------------------------------------------

// The three side panels and the central panel (side_panels.cpp).
void draw_patterns_panel(ZozedeRoredo& app);
void draw_asset_browser_panel(ZozedeRoredo& app);
void draw_sample_library_panel(ZozedeRoredo& app);
// The central panel in `rect`; returns the rectangle left to the workspace
// (below the MIDI-record tools row while that row shows).
ImRect draw_central_panel(ZozedeRoredo& app, const ImRect& rect);
void draw_edit_scale(ZozedeRoredo& app);
void draw_settings_window(ZozedeRoredo& app);
// Loading an instrument preset, the one road for the rack's "Load preset"
// and the asset browser's "Load": reads the file with the document unlocked,
// takes an undo checkpoint, then applies it under a short lock to the
// instrument with `instrument_id` (none: the selected instrument). The
// outcome's texts: the reader's "Cannot read preset: {}" or "Invalid preset
// JSON: {}" (nothing changed, no checkpoint), "Select an instrument before
// loading a preset", or "Loaded preset {file name}"; a rack instrument that
// is gone gives no text.
struct PresetLoadOutcome {
  std::string message;                       // the status text, or empty
  std::optional<model::Instrument> changed;  // the instrument after the load: re-send its channel
  bool reload_instruments = false;           // tuning or effect chain replaced (Reload 0x04)
};
PresetLoadOutcome load_preset_into_instrument(ZozedeRoredo& app, const std::filesystem::path& path,
                                              std::optional<std::uint64_t> instrument_id);
// The asset browser's "Load": the preset into the selected instrument, its
// channel pushed and the instruments reloaded at once.
void load_preset_into_selected(ZozedeRoredo& app, const std::filesystem::path& path);

// MIDI recording (midi_recording.cpp): arming edges with the recorder tap and
// the per-frame take, opening the input port, notes into the selected bar.
void step_midi_record_edges(ZozedeRoredo& app);
void step_midi_input(ZozedeRoredo& app);
void step_midi_capture(ZozedeRoredo& app);
// "Simulate MIDI C4": MIDI note 60 into the selected bar.
void simulate_midi_note(ZozedeRoredo& app, std::uint8_t midi_note);

// Render jobs (render_jobs.cpp): the "Exporting…" window; instrument bounces
// and freezes started from the rack; unfreeze.
void draw_export_progress(ZozedeRoredo& app);
// The window's body: phase text, progress bar with its percentage, "Cancel".
// True when Cancel was clicked.
bool draw_progress_body(const std::string& label, float fraction);
void start_instrument_bounces(ZozedeRoredo& app, std::span<const BounceRequest> requests);
void unfreeze_instruments(ZozedeRoredo& app, std::span<const std::size_t> instrument_indices);
// Imports `sample` for a finished bounce into the library and the document.
void import_bounce(ZozedeRoredo& app, const render::BounceJobKind::InstrumentBounce& kind, model::Sample sample);

}  // namespace quorindel::ui::shell
