#pragma once
// The piano roll: notes on a grid of scale degrees (rows, higher degrees
// further up) against beats (columns, 40 px per beat × zoom_x). The pattern
// editor shows a whole pattern on it, every bar at its offset
// (piano_roll_bars.hpp lays the bars out and stores the edits back).
//
//   PianoRoll roll;                       // 12 steps, zoom 1, 1/4 snap
//   roll.notes = notes;                   // host: working copy in (pattern beats)
//   roll.set_rhythm_beats(positions);     // host: the head hit positions
//   roll.draw_toolbar();  roll.apply_edit_command(cmd);  roll.draw();
//   notes = roll.notes;                   // host: working copy out
//
// Coordinates (canvas L, Rt, T, B, height H; S degrees in view =
// steps_per_period / max(pitch_zoom, 0.1), 12 rows per period when the tuning
// has no steps): x(b) = L + (b − scroll_beats) × 40 × zoom_x;
// y(d) = B − (d − pitch_scroll) / S × H; degree under y = floor(pitch_scroll +
// (B − y) / H × S). A note spans x(position)..x(end) and y(note + 1)..y(note).
// With a 480 px canvas at T = 0, 12 steps, zoom 1, scroll 0: degree 5 spans
// y 320..360 and beat 2 sits at x = L + 80.
//
// Snapping: a uniform grid of 1/n beat, n from the densest gap of the rhythm
// hit positions (1 / gap rounded, at least 1), else default_subdivision.
// [0, 0.5, 1] gives n = 2, so 0.7 snaps to 0.5; n = 0 leaves beats alone.
//
// The end: with note_end_beats set, no gesture or command starts a note at or
// after it (such a note would never play). A click takes the last hit
// position before the end; a move, a paste or a quantize the last step of
// the snap grid before it: end 4 with 1/4 snap -> 3.75, with whole beats -> 3;
// without a grid (n = 0) one tick (1/1920 beat) before the end.
//
// Everything the canvas does is split into plain functions (geometry, hit
// tests, the drag machine, edit commands, the audition rate) tested without
// ImGui; draw() feeds them from the frame.
//
// [SECTION] constants and enumerations
// [SECTION] note positions
// [SECTION] geometry
// [SECTION] snapping
// [SECTION] painting rules
// [SECTION] the piano roll

#include <imgui.h>
#include <imgui_internal.h>  // ImRect

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/commands.hpp"
#include "model/pattern.hpp"
#include "model/rhythm_tree.hpp"
#include "model/tuning.hpp"
#include "ui/widgets/item_response.hpp"

namespace quorindel::ui::editors {

// [SECTION] constants and enumerations ---------------------------------------

inline constexpr float kPianoRollPixelsPerBeat = 40.0f;
inline constexpr float kMinNoteDuration = 0.05f;     // resize and quantize floor, beats
inline constexpr float kMinPianoRollZoom = 0.05f;    // time zoom range of the wheel and "Fit width"
inline constexpr float kMaxPianoRollZoom = 64.0f;
inline constexpr float kPianoRollWheelZoomStep = 1.12f;  // zoom factor per wheel line
inline constexpr float kDefaultCanvasHeight = 260.0f;

// The canvas drag in progress.
enum class PianoRollDrag : std::uint8_t { Idle = 0, Pan = 1, Move = 2, Resize = 3 };

// The note edit commands, in the order of the shell's shortcut flags.
enum class PianoRollEditCommand : std::uint8_t {
  Copy = 0,
  Cut = 1,
  Paste = 2,
  Delete = 3,
  Quantize = 4,
  TransposeUp = 5,
  TransposeDown = 6,
};

// [SECTION] note positions ----------------------------------------------------

// start_beat + start_offset_ticks / 1920, added in 64 bits, as a 32-bit beat.
float note_position(const model::SequencedNote& note) noexcept;
// Position + duration.
float note_end(const model::SequencedNote& note) noexcept;
// Writes position p: start_beat = floor(p), ticks = (p − floor(p)) × 1920
// (64-bit). 2.25 -> 2 and 480 ticks.
void set_note_position(model::SequencedNote& note, double position) noexcept;

// [SECTION] geometry ------------------------------------------------------------

// Degrees in view: steps / max(pitch_zoom, 0.1); a tuning without steps
// counts as 12 rows per period, so nothing divides by zero.
float degrees_in_view(std::uint32_t steps_per_period, float pitch_zoom) noexcept;

// The canvas mapping of one frame (see the header comment).
struct PianoRollGeometry {
  ImVec2 min{0.0f, 0.0f};  // L, T
  ImVec2 max{0.0f, 0.0f};  // Rt, B
  float scroll_beats = 0.0f;
  float zoom_x = 1.0f;
  float pitch_scroll = 0.0f;
  float degrees = 12.0f;   // S

