#pragma once
// The transport bar: the strip across the top of the main window that plays
// and stops, arms MIDI recording, saves quickly, shows the playhead position,
// edits the tempo (drag or tap), commits a meter at the playhead, toggles the
// loop region and the metronome, and holds the settings button. It talks to
// the scheduler only through TransportCommand words.
//
//   TransportBarState bar;                                  // a field of the application object
//   TransportStepResult r = transport_step_locked(bar, &producer, doc, playhead_beat, ...);
//   // ...unlock the document...
//   finish_transport_step(&producer, r);                    // reload word, then SeekBeat 0 after Stop
//
// Position label: at beat 10 of a 4/4 song at 120 BPM, "00:05 | B3 3.00 (4/4)".
// Tap tempo: taps 0.5 s apart -> 120 BPM; 0.5, 0.5, 0.7 s -> 105.88; taps
// 2 s or more old are forgotten; a mean interval of 0.05 s or less is ignored.
// The BPM field applies a drag as it goes, a typed tempo once, when the
// typing ends (Enter or leaving the field).
// A Stop click pushes, in order: Stop, the reload word when the tempo changed
// in the same frame, SeekBeat 0.0.
//
// Sections: [Words and pushes] [State] [Metrics and pieces] [Drawing] [Step] [Toolbar strip]

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/transport_command.hpp"
#include "model/sequencer_state.hpp"
#include "model/time_signature.hpp"
#include "model/time_signature_markers.hpp"

namespace quorindel::ui::shell {

// [Words and pushes] -------------------------------------------------------------

// The 64-bit word of a command: byte 0 kind, byte 1 scope, bytes 4..7 payload.
// reload(kTempoAndMeter | kPlaylist) -> 0x1208.
std::uint64_t transport_word(const audio::TransportCommand& command);

// Waits for the producer's mutex and pushes; a full queue drops the word.
// Nothing without a producer.
void push_transport(audio::TransportCommandProducer* producer, const audio::TransportCommand& command);

// [State] ------------------------------------------------------------------------

using MonotonicClock = std::chrono::steady_clock;

struct TransportBarState {
  std::vector<MonotonicClock::time_point> tap_times;  // the current tap series
  std::string meter_text = "4/4";                     // the meter field
  std::optional<std::string> meter_error;             // the last failed parse
  bool playing = false;                               // what the bar last asked for
  // The tempo typed into the BPM field so far, while its text input is open;
  // the document takes it when the typing ends.
  std::optional<float> typed_bpm;
  // The tempo the BPM field held when its current edit (drag or typing)
  // began; the edit is one undo step.
  std::optional<float> bpm_edit_from;
  bool loop_enabled = false;
  bool metronome = false;                             // state only; nothing sounds
  // Signature in force at the playhead when the bar last looked (the mirror
  // keeps a failed commit's message until this changes).
  std::optional<model::TimeSignature> mirrored_signature;
  // The clock tap tempo reads (tests inject their own).
  MonotonicClock::time_point (*now)() = &MonotonicClock::now;

  // Pushes Play when not playing, Stop when playing, then flips `playing`.
  void toggle_playback(audio::TransportCommandProducer* producer);
  // Pushes Stop then SeekBeat 0.0; `playing` := false. Returns true.
  bool stop(audio::TransportCommandProducer* producer);

  // One TAP click at `at`: returns the new tempo when the series sets one.
  std::optional<float> tap(MonotonicClock::time_point at);

  // The field mirrors the signature in force while the user is not editing
  // it (focused, or a click in progress); a failed commit's message and text
  // stay until the signature in force changes.
  void mirror_meter(const model::TimeSignature& in_force, bool editing);

