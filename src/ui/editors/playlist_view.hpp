#pragma once
// The arrangement view: the playlist's lanes of pattern and audio clips
// against meter markers and grids, with its toolbar, and the record of what
// the user asked for that the shell applies.
//
//   PlaylistView view;                       // zoom 1 (40 px per beat), snap on, 1/4 grid
//   PlaylistDrawOutput out = view.draw(inputs);
//   // the shell applies out.delete_clip, out.place_marker, out.audio_drop, ...
//
// The view edits the playlist in place for simple edits (moves, resizes,
// trims, fades, lane meters, lane order) and requests the rest. It keeps no
// reference into the document between frames.
//
// [SECTION] grid and drags
// [SECTION] output
// [SECTION] view
// [SECTION] keys and zoom

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "ui/editors/playlist_grid.hpp"
#include "ui/widgets/sample_drag_payload.hpp"
#include "ui/widgets/waveform_pyramid.hpp"

namespace quorindel::ui::editors {

// [SECTION] grid and drags --------------------------------------------------

inline constexpr float kMinZoom = 0.001f;
inline constexpr float kMaxZoom = 5e7f;
inline constexpr float kBasePixelsPerBeat = 40.0f;

enum class ClipGrabZone : std::uint8_t { Body = 0, LeftEdge = 1, RightEdge = 2 };
enum class AudioGrabZone : std::uint8_t { Body = 0, LeftEdge = 1, RightEdge = 2, FadeInZone = 3, FadeOutZone = 4 };

struct MarkerDrag {
  std::size_t marker_index = 0;  // into time_sig_markers
  double marker_beat = 0.0;      // the marker's beat at the last successful move
  float grab_beat = 0.0f;        // unsnapped pointer beat at the last successful move
};

struct PatternClipDrag {
  std::size_t clip_index = 0;
  std::size_t grab_lane = 0;  // the clip's track_index at the press
  float grab_beat = 0.0f;     // unsnapped pointer beat at the press
  float start_at_grab = 0.0f;
  float length_at_grab = 0.0f;
  ClipGrabZone zone = ClipGrabZone::Body;
};

struct AudioClipDrag {
  std::size_t clip_index = 0;
  float grab_beat = 0.0f;
  float start_at_grab = 0.0f;
  float length_at_grab = 0.0f;  // the length shown at the press (beats)
  float trim_at_grab = 0.0f;
  float fade_in_at_grab = 0.0f;
  float fade_out_at_grab = 0.0f;
  AudioGrabZone zone = AudioGrabZone::Body;
};

// [SECTION] output ----------------------------------------------------------

// Sample files dropped on the canvas: the lane and snapped beat at the drop point.
struct PlaylistAudioDrop {
  std::vector<std::string> paths;  // in payload order
  std::size_t lane = 0;
  float beat = 0.0f;
};

// What the user asked of the shell this frame. Indices are unchecked: the
// shell checks them against the current lists.
struct PlaylistDrawOutput {
  std::optional<std::uint64_t> open_pattern;        // select this pattern in the shell's list
  std::optional<std::size_t> delete_clip;           // pattern clip
  std::optional<std::size_t> delete_audio_clip;
  std::optional<std::size_t> toggle_audio_repeat;   // (does not set changed)
  std::optional<model::TimeSigMarker> place_marker;
  std::optional<std::size_t> delete_marker;
  std::optional<PlaylistAudioDrop> audio_drop;
  std::optional<model::PatternClip> place_clip;
  bool changed = false;        // the playlist was edited or an edit requested
  bool clear_markers = false;
  bool seek_to_start = false;
};

// [SECTION] view ------------------------------------------------------------

// The pattern list as the shell hands it over, with its revision counter:
// rhythm onsets are rebuilt only when the revision changes.
struct PlaylistPatterns {
  std::span<const model::Pattern> patterns;
  std::uint64_t revision = 0;
};

struct PlaylistDrawInputs {
  model::Playlist& playlist;                    // edited in place
  PlaylistPatterns patterns;
  double playhead_beat = 0.0;
  std::size_t min_lanes = 4;
  std::optional<std::uint64_t> placeable_pattern;  // placed by a click on empty canvas
  std::span<const model::Sample> samples;       // the sample library, by id
  float tempo_bpm = 120.0f;
  // Where dragged sample paths are kept (the asset browser publishes into it);
  // null: drops are not accepted.
  widgets::SampleDragRegistry* sample_drags = nullptr;
  // Files dropped onto the window from the desktop this frame; the WAV files
  // among them become an audio drop when the pointer is over the canvas.
  std::span<const std::string> desktop_drop_paths;
  // Window size for the compact test; (0, 0): the display size.
  ImVec2 screen_size{0.0f, 0.0f};
};

// The min/max columns of one audio clip's thumbnail, kept between frames.
// They hold while the pyramid, the clip's frame span and its width in
// columns stay the same; [c_begin, c_end) are the columns held (a margin
// around the visible ones, so scrolling a little reads nothing new).
struct ThumbnailColumns {
  const widgets::WaveformPyramid* pyramid = nullptr;
  std::size_t first = 0;    // first frame of the span
  std::size_t frames = 0;   // frames in the span
  std::size_t columns = 0;  // columns over the whole clip
  std::size_t c_begin = 0;
  std::size_t c_end = 0;
  std::vector<widgets::MinMax> values;  // per held column; min NaN: no frames
};

struct PlaylistView {
  std::optional<std::size_t> selected_clip;
  std::optional<std::size_t> selected_audio_clip;
  std::optional<std::size_t> selected_lane;
  std::optional<std::size_t> selected_marker;
  std::optional<MarkerDrag> marker_drag;
  std::optional<std::size_t> lane_drag;
  std::string meter_text = "4/4";
  std::string lane_meter_text = "4/4";
  std::string marker_edit_text;
  std::optional<std::string> meter_error;
  std::optional<std::string> lane_meter_error;
  std::optional<PatternClipDrag> clip_drag;
  std::optional<AudioClipDrag> audio_clip_drag;
  std::optional<model::TimeSignature> armed_marker_signature;
  float zoom = 1.0f;             // pixels per beat = 40 x zoom, within 0.001..5e7
  float scroll_x = 0.0f;         // px, never negative
  float lanes_view_height = 200.0f;
  float scroll_y = 0.0f;
  bool snap = true;
  bool show_grid = true;
  bool rhythm_snap = false;
  bool snap_clip_edges = true;
  PlaylistGridMode grid_mode = PlaylistGridMode::Quarter;
  bool pan_drag = false;

