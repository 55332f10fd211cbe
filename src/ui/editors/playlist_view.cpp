// PlaylistView's zoom, keys, selections and drags (the frame itself is in
// playlist_draw.cpp).

#include <algorithm>
#include <cmath>

#include "ui/editors/playlist_view.hpp"

namespace quorindel::ui::editors {

// Applies zooming, zoom keys, drag cancelling and the delete choice to the view's own state; the
// playlist is only read. Each zoom set here goes through clamp_zoom, so the zoom that
// anchored_zoom next divides by stays above zero. playlist_delete_request turns the selections
// into at most one request and removes nothing itself.
float clamp_zoom(float zoom) noexcept {
  // std::clamp would hand NaN back, because both of its comparisons are false.
  if (std::isnan(zoom)) return 1.0f;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

void anchored_zoom(PlaylistView& view, float factor, float pointer_x, float canvas_left) noexcept {
  const float offset = pointer_x - canvas_left;
  const float beat = (view.scroll_x + offset) / (view.zoom * kBasePixelsPerBeat);
  view.zoom = clamp_zoom(view.zoom * factor);
  // From zoom 1 and scroll 0, factor 1.12 at offset 80 gives beat 2, then 44.8 x 2 - 80 = 9.6.
  // Where the floor of 0 takes effect, the beat drifts from the pointer.
  view.scroll_x = std::fmax(view.zoom * kBasePixelsPerBeat * beat - offset, 0.0f);
}

void PlaylistView::apply_zoom_delta(float delta, float pointer_x, float canvas_left) {
  anchored_zoom(*this, 1.0f + 0.12f * delta, pointer_x, canvas_left);
}

void PlaylistView::end_drags() noexcept {
  marker_drag.reset();
  lane_drag.reset();
  clip_drag.reset();
  audio_clip_drag.reset();
  pan_drag = false;
}

void PlaylistView::refresh_onsets(const PlaylistPatterns& patterns) {
  // onset_revision starts empty, so the first call builds the table even for revision 0.
  if (onset_revision == patterns.revision) return;
  onsets = RhythmOnsetTable(patterns.patterns);
  onset_revision = patterns.revision;
}

void playlist_key_commands(PlaylistView& view, float canvas_left, const PlaylistKeys& keys,
                           PlaylistDrawOutput& /*output*/) {
  if (keys.zoom_in) {
    if (keys.pointer_x) {
      view.apply_zoom_delta(1.0f, *keys.pointer_x, canvas_left);
    } else {
      view.zoom = clamp_zoom(view.zoom * 1.25f);
    }
  }
  if (keys.zoom_out) {
    if (keys.pointer_x) {
      view.apply_zoom_delta(-1.0f, *keys.pointer_x, canvas_left);
    } else {
      view.zoom = clamp_zoom(view.zoom / 1.25f);
    }
  }
}

std::optional<PlaylistDeleteRequest> playlist_delete_request(const PlaylistView& view,
                                                             const model::Playlist& playlist) noexcept {
  using Kind = PlaylistDeleteRequest::Kind;
  // The bounds test must precede the read. A selected marker at beat 0 falls through to the clips.
  if (view.selected_marker && *view.selected_marker < playlist.time_sig_markers.size() &&
      playlist.time_sig_markers[*view.selected_marker].beat > 1e-9) {
    return PlaylistDeleteRequest{Kind::Marker, *view.selected_marker};
  }
  if (view.selected_audio_clip && *view.selected_audio_clip < playlist.audio_clips.size()) {
    return PlaylistDeleteRequest{Kind::AudioClip, *view.selected_audio_clip};
  }
  if (view.selected_clip && *view.selected_clip < playlist.clips.size()) {
    return PlaylistDeleteRequest{Kind::PatternClip, *view.selected_clip};
  }
  return std::nullopt;
}

}  // namespace quorindel::ui::editors