  // Parses meter_text: success -> the signature, error cleared; failure ->
  // meter_error := the parser's message and none.
  std::optional<model::TimeSignature> commit_meter();
};

struct TransportBarOutput {
  bool tempo_changed = false;
  // A tempo edit ended (the drag or the typing in the BPM field, a TAP that
  // set the tempo) and changed it: the tempo before it, for the undo step.
  std::optional<float> tempo_edited_from;
  bool transport_changed = false;
  bool stop_pressed = false;
  bool marker_requested = false;
  bool quick_save = false;
};

// [Metrics and pieces] -----------------------------------------------------------

// The smallest control of the bar (width × height): fields, boxes and text
// buttons grow to it, their labels centred.
inline const ImVec2 kTransportMinInteractSize{28.0f, 32.0f};

struct TransportBarMetrics {
  ImVec2 button_size;
  float icon_size = 16.0f;
  float position_font_size = 12.0f;
  float item_spacing = 5.0f;
  const char* set_label = "Set @ playhead";
  const char* record_to_clip_label = "Record\xE2\x86\x92" "clip";
};
// Compact below 720 px of height or 960 px of width: 40 × 26, icon 14,
// font 11, spacing 4, "Set@", "Rec→clip"; otherwise 46 × 30, 16, 12, 5.
TransportBarMetrics transport_bar_metrics(ImVec2 screen);

// "mm:ss | B{bar} {beat in bar + 1:.2f} ({n}/{d})"; seconds = beat ÷ (bpm ÷ 60)
// clamped to 0..4294967295 and truncated.
std::string position_label(double playhead_beat, float bpm, const model::BarPosition& position);

// A filled, rounded button of exactly width × height with a white icon
// centred; brighter (× 1.2 + 0.5 per channel, at most 255) while hovered.
bool big_transport_button(const char* icon, const char* tooltip, ImU32 colour, float width, float height,
                          float icon_size);

// [Drawing] ----------------------------------------------------------------------

// Draws the bar's controls in the current window and returns what happened.
// `signature` is the signature in force at the playhead; a successful meter
// commit writes the committed value into it. `settings_button` draws the
// settings button (the settings window fills it in); empty draws nothing.
TransportBarOutput draw_transport_bar(TransportBarState& state, audio::TransportCommandProducer* producer, float& bpm,
                                      model::TimeSignature& signature, const model::BarPosition& position,
                                      double playhead_beat, float& loop_start, float& loop_end, bool& midi_armed,
                                      bool& record_to_clip, bool has_project_path,
                                      const std::function<void()>& settings_button);

// [Step] -------------------------------------------------------------------------

// What the transport step hands on to be done after the document is unlocked.
struct TransportStepResult {
  TransportBarOutput output;
  std::optional<audio::TransportCommand> reload;  // 0x1208 after a marker, 0x1008 after a tempo change
  bool stopped_playing = false;                   // playing went true -> false: all notes off
};

// The loop region and MIDI-record flags the bar edits in place.
struct TransportBarBindings {
  float* loop_start = nullptr;
  float* loop_end = nullptr;
  bool* midi_armed = nullptr;
  bool* record_to_clip = nullptr;
  bool has_project_path = false;
  std::function<void()> settings_button;
};

// With the document locked by the caller: bar position at the playhead, the
// bar drawn on the document's tempo, a committed meter upserted at
// max(playhead, 0) (stable order), and the reload word decided.
TransportStepResult transport_step_locked(TransportBarState& state, audio::TransportCommandProducer* producer,
                                          model::SequencerState& document, double playhead_beat,
                                          TransportBarBindings& bindings);

// After unlocking: the reload word, then SeekBeat 0.0 when Stop was pressed.
void finish_transport_step(audio::TransportCommandProducer* producer, const TransportStepResult& result);

// Shows the transport strip (38 px at the top of the screen) and runs
// `draw_bar` in its horizontal scroll strip.
void show_transport_strip(const std::function<void()>& draw_bar);

// [Toolbar strip] ----------------------------------------------------------------

// The toolbar strip: a foreground window fixed at (left, top + 38), the
// screen's width × 30 px, framed as panel_frame, with a scope
// "panel_toggles_foreground" holding draw_panel_toggles_bar; raised to the
// front after it is drawn.
void show_panel_toggles_on_top(const std::function<void()>& toolbar_row);
// A horizontally scrolling strip at most 28 px high running the toolbar row.
void draw_panel_toggles_bar(const std::function<void()>& toolbar_row);

}  // namespace quorindel::ui::shell