  float pixels_per_beat() const noexcept { return kPianoRollPixelsPerBeat * zoom_x; }
  float x_of_beat(float beat) const noexcept;
  float beat_at_x(float x) const noexcept;
  float y_of_degree(float degree) const noexcept;
  // floor(pitch_scroll + (B − y) / H × S), not clamped.
  float degree_value_at_y(float y) const noexcept;
  // The degree under y, saturated to the 16-bit range (NaN gives 0).
  std::int16_t degree_at_y(float y) const noexcept;
  // The pointer's beat, never below 0.
  float pointer_beat(float x) const noexcept;
  // The note's rectangle x(position)..x(end), y(note + 1)..y(note).
  ImRect note_rect(const model::SequencedNote& note) const noexcept;
};

// Last note (searching from the end) whose last 12 px (the whole note when
// narrower), from 12 px inside to 4 px past its right edge, holds the pointer
// within its row band; notes under 4 px wide are never resized.
std::optional<std::size_t> resize_hit(std::span<const model::SequencedNote> notes, const PianoRollGeometry& g,
                                      ImVec2 pointer) noexcept;
// Last note with position <= beat < end on `degree`.
std::optional<std::size_t> note_at(std::span<const model::SequencedNote> notes, float beat,
                                   std::int16_t degree) noexcept;

// [SECTION] snapping --------------------------------------------------------------

// n of the header comment: the densest gap above 0.0001 between the sorted
// beats; none for fewer than two beats or no such gap (the caller then uses
// default_subdivision). [0, 0.00005, 0.3] -> 3; thirds of a 4-beat bar
// (gap 1.333) -> 1.
std::optional<std::uint32_t> rhythm_snap_denominator(std::span<const model::ColoredBeat> beats);
// round(b / (1/n)) × (1/n), halves away from zero; n = 0 returns b.
float snap_to_grid(float beat, std::uint32_t n) noexcept;
// The beat of the hit position nearest to `beat` (the earlier on a tie);
// the list must not be empty.
float nearest_rhythm_beat(std::span<const model::ColoredBeat> beats, float beat) noexcept;

// [SECTION] painting rules ----------------------------------------------------------

// Row-line colour of degree n: the period's root (140), a twelfth-of-period
// line (95), else (75). 19 steps: −19 and 19 are roots; 3 is (75).
ImU32 degree_line_colour(std::int32_t degree, std::uint32_t steps_per_period) noexcept;
// A hit position's line is hidden when it has head indices and every one of
// them is flagged off in `head_visible` (indices past the list count as shown).
bool rhythm_line_hidden(const model::ColoredBeat& beat, const std::vector<bool>& head_visible) noexcept;
// Note fill: base × (0.25 + 0.75 × clamp(volume, 0.05, 1)) per channel,
// alpha 255. The default colour at volume 0 gives (28, 51, 73).
ImU32 note_fill_colour(ImU32 base, float volume) noexcept;
// The audition rate of a note on `degree`: the tuning's playback ratio, 1.0
// without a tuning. 12 equal divisions: 12 -> 2.0, −12 -> 0.5.
float audition_rate(const std::optional<model::Tuning>& tuning, std::int16_t degree) noexcept;

// Automatic canvas height for `available` px: min(cap, max(floor,
// available − reserve)) (see PianoRoll::canvas_height). Not compact, lane 56
// shown, 300 available -> 162; 1000 available -> 440.
float automatic_canvas_height(float available, float velocity_lane_height, bool show_velocity_lane,
                              bool compact) noexcept;
// Compact layout: a screen narrower than 1400 or lower than 800 points.
bool is_compact_screen(ImVec2 screen) noexcept;

// [SECTION] the piano roll -----------------------------------------------------------

// The canvas input of one frame, as the canvas's item response reports it.
struct PianoRollPointer {
  widgets::ItemResponse response;
  bool primary_down = false;  // the primary button is held (anywhere)
};

// What a wheel did to the view this frame.
struct PianoRollWheel {
  float zoom_lines = 0.0f;    // Ctrl/Command wheel, lines
  float scroll_lines = 0.0f;  // plain wheel, lines
  std::optional<float> anchor_x;
};

struct PianoRoll {
  // ---- Working copy and host context (replaced every frame by the host).
  std::vector<model::SequencedNote> notes;
  std::vector<model::SequencedNote> ghost_notes;  // other patterns of the same instrument
  std::vector<bool> head_visible;                 // false hides that head's lines
  std::uint32_t steps_per_period = 12;
  std::optional<model::Tuning> tuning;            // audition rate
  std::optional<model::SampleId> default_sample;  // sample of new notes
  std::optional<model::SampleId> last_sample;
  std::optional<std::uint64_t> audition_route;    // instrument of auditions
  std::optional<audio::AudioCommandProducer> command_queue;  // none: nothing auditioned
  float playhead_beat = 0.0f;
  float loop_start = 0.0f;
  float loop_end = 16.0f;
  float view_length_beats = 4.0f;  // what "Fit width" fits
  // Where the notes stop playing (the pattern's end), in beats: a new, moved,
  // pasted or quantized note starts before it. None: no end.
  std::optional<float> note_end_beats;
  // Where bars start, ascending: their beat lines are drawn brighter. Empty:
  // every fourth beat.
  std::vector<float> bar_start_beats;

