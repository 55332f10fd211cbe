// Canvas geometry, hit zones, wheel and pointer gestures of the arrangement
// (no drawing here: playlist_canvas.cpp paints and feeds these).
//
// [SECTION] geometry
// [SECTION] hit zones
// [SECTION] wheel
// [SECTION] pointer gestures

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "ui/editors/playlist_canvas.hpp"

namespace quorindel::ui::editors {

// [SECTION] geometry --------------------------------------------------------

float CanvasGeometry::beat_x(double beat) const noexcept {
  // Inverse of pointer_beat. With min.x 100, 40 pixels per beat and scroll_x 20, beat 3 lands at
  // 100 + 120 - 20 = 200, and pointer_beat(200) gives (20 + 200 - 100) / 40 = 3 again. A change to
  // one formula must be mirrored in the other, or hits drift away from the beats they stand for.
  return min.x + static_cast<float>(beat) * pixels_per_beat - scroll_x;
}

// The result is neither snapped nor clamped: a position left of beat 0 gives a negative beat, so
// gestures clamp before they store one. pixels_per_beat must not be zero.
float CanvasGeometry::pointer_beat(float x) const noexcept { return (scroll_x + x - min.x) / pixels_per_beat; }

std::size_t CanvasGeometry::hover_lane(float y) const noexcept {
  // With min.y 50, scroll_y 30 and lanes 40 high, y = 130 gives 110 / 40 = 2.75, so lane 2.
  // Positions above the first row clamp to lane 0 and those below the last row to the last lane.
  // With no lanes the result is still 0, so it is not proof that a lane exists.
  const float row = std::floor((y - min.y + scroll_y) / lane_height);
  const auto lane = core::sat_cast<std::size_t>(std::fmax(row, 0.0f));
  return std::min(lane, lane_count == 0 ? std::size_t{0} : lane_count - 1);
}

float CanvasGeometry::row_top(std::size_t lane) const noexcept {
  return min.y - scroll_y + static_cast<float>(lane) * lane_height;
}

// A track index past the last lane is shown on the last lane. Hit tests compare lanes through this
// clamp so that such clips can be grabbed where they appear.
std::size_t CanvasGeometry::shown_lane(std::size_t track_index) const noexcept {
  return std::min(track_index, lane_count == 0 ? std::size_t{0} : lane_count - 1);
}

double CanvasGeometry::view_start_beat() const noexcept {
  return static_cast<double>(scroll_x) / static_cast<double>(pixels_per_beat);
}

// With 40 pixels per beat, scroll_x 200 and a canvas 800 wide, the view runs from beat 5 to beat
// 25.
double CanvasGeometry::view_end_beat() const noexcept {
  return view_start_beat() + static_cast<double>(max.x - min.x) / static_cast<double>(pixels_per_beat);
}

// x0 and width describe the whole clip, while left and right are cut to the canvas. At 40 pixels
// per beat, min.x 100 and no scroll, a clip at beat 2 of 3 beats has x0 180 and width 120; with
// max.x 250, right is 250 but width stays 120. The edge zones rely on the uncut values. For a box
// outside the canvas left can exceed right, so check visible first.
ClipBox clip_box(const CanvasGeometry& geometry, std::size_t track_index, float start_beat,
                 float length_beats) noexcept {
  ClipBox box;
  const float top = geometry.row_top(geometry.shown_lane(track_index));
  box.x0 = start_beat * geometry.pixels_per_beat + geometry.min.x - geometry.scroll_x;
  box.width = geometry.pixels_per_beat * length_beats;
  box.top = top + kClipBoxTopInset;
  box.bottom = top + geometry.lane_height - kClipBoxBottomInset;
  box.visible = !(box.x0 > geometry.max.x || box.x0 + box.width < geometry.min.x || box.top > geometry.max.y ||
                  box.bottom < geometry.min.y);
  box.left = std::fmax(box.x0, geometry.min.x);
  box.right = std::fmin(box.x0 + box.width, geometry.max.x);
  return box;
}

// The shown length depends on the samples and the tempo and can differ from the stored
// length_beats, so hit tests and drags of audio clips take this value.
float audio_clip_shown_length(const model::AudioPlaylistClip& clip, std::span<const model::Sample> samples,
                              float tempo_bpm) {
  return static_cast<float>(model::audible_length_beats(clip, samples, tempo_bpm));
}

// [SECTION] hit zones -------------------------------------------------------

std::optional<ClipGrabZone> pattern_clip_zone(const ClipBox& box, float x, float y) noexcept {
  // Distances are measured from the clip's real ends, not from the part inside the canvas, so
  // scrolling a clip half out of view does not move its zones. The left edge is tested first and
  // wins where a narrow clip makes both zones overlap.
  if (!box.contains(x, y)) return std::nullopt;
  if (x - box.x0 < kPatternEdgeZone) return ClipGrabZone::LeftEdge;
  if (box.x0 + box.width - x < kPatternEdgeZone) return ClipGrabZone::RightEdge;
  return ClipGrabZone::Body;
}

// Fade zones exist only on a selected clip. The edge tests come first, so a fade zone covers just
// what the edge zone beside it leaves free; swapping the order would hide the edges of selected
// clips.
std::optional<AudioGrabZone> audio_clip_zone(const ClipBox& box, float x, float y, bool selected) noexcept {
  if (!box.contains(x, y)) return std::nullopt;
  if (x - box.x0 < kAudioEdgeZone) return AudioGrabZone::LeftEdge;
  if (box.x0 + box.width - x < kAudioEdgeZone) return AudioGrabZone::RightEdge;
  if (selected) {
    if (x - box.x0 < kAudioFadeZone) return AudioGrabZone::FadeInZone;
    if (box.x0 + box.width - x < kAudioFadeZone) return AudioGrabZone::FadeOutZone;
  }
  return AudioGrabZone::Body;
}

// Where clips overlap, the first in list order is returned. The start has a tolerance of 0.01 beat
// and the end is exclusive: a clip at 4 of 2 beats is hit from 3.99 up to, but not including, 6.
std::optional<std::size_t> pointed_pattern_clip(const model::Playlist& playlist, const CanvasGeometry& geometry,
                                                std::size_t lane, double beat) noexcept {
  for (std::size_t i = 0; i < playlist.clips.size(); ++i) {
    const model::PatternClip& clip = playlist.clips[i];
    if (geometry.shown_lane(clip.track_index) != lane) continue;
    if (clip.start_beat - 0.01 <= beat && beat < static_cast<double>(clip.start_beat + clip.length_beats)) return i;
  }
  return std::nullopt;
}

// shown_lengths runs parallel to playlist.audio_clips and must be built from the same list in the
// same order. If it is shorter, the clips without a length cannot be hit.
std::optional<std::size_t> pointed_audio_clip(const model::Playlist& playlist, const CanvasGeometry& geometry,
                                              std::span<const float> shown_lengths, std::size_t lane,
                                              double beat) noexcept {
  for (std::size_t i = 0; i < playlist.audio_clips.size() && i < shown_lengths.size(); ++i) {
    const model::AudioPlaylistClip& clip = playlist.audio_clips[i];
    if (geometry.shown_lane(clip.track_index) != lane) continue;
    if (clip.start_beat - 0.01 <= beat && beat < static_cast<double>(clip.start_beat + shown_lengths[i])) return i;
  }
  return std::nullopt;
}

// Distance is measured in pixels, so the grab radius looks the same at every zoom. Only x counts:
// a marker can be grabbed at any height, even above a clip. Of two markers equally far away the
// earlier in the list wins.
std::optional<std::size_t> nearest_marker(std::span<const model::TimeSigMarker> markers,
                                          const CanvasGeometry& geometry, float x) noexcept {
  std::optional<std::size_t> best;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // A marker at beat 0 is skipped, which keeps it from being selected, dragged or deleted
    // through the pointer.
    if (!(markers[i].beat > 1e-9)) continue;
    const float distance = std::fabs(geometry.beat_x(markers[i].beat) - x);
    if (!(distance <= kMarkerGrabRadius)) continue;
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// [SECTION] wheel -----------------------------------------------------------

bool playlist_wheel(PlaylistView& view, const CanvasGeometry& geometry, float max_scroll_y,
                    const CanvasWheel& wheel) {
  // Returns true when the wheel was used here. Ctrl is tested before shift, and plain scrolling
  // comes last.
  if (!wheel.hovered || !(std::fabs(wheel.lines) > 1e-6f)) return false;
  if (wheel.ctrl) {
    // Only the direction of the wheel counts, so one event is one zoom step however many lines it
    // reports. Without a pointer position nothing zooms, but the event still counts as used.
    if (wheel.pointer_x) view.apply_zoom_delta(wheel.lines > 0.0f ? 1.0f : -1.0f, *wheel.pointer_x, geometry.min.x);
    return true;
  }
  if (wheel.shift) {
    // Two pixels per line, positive lines moving towards beat 0. Only the lower end is limited.
    view.scroll_x = std::fmax(view.scroll_x - 2.0f * wheel.lines, 0.0f);
    return true;
  }
  if (max_scroll_y > 0.0f) {
    // One line moves 0.85 of a lane: 34 pixels with lanes 40 high. The outer fmin keeps the result
    // at or below max_scroll_y; when that is not positive, the event is reported as unused.
    view.scroll_y = std::fmin(max_scroll_y, std::fmax(view.scroll_y - 0.85f * wheel.lines * geometry.lane_height, 0.0f));
    return true;
  }
  return false;
}

// [SECTION] pointer gestures ------------------------------------------------

namespace {

std::string signature_text(const model::TimeSignature& signature) {
  return fmt::format("{}/{}", signature.beats_per_bar, signature.note_value);
}

// What lies under one position. A clip index can be set while its zone is empty: the index comes
// from beat and lane alone, whereas the zone also needs the position inside the inset box. Code
// that needs a zone must test both.
struct PointerHits {
  float x = 0.0f;
  float y = 0.0f;
  float beat = 0.0f;  // unsnapped
  std::size_t lane = 0;
  std::optional<std::size_t> pattern_clip;
  std::optional<ClipGrabZone> pattern_zone;
  std::optional<std::size_t> audio_clip;
  std::optional<AudioGrabZone> audio_zone;
  std::optional<std::size_t> marker;
};

PointerHits hit_test(const PlaylistView& view, const model::Playlist& playlist, const CanvasGeometry& geometry,
                     std::span<const float> shown_lengths, ImVec2 position) {
  PointerHits hits;
  hits.x = position.x;
  hits.y = position.y;
  hits.beat = geometry.pointer_beat(position.x);
  hits.lane = geometry.hover_lane(position.y);
  // Clips are pointed at the unsnapped beat: a snapped one would move the
  // pointer off a clip's last stretch and make its right edge unreachable.
  const double q = hits.beat;
  hits.pattern_clip = pointed_pattern_clip(playlist, geometry, hits.lane, q);
  if (hits.pattern_clip) {
    const model::PatternClip& clip = playlist.clips[*hits.pattern_clip];
    hits.pattern_zone = pattern_clip_zone(clip_box(geometry, clip.track_index, clip.start_beat, clip.length_beats),
                                          position.x, position.y);
  }
  hits.audio_clip = pointed_audio_clip(playlist, geometry, shown_lengths, hits.lane, q);
  if (hits.audio_clip) {
    const model::AudioPlaylistClip& clip = playlist.audio_clips[*hits.audio_clip];
    // Selection is read as it stands before this event is handled. A press in the fade area of an
    // unselected clip therefore grabs its body and selects it; the next press there can grab the
    // fade.
    hits.audio_zone = audio_clip_zone(clip_box(geometry, clip.track_index, clip.start_beat, shown_lengths[*hits.audio_clip]),
                                      position.x, position.y, view.selected_audio_clip == hits.audio_clip);
  }
  hits.marker = nearest_marker(playlist.time_sig_markers, geometry, position.x);
  return hits;
}

// Panning is left out on purpose: it runs only when none of these drags is active, and it needs no
// pointer position.
bool any_drag(const PlaylistView& view) noexcept {
  return view.marker_drag || view.lane_drag || view.clip_drag || view.audio_clip_drag;
}

}  // namespace

// Handles press, click, secondary click, drags and release in that order, so a drag that starts in
// this call can already move its target. Drags write into the playlist directly, while placing and
// deleting are only requested through output. That keeps the clip and marker indices found by the
// hit tests valid for the rest of the call.
void playlist_pointer_gestures(PlaylistView& view, model::Playlist& playlist, const CanvasContext& context,
                               const CanvasGeometry& geometry, const CanvasPointer& pointer,
                               PlaylistDrawOutput& output) {
  const widgets::ItemResponse& response = pointer.response;
  // Static, because SnapContext needs a table even when the context has none.
  static const RhythmOnsetTable kNoOnsets;
  const SnapContext snap{playlist, context.onsets != nullptr ? *context.onsets : kNoOnsets, geometry.lane_count,
                         &view.clip_index};
  const SnapSettings settings = view.snap_settings();

  std::optional<ImVec2> position = response.interaction_position;
  // Keeps a running drag going when the response has no position of its own.
  if (!position && any_drag(view)) position = pointer.current_position;

  if (position) {
    std::vector<float> shown_lengths;
    shown_lengths.reserve(playlist.audio_clips.size());
    for (const model::AudioPlaylistClip& clip : playlist.audio_clips) {
      shown_lengths.push_back(audio_clip_shown_length(clip, context.samples, context.tempo_bpm));
    }
    // The lengths above are computed once and shared by both hit tests and by the audio drag
    // state.
    const PointerHits now = hit_test(view, playlist, geometry, shown_lengths, *position);
    const float g = now.beat;
    const std::size_t lane = now.lane;

    // Press: grabs what was under the button when it went down.
    if (response.drag_started) {
      // The hit test uses the press position, since the pointer may have moved by the time the
      // drag is reported. Testing the current position could grab a neighbour.
      const PointerHits at = hit_test(view, playlist, geometry, shown_lengths, response.press_position);
      // Priority is marker, audio clip, pattern clip, lane label, then panning. Clips come before
      // the label zone, so a clip lying over it is grabbed instead of the lane.
      if (at.marker) {
        const model::TimeSigMarker& marker = playlist.time_sig_markers[*at.marker];
        view.selected_marker = at.marker;
        view.marker_edit_text = signature_text(marker.signature);
        view.marker_drag = MarkerDrag{*at.marker, marker.beat, at.beat};
      } else if (at.audio_clip && at.audio_zone) {
        const model::AudioPlaylistClip& clip = playlist.audio_clips[*at.audio_clip];
        view.selected_audio_clip = at.audio_clip;
        view.selected_clip.reset();
        view.selected_marker.reset();
        view.clip_drag.reset();
        view.lane_drag.reset();
        // Records the clip as it was when grabbed. Each later step is computed from these values
        // and the total pointer movement, so rounding and snapping do not add up over a long drag.
        view.audio_clip_drag = AudioClipDrag{*at.audio_clip,       at.beat,           clip.start_beat,
                                             shown_lengths[*at.audio_clip], clip.trim_offset_beats,
                                             clip.fade_in_beats,   clip.fade_out_beats, *at.audio_zone};
      } else if (at.pattern_clip && at.pattern_zone) {
        const model::PatternClip& clip = playlist.clips[*at.pattern_clip];
        view.selected_clip = at.pattern_clip;
        view.selected_audio_clip.reset();
        view.selected_marker.reset();
        view.lane_drag.reset();
        view.clip_drag = PatternClipDrag{*at.pattern_clip, clip.track_index,  at.beat,
                                         clip.start_beat,  clip.length_beats, *at.pattern_zone};
      } else if (at.x < geometry.min.x + kLaneLabelZone) {
        view.lane_drag = at.lane;
        view.selected_lane = at.lane;
      } else if (!at.audio_clip) {
        view.pan_drag = true;
      }
    }

    // Click.
    if (response.clicked) {
      // Stands apart from the chain below: a click in the label zone selects the lane and then
      // still goes through that chain.
      if (now.x < geometry.min.x + kLaneLabelZone) view.selected_lane = lane;
      if (now.marker) {
        view.selected_marker = now.marker;
        view.marker_edit_text = signature_text(playlist.time_sig_markers[*now.marker].signature);
        view.selected_audio_clip.reset();
        view.selected_clip.reset();
      } else if (now.audio_clip && now.audio_zone) {
        view.selected_audio_clip = now.audio_clip;
        view.selected_clip.reset();
        view.selected_marker.reset();
      } else if (now.pattern_clip) {
        output.open_pattern = playlist.clips[*now.pattern_clip].pattern_id;
        view.selected_clip = now.pattern_clip;
        view.selected_audio_clip.reset();
        view.selected_marker.reset();
      } else if (view.armed_marker_signature) {
        // An armed signature is used once: it is cleared after the marker request, so the next
        // click on empty space falls through to pattern placement.
        output.place_marker = model::TimeSigMarker{snap_beat(g, lane, snap, settings), *view.armed_marker_signature};
        output.changed = true;
        view.armed_marker_signature.reset();
      } else if (context.placeable_pattern) {
        // Four beats is the fallback length when the placeable id is not among the patterns.
        float length = 4.0f;
        for (const model::Pattern& pattern : context.patterns) {
          if (pattern.id == *context.placeable_pattern) {
            length = pattern.total_beats();
            break;
          }
        }
        output.place_clip = model::PatternClip{static_cast<std::size_t>(*context.placeable_pattern), lane,
                                               static_cast<float>(std::fmax(snap_beat(g, lane, snap, settings), 0.0)),
                                               length, false};
        view.selected_audio_clip.reset();
        output.changed = true;
      } else {
        view.selected_audio_clip.reset();
        view.selected_marker.reset();
      }
    }

    // Secondary click.
    if (response.secondary_clicked) {
      // Uses the same priority as a press. Clips need no zone here, so the index alone is enough
      // to ask for a deletion.
      if (now.marker) {
        output.delete_marker = now.marker;
        view.selected_marker.reset();
        output.changed = true;
      } else if (now.audio_clip) {
        output.delete_audio_clip = now.audio_clip;
        output.changed = true;
      } else if (now.pattern_clip) {
        output.delete_clip = now.pattern_clip;
        output.changed = true;
      }
    }

    // Drags.
    if (view.audio_clip_drag && response.dragged && view.audio_clip_drag->clip_index < playlist.audio_clips.size()) {
      const AudioClipDrag& drag = *view.audio_clip_drag;
      model::AudioPlaylistClip& clip = playlist.audio_clips[drag.clip_index];
      // Pointer movement since the grab, in unsnapped beats. A clip at 4 grabbed at 5.3 with the
      // pointer now at 7.4 has d = 2.1, so its proposed start is 6.1.
      const float d = g - drag.grab_beat;
      switch (drag.zone) {
        case AudioGrabZone::Body:
          // The proposed start is snapped, not the pointer, which keeps the grab offset. The
          // clip's own edges are excluded; otherwise it could snap to where it already lies and
          // resist small moves.
          clip.start_beat = static_cast<float>(
              std::fmax(snap_beat(drag.start_at_grab + d, lane, snap, settings, drag.clip_index), 0.0));
          clip.track_index = lane;
          break;
        case AudioGrabZone::LeftEdge: {
          // The left edge trims: it stops at trim 0 and 0.25 beat before the
          // end, so the audio under the clip never slides.
          const float lowest = std::fmax(-drag.trim_at_grab, -drag.start_at_grab);
          const float highest = drag.length_at_grab - kMinClipLength;
          const float e = std::fmin(std::fmax(d, lowest), std::fmax(highest, lowest));
          if (std::fabs(e) > 1e-4f) {
            clip.start_beat = drag.start_at_grab + e;
            clip.trim_offset_beats = std::fmax(drag.trim_at_grab + e, 0.0f);
            clip.length_beats = std::fmax(drag.length_at_grab - e, kMinClipLength);
          }
          break;
        }
        case AudioGrabZone::RightEdge:
          clip.length_beats = std::fmax(drag.length_at_grab + d, kMinClipLength);
          break;
        case AudioGrabZone::FadeInZone:
          clip.fade_in_beats = std::fmax(drag.fade_in_at_grab + d, 0.0f);
          break;
        case AudioGrabZone::FadeOutZone:
          // The sign is reversed against the fade-in: moving right brings the fade's start closer
          // to the clip's end, so a fade of 1 beat moved by 0.4 becomes 0.6.
          clip.fade_out_beats = std::fmax(drag.fade_out_at_grab - d, 0.0f);
          break;
      }
      clip.normalize_trim(context.samples, context.tempo_bpm);
      output.changed = true;
    }
    if (view.marker_drag && response.dragged) {
      // A copy, because view.marker_drag is reset below while these values belong to the old drag.
      const MarkerDrag drag = *view.marker_drag;
      const double t = snap_beat(std::fmax(drag.marker_beat + (g - drag.grab_beat), 0.0), lane, snap, settings);
      // After a successful move the marker is looked up again by its beat, so the drag does not
      // depend on its old index. If no marker lies within 1e-4 of t, the drag ends here.
      if (model::move_marker(playlist.time_sig_markers, drag.marker_index, t)) {
        output.changed = true;
        view.marker_drag.reset();
        for (std::size_t i = 0; i < playlist.time_sig_markers.size(); ++i) {
          if (std::fabs(playlist.time_sig_markers[i].beat - t) <= 1e-4) {
            view.selected_marker = i;
            // Unlike clip drags, the grab restarts at every move: the next step counts from the
            // snapped beat t and the pointer beat g.
            view.marker_drag = MarkerDrag{i, t, g};
            break;
          }
        }
      }
    }
    // Applies while the button is held. The index check covers a clip list that became shorter
    // during the drag.
    if (view.clip_drag && pointer.primary_down && view.clip_drag->clip_index < playlist.clips.size()) {
      const PatternClipDrag& drag = *view.clip_drag;
      model::PatternClip& clip = playlist.clips[drag.clip_index];
      const float d = g - drag.grab_beat;
      switch (drag.zone) {
        case ClipGrabZone::RightEdge: {
          // The end is snapped, not the length. For a clip at 4 of 2 beats and d = 0.9, the end
          // 6.9 may snap to 7, giving length 3. Start and lane are put back to their grabbed
          // values, so sideways lane moves have no effect.
          const double e = snap_beat(drag.start_at_grab + drag.length_at_grab + d, lane, snap, settings, std::nullopt,
                                     drag.clip_index);
          clip.length_beats = static_cast<float>(std::fmax(e - drag.start_at_grab, kMinClipLength));
          clip.start_beat = drag.start_at_grab;
          clip.track_index = drag.grab_lane;
          break;
        }
        case ClipGrabZone::LeftEdge: {
          const double s = std::fmax(
              snap_beat(drag.start_at_grab + d, lane, snap, settings, std::nullopt, drag.clip_index), 0.0);
          const float end = drag.start_at_grab + drag.length_at_grab;
          // The end stays fixed while the start moves. With the end at 6, a start snapped to 5
          // gives length 1; a start too near the end is held back by the minimum length.
          clip.start_beat = std::fmin(end - kMinClipLength, static_cast<float>(s));
          clip.length_beats = std::fmax(end - clip.start_beat, kMinClipLength);
          clip.track_index = drag.grab_lane;
          break;
        }
        case ClipGrabZone::Body:
          clip.start_beat = static_cast<float>(
              std::fmax(snap_beat(drag.start_at_grab + d, lane, snap, settings, std::nullopt, drag.clip_index), 0.0));
          clip.length_beats = drag.length_at_grab;
          clip.track_index = lane;
          break;
      }
      output.changed = true;
    }
    if (view.lane_drag && response.dragged) {
      const std::size_t target = std::min(lane, geometry.lane_count - 1);
      // lane_drag follows the lane to its new place only after a successful swap. Without that
      // update the next call would compare against the old place and swap again.
      if (target != *view.lane_drag && playlist.swap_lanes(*view.lane_drag, target)) {
        view.lane_drag = target;
        view.selected_lane = target;
        output.changed = true;
      }
    }
  }

  // Release and pan.
  if (!pointer.primary_down) {
    // Outside the position test, so releasing the button ends the drags even when there is no
    // pointer position. It also comes after the drag steps, which still need their state.
    view.end_drags();
    view.pan_drag = false;
  }
  // The scroll moves against the pointer, so the content follows it, and stops at beat 0.
  if (response.dragged && view.pan_drag && !any_drag(view)) {
    view.scroll_x = std::fmax(view.scroll_x - response.drag_delta.x, 0.0f);
  }
}

}  // namespace quorindel::ui::editors
