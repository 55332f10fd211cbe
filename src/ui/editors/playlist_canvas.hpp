#pragma once
// The arrangement canvas: coordinates, hit zones and pointer gestures as
// plain functions, and the ImGui canvas that paints and feeds them.
//
// Coordinates (R the canvas rectangle, p = 40 x zoom px per beat, h the lane
// height): x of beat b = R.left + b x p - scroll_x; lane i's row starts at
// R.top - scroll_y + i x h; a clip's box runs from row top + 18 to row top +
// h - 4. With scroll 0 and h 52, lane 2's row is R.top + 104 .. + 156 and a
// clip on it R.top + 122 .. + 152. A clip on lane 128 or above (or any lane
// past the last) is drawn and hit on the last lane.
//
// [SECTION] geometry
// [SECTION] hit zones
// [SECTION] gestures
// [SECTION] drawing

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>

#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "ui/editors/playlist_view.hpp"
#include "ui/widgets/item_response.hpp"
#include "ui/widgets/waveform_pyramid.hpp"

namespace quorindel::ui::editors {

// [SECTION] geometry --------------------------------------------------------

inline constexpr float kClipBoxTopInset = 18.0f;
inline constexpr float kClipBoxBottomInset = 4.0f;
inline constexpr float kLaneLabelZone = 80.0f;
inline constexpr float kPatternEdgeZone = 12.0f;
inline constexpr float kAudioEdgeZone = 14.0f;
inline constexpr float kAudioFadeZone = 24.0f;
inline constexpr float kMarkerGrabRadius = 8.0f;
inline constexpr float kMinClipLength = 0.25f;

struct CanvasGeometry {
  ImVec2 min{0.0f, 0.0f};  // R's top left
  ImVec2 max{0.0f, 0.0f};  // R's bottom right
  float pixels_per_beat = 40.0f;
  float lane_height = 52.0f;
  std::size_t lane_count = 4;
  float scroll_x = 0.0f;
  float scroll_y = 0.0f;

  float beat_x(double beat) const noexcept;
  // Unsnapped beat under x (32-bit).
  float pointer_beat(float x) const noexcept;
  // min(max(floor((y - top + scroll_y) / h), 0), N - 1).
  std::size_t hover_lane(float y) const noexcept;
  float row_top(std::size_t lane) const noexcept;
  std::size_t shown_lane(std::size_t track_index) const noexcept;
  double view_start_beat() const noexcept;
  double view_end_beat() const noexcept;
};

// A clip's true box and the part of it inside the canvas.
struct ClipBox {
  float x0 = 0.0f;    // true left (may lie left of the canvas)
  float width = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  bool visible = false;
  float left = 0.0f;  // drawn part: max(x0, R.left) .. min(x0 + width, R.right)
  float right = 0.0f;

  bool contains(float x, float y) const noexcept {
    return x >= x0 && x <= x0 + width && y >= top && y <= bottom;
  }
};

ClipBox clip_box(const CanvasGeometry& geometry, std::size_t track_index, float start_beat, float length_beats) noexcept;

// The length an audio clip shows and plays, in beats (at least 0.25).
float audio_clip_shown_length(const model::AudioPlaylistClip& clip, std::span<const model::Sample> samples,
                              float tempo_bpm);

// [SECTION] hit zones -------------------------------------------------------

// LeftEdge within 12 px of the true left, else RightEdge within 12 px of the
// true right, else Body; none outside the box.
std::optional<ClipGrabZone> pattern_clip_zone(const ClipBox& box, float x, float y) noexcept;
// The same with 14 px edges; on the selected clip, fade zones up to 24 px.
std::optional<AudioGrabZone> audio_clip_zone(const ClipBox& box, float x, float y, bool selected) noexcept;

// The first pattern clip shown on `lane` with start - 0.01 <= beat < start + length.
std::optional<std::size_t> pointed_pattern_clip(const model::Playlist& playlist, const CanvasGeometry& geometry,
                                                std::size_t lane, double beat) noexcept;
// The first audio clip shown on `lane` with start - 0.01 <= beat < start + shown length.
std::optional<std::size_t> pointed_audio_clip(const model::Playlist& playlist, const CanvasGeometry& geometry,
                                              std::span<const float> shown_lengths, std::size_t lane,
                                              double beat) noexcept;
// Of the markers above beat 1e-9, the first nearest to x within 8 px.
std::optional<std::size_t> nearest_marker(std::span<const model::TimeSigMarker> markers,
                                          const CanvasGeometry& geometry, float x) noexcept;

// [SECTION] gestures --------------------------------------------------------

// What the gestures read besides the view and the playlist.
struct CanvasContext {
  std::span<const model::Pattern> patterns;
  const RhythmOnsetTable* onsets = nullptr;
  std::span<const model::Sample> samples;
  float tempo_bpm = 120.0f;
  std::optional<std::uint64_t> placeable_pattern;
};

// The pointer this frame as the canvas's item response saw it, with the
// primary button state and the pointer's current position (for drags
// continuing outside the canvas).
struct CanvasPointer {
  widgets::ItemResponse response;
  bool primary_down = false;
  std::optional<ImVec2> current_position;
};

// Press, click, secondary click, drags, release and pan for one frame.
// Presses hit-test at the press position, so a drag grabs what was under the
// button; a drag moves by the pointer's travel since the press.
void playlist_pointer_gestures(PlaylistView& view, model::Playlist& playlist, const CanvasContext& context,
                               const CanvasGeometry& geometry, const CanvasPointer& pointer,
                               PlaylistDrawOutput& output);

// Wheel over the canvas: Ctrl (or Command) zooms one step at the pointer
// (1.12 up, 0.88 down); else Shift scrolls horizontally by 2 px per line and
// a plain wheel scrolls lanes by 0.85 x h per line. Returns true when taken.
struct CanvasWheel {
  float lines = 0.0f;  // summed vertical wheel this frame, lines
  bool ctrl = false;
  bool shift = false;
  std::optional<float> pointer_x;
  bool hovered = false;
};
bool playlist_wheel(PlaylistView& view, const CanvasGeometry& geometry, float max_scroll_y, const CanvasWheel& wheel);

// [SECTION] drawing ---------------------------------------------------------

// Min/max columns of a sample span at one line per pixel column; nothing
// for a length <= 0, empty data or a box under 2 px. Reads the pyramid, or
// with `columns` the values it kept from an earlier frame of the same clip
// (same pyramid, frame span and column count), so a still view or a moving
// playhead reads no samples.
void draw_waveform_thumbnail(ImDrawList& painter, const ImVec2& min, const ImVec2& max,
                             const widgets::WaveformPyramid& pyramid, std::uint32_t sample_rate, float tempo_bpm,
                             float trim_beats, float length_beats, ImU32 colour,
                             ThumbnailColumns* columns = nullptr);

// The canvas of one frame: paints, handles keys, wheel and pointer, and
// returns its item response (for the sample drop).
struct CanvasFrame {
  ImVec2 size{0.0f, 0.0f};
  float max_scroll_y = 0.0f;
  float lane_height = 52.0f;
  std::size_t lane_count = 4;
  double playhead_beat = 0.0;
  bool sample_drag_hovering = false;
};
widgets::ItemResponse playlist_canvas(PlaylistView& view, model::Playlist& playlist, const CanvasContext& context,
                                      const CanvasFrame& frame, PlaylistDrawOutput& output);

}  // namespace quorindel::ui::editors
