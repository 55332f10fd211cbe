#pragma once
// The audio editor: records a mono clip from inside the program (master,
// send returns, one instrument) or from an input device, then edits, slices,
// pitch-corrects, previews and exports it.
//
//   AudioEditorUi editor;                           // empty clip, Master (post-FX)
//   editor.load_sample(library_sample);             // "Edit" from the asset browser
//   each frame, whether or not the panel shows:
//     bool repaint = editor.step_recording();       // moves recorded audio in
//   while the panel shows:
//     AudioEditorOutput out = editor.draw(inputs);  // the shell applies out
//
// The editor never touches the document: the shell hands it copies (the
// instrument list, tunings, tempo) in AudioEditorInputs and applies what
// comes back in AudioEditorOutput. It pushes two engine commands itself
// through the producer it is given: the recorder's SetRecorder and the
// preview's Trigger.
//
// Recording never makes a real-time thread wait or allocate: the engine's
// recorder tap appends into a record buffer whose room (30 s at the engine's
// rate) the editor provides, and an input stream's callback pushes into a
// preallocated ring; step_recording moves both into the editor's own storage
// once per frame. A clip is loaded at the rate it was recorded at.
//
// [SECTION] record sources and output
// [SECTION] inputs of one frame
// [SECTION] editor state

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/record_buffer.hpp"
#include "audio/sample_library.hpp"
#include "dsp/clip_edit.hpp"
#include "dsp/clip_session.hpp"
#include "dsp/offline_pitch.hpp"
#include "model/audio_settings.hpp"
#include "model/effect_model.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "model/tuning.hpp"
#include "platform/audio_device.hpp"
#include "platform/file_dialogs.hpp"
#include "ui/editors/audio_editor_capture.hpp"
#include "ui/editors/pitch_curve_worker.hpp"
#include "ui/widgets/waveform_pyramid.hpp"

namespace quorindel::ui::editors {

// [SECTION] record sources and output ----------------------------------------------

// Where Record takes its audio from; the numbers are the stored values.
enum class RecordSource : std::uint8_t {
  ExternalInput = 0,     // "External input": an input stream of the audio device
  MasterPostFx = 1,      // "Master (post-FX)": recorder tap mode 1
  SendAReturn = 2,       // "Send A return": mode 2, target 0
  SendBReturn = 3,       // "Send B return": mode 2, target 1
  InstrumentPostFx = 4,  // "Instrument (post-FX)": mode 3, target the instrument id
};

// The combo's label of a source.
const char* record_source_label(RecordSource source) noexcept;
// The combo's entries in their order ("External input" last).
inline constexpr RecordSource kRecordSourceOrder[] = {RecordSource::MasterPostFx, RecordSource::SendAReturn,
                                                      RecordSource::SendBReturn, RecordSource::InstrumentPostFx,
                                                      RecordSource::ExternalInput};

// What one frame asks of the shell; empty at the start of draw, a later
// write to a field in the same frame replaces an earlier one.
struct AudioEditorOutput {
  // "→ Instrument": (instrument id, sample id); the shell sets the sample.
  std::optional<std::pair<std::uint64_t, model::SampleId>> assign_sample;
  // The status bar's transient message.
  std::optional<std::string> message;
  // "→ Playlist clip": appended to the playlist and selected.
  std::optional<model::AudioPlaylistClip> place_audio_clip;
  // "Save to assets/": the asset browser rescans.
  bool assets_changed = false;
  // A sample was added to the library: the playlist reloads.
  bool library_changed = false;
};

// [SECTION] inputs of one frame ----------------------------------------------------

// One instrument of the document as the editor lists it.
struct InstrumentEntry {
  std::uint64_t id = 0;
  std::string name;
};

// Rates the recordings are loaded at (Hz).
struct RecordRates {
  std::uint32_t engine = 48000;  // the output stream's: recorder-tap recordings
};

// Everything draw reads, as the shell passes it each frame.
struct AudioEditorInputs {
  // The engine's command producer; null when the shell holds none.
  audio::AudioCommandProducer* producer = nullptr;
  // The shared sample library (must be set).
  audio::SharedSampleLibrary* library = nullptr;
  // The document's instruments, in document order.
  std::span<const InstrumentEntry> instruments;
  // The instrument selected in the shell.
  std::optional<std::uint64_t> selected_instrument;
  float playlist_start_beat = 0.0f;
  float tempo_bpm = 120.0f;
  // A copy of the selected instrument's tuning, when one is selected.
  std::optional<model::Tuning> instrument_tuning;
  model::Tuning global_tuning;
  // Rate of the engine's output stream, for recorder-tap recordings.
  RecordRates rates;
  // Device and settings for "External input".
  InputEnvironment input;
  // "Save WAV…" asks here; null: the button does nothing.
  platform::FileDialogs* dialogs = nullptr;
};

// [SECTION] editor state -------------------------------------------------------------

class AudioEditorUi {
 public:
  // Seconds of audio the real-time side can hand over without the UI
  // collecting it (a frame collects far sooner).
  static constexpr std::uint32_t kHandOverSeconds = 30;

  AudioEditorUi();
  ~AudioEditorUi();
  AudioEditorUi(const AudioEditorUi&) = delete;
  AudioEditorUi& operator=(const AudioEditorUi&) = delete;