  // ---- Selection and drags.
  std::optional<std::size_t> selected;
  std::optional<std::size_t> drag_note;
  PianoRollDrag drag_mode = PianoRollDrag::Idle;
  std::vector<model::SequencedNote> clipboard;

  // ---- View.
  float scroll_beats = 0.0f;  // beat at the left edge, >= 0
  float zoom_x = 1.0f;        // 40 × zoom_x px per beat
  float pitch_scroll = 0.0f;  // degree at the bottom edge
  float pitch_zoom = 1.0f;
  std::uint32_t default_subdivision = 4;
  float new_note_volume = 1.0f;
  float new_note_pan = 0.0f;
  ImU32 note_color = IM_COL32(100, 180, 255, 255);
  // Recomputed at the start of every draw from the space left, unless the
  // user set a height ("H ", "Canvas H "): that one holds until "Reset view".
  float canvas_height = kDefaultCanvasHeight;
  std::optional<float> user_canvas_height;
  float velocity_lane_height = 56.0f;  // used clamped to 32..120
  bool show_tree_lines = true;
  bool show_ghosts = true;
  bool follow_playhead = false;
  bool show_velocity_lane = true;
  bool fit_pending = false;

  // ---- Rhythm hit positions and the snap step they give (recomputed only
  // when they are set).
  const std::vector<model::ColoredBeat>& rhythm_beats() const noexcept { return rhythm_beats_; }
  void set_rhythm_beats(std::vector<model::ColoredBeat> beats);
  // The snap denominator now in force.
  std::uint32_t snap_denominator() const noexcept;
  // `beat` on the snap grid.
  float snap_beat(float beat) const noexcept;

  // ---- Plain steps (no ImGui).
  PianoRollGeometry geometry(ImVec2 min, ImVec2 max) const noexcept;
  bool has_valid_selection() const noexcept { return selected && *selected < notes.size(); }
  // One edit command; true when it did something (Copy of a selection too).
  bool apply_edit_command(PianoRollEditCommand command);
  // Drag start, drag, click (adding a note), release and secondary click of
  // one frame, in that order. Returns the audition of a note added by a
  // click (a sample was found), not yet sent.
  std::optional<audio::AudioCommand::Trigger> handle_pointer(const PianoRollGeometry& g,
                                                             const PianoRollPointer& pointer);
  // Anchored zoom: zoom_x × 1.12^lines within 0.05..64, keeping the beat
  // under anchor_x (clamped at scroll 0).
  void zoom_by(float lines, float anchor_x, float canvas_left) noexcept;
  void apply_wheel(const PianoRollWheel& wheel, float canvas_left, float canvas_right) noexcept;
  // "Fit width", Follow and the height rule of the frame set-up.
  void fit_to_width(float width) noexcept;
  void follow(float width) noexcept;
  // Velocity lane drag on the selected note at pointer (x, y) in a lane of
  // top `top` and height `height`; true when the volume changed.
  bool velocity_drag(const PianoRollGeometry& g, ImVec2 pointer, float top, float height) noexcept;
  // "Reset view" on a screen that is (or is not) compact.
  void reset_view(bool compact) noexcept;

  // ---- Drawing (ImGui, current window).
  // Toolbar row; true when a button changed notes, the clipboard or the view.
  bool draw_toolbar();
  // Canvas, input, velocity lane, status line and inspector row.
  void draw();
  // "Scale: {} ({})" with its tooltip.
  static void draw_scale_hint(const model::Tuning& tuning, std::string_view source);

 private:
  std::vector<model::ColoredBeat> rhythm_beats_;
  // The denominator the hit positions give; none: default_subdivision.
  std::optional<std::uint32_t> rhythm_snap_;

  // `beat`, or when it lies at or after note_end_beats the last step of the
  // snap grid before the end (see the header comment).
  float grid_start_before_end(float beat) const noexcept;
  // `beat`, or when it lies at or after note_end_beats the last rhythm hit
  // before the end (the grid's last step when there is none).
  float hit_start_before_end(float beat) const noexcept;
  void paint_canvas(ImDrawList& painter, const PianoRollGeometry& g) const;
  void draw_lower_panel(const PianoRollGeometry& g, bool compact);
};

}  // namespace quorindel::ui::editors