  // Not user state: the lane whose meter text is being typed (kept until
  // "Apply lane" or another lane), rhythm onsets by pattern revision, and the
  // waveform pyramids of the thumbnails.
  std::optional<std::size_t> lane_meter_edit_lane;
  std::optional<std::uint64_t> onset_revision;
  RhythmOnsetTable onsets;
  widgets::WaveformPyramidCache pyramids;
  std::vector<ThumbnailColumns> thumbnail_columns;  // by audio-clip index
  PlaylistClipIndex clip_index;  // clip edges and lanes for snapping

  SnapSettings snap_settings() const noexcept {
    return SnapSettings{snap, show_grid, rhythm_snap, snap_clip_edges, grid_mode};
  }

  // Draws the toolbar and canvas into the current window and returns the requests.
  PlaylistDrawOutput draw(const PlaylistDrawInputs& inputs);

  // Anchored zoom by f = 1 + 0.12 x delta keeping the beat under pointer_x.
  void apply_zoom_delta(float delta, float pointer_x, float canvas_left);
  // Ends every drag (after a deletion or "Clear markers", so no drag moves
  // the next item).
  void end_drags() noexcept;
  // Rebuilds the rhythm onsets when the pattern revision changed.
  void refresh_onsets(const PlaylistPatterns& patterns);
};

// Lanes shown: max(min_lanes, lane_count, highest clip lane + 1), 4..128.
std::size_t playlist_lane_count(const model::Playlist& playlist, std::size_t min_lanes) noexcept;

// [SECTION] keys and zoom ---------------------------------------------------

float clamp_zoom(float zoom) noexcept;

// Zoom by `factor` keeping the beat under pointer_x in place:
// beat = (scroll_x + (pointer_x - left)) / (old zoom x 40); scroll_x =
// max(new zoom x 40 x beat - (pointer_x - left), 0).
void anchored_zoom(PlaylistView& view, float factor, float pointer_x, float canvas_left) noexcept;

// The arrangement keys this frame, read by the canvas while it is hovered.
struct PlaylistKeys {
  bool zoom_in = false;   // "+" or "="
  bool zoom_out = false;  // "-"
  std::optional<float> pointer_x;
};

// "+"/"=" zoom in (anchored at the pointer by 1.12, else x 1.25), "-" zoom
// out (0.88 anchored, else / 1.25). Delete and Backspace belong to the
// shell's shortcut step (playlist_delete_request).
void playlist_key_commands(PlaylistView& view, float canvas_left, const PlaylistKeys& keys,
                           PlaylistDrawOutput& output);

// What Delete/Backspace removes from the playlist: the selected marker
// (never the one at beat 0), else the selected audio clip, else the selected
// pattern clip; only indices within the lists count.
struct PlaylistDeleteRequest {
  enum class Kind : std::uint8_t { Marker, AudioClip, PatternClip };
  Kind kind = Kind::Marker;
  std::size_t index = 0;
};
std::optional<PlaylistDeleteRequest> playlist_delete_request(const PlaylistView& view,
                                                             const model::Playlist& playlist) noexcept;

}  // namespace quorindel::ui::editors