  // ---- The frame.
  // Draws the editor into the current ImGui window and returns the requests.
  AudioEditorOutput draw(const AudioEditorInputs& inputs);
  // The per-frame recording step, run every frame whether or not the panel
  // shows: moves what the recorder tap and the input stream captured into
  // the recording's storage. True while recording (the frame should repaint
  // soon).
  bool step_recording();

  // ---- Operations (the buttons call these; the shell and tests may too).
  // Loads a library sample (its data at its own rate) as a new clip: edits,
  // selection and markers cleared, view reset, pitch curve stale. Ignored
  // while recording: false then, true when loaded.
  bool load_sample(const model::Sample& sample);
  // "● Record": starts a recording from record_source; "■ Stop": ends it and
  // loads the captured samples. Both set the frame's message.
  void toggle_recording(const AudioEditorInputs& inputs, AudioEditorOutput& out);
  // Empties the record buffer and asks the engine to record into it.
  void arm_internal(std::uint8_t mode, std::uint64_t target, audio::AudioCommandProducer* producer,
                    std::uint32_t engine_rate);
  // Asks the engine to stop its recorder tap.
  void disarm_internal_recorder(audio::AudioCommandProducer* producer);
  // One edit: stacked (non_destructive) or applied into the clip; the pitch
  // curve is analysed again.
  void apply_edit(dsp::ClipEdit edit);
  // Plays the render (or [start, end) of it when that is a non-empty range
  // inside it) once through a library sample and a Trigger.
  void preview_clip(audio::SharedSampleLibrary& library, audio::AudioCommandProducer* producer,
                    std::optional<std::pair<std::uint64_t, std::uint64_t>> range);
  // "Clear": a new empty clip; the recording (if any) goes on.
  void clear_clip();

  // ---- View and edit state (fields the frame reads and writes).
  dsp::ClipSession clip;
  bool non_destructive = true;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> selection;  // [start, end) samples
  std::optional<std::uint64_t> drag_anchor;
  float zoom = 1.0f;     // 128 samples per pixel at 1; kept in 0.25..64
  double scroll = 0.0;   // first visible sample
  bool recording = false;
  bool loop_selection = false;  // "Loop sel": previews play once all the same
  bool show_pitch_overlay = true;
  bool pitch_stale = true;
  RecordSource record_source = RecordSource::MasterPostFx;
  std::optional<std::uint64_t> record_instrument;
  std::vector<std::uint64_t> markers{0};
  std::vector<dsp::PitchFrame> pitch_curve;
  model::EffectKind::Autotune pitch_params;

  // ---- Recording machinery.
  // Filled by the engine's recorder tap (room for 30 s at the engine rate).
  audio::SharedRecordBuffer recorder_buffer;
  // The input stream and its thread.
  InputCapture capture;
  // The running recording: where it was started from, its rate and what has
  // been collected so far.
  struct Take {
    RecordSource source = RecordSource::MasterPostFx;
    std::uint32_t sample_rate = 48000;
    std::vector<float> samples;
  };
  Take take;

  // ---- Frame helpers kept between frames.
  PitchCurveWorker pitch_worker;

 private:
  void refresh_pitch_curve(const model::Tuning& target);
  void draw_header(AudioEditorOutput& out);
  void draw_record_row(const AudioEditorInputs& inputs);
  void draw_toolbar(const AudioEditorInputs& inputs, AudioEditorOutput& out);
  void draw_waveform();
  void draw_pitch_section(const AudioEditorInputs& inputs, const model::Tuning& target, AudioEditorOutput& out);
  void draw_edit_row(AudioEditorOutput& out);
  void draw_slicing_row(const AudioEditorInputs& inputs, AudioEditorOutput& out);
  void draw_export_rows(const AudioEditorInputs& inputs, AudioEditorOutput& out);
  std::optional<std::string> start_recording(const AudioEditorInputs& inputs);
  void stop_recording(const AudioEditorInputs& inputs);
  void reset_clip(std::vector<float> samples, std::uint32_t sample_rate);

  // The record buffer's spare list (the hand-over swaps them).
  std::vector<float> recorder_spare_;
  // The waveform's pyramid and the render it was built from.
  widgets::SampleData pyramid_data_;
  widgets::WaveformPyramid pyramid_;
  std::vector<widgets::MinMax> columns_;  // this frame's columns
  // The last preview: the render and range it played, and its sample id.
  struct LastPreview {
    widgets::SampleData render;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    model::SampleId sample = 0;
    const void* library = nullptr;
  };
  std::optional<LastPreview> last_preview_;
};

// The instrument "Instrument (post-FX)" records: the current choice when
// there is one, else the selected instrument, else the first of the list.
std::optional<std::uint64_t> default_record_instrument(std::optional<std::uint64_t> current,
                                                       std::span<const InstrumentEntry> instruments,
                                                       std::optional<std::uint64_t> selected);

// Whole seconds since the Unix epoch; 0 before it. Every generated name
// ("_preview_…", "edit_…", "inst_rec_…", "clip_…", "recording_…") ends in it.
std::uint64_t chrono_lite_timestamp() noexcept;

}  // namespace quorindel::ui::editors
