// The piano roll's plain pieces: note positions, geometry, hit tests,
// snapping, painting rules, the drag machine, edit commands and the audition
// rate. No ImGui calls here (piano_roll_draw.cpp paints and feeds them).
//
// [SECTION] note positions
// [SECTION] geometry and hit tests
// [SECTION] snapping
// [SECTION] painting rules
// [SECTION] view steps
// [SECTION] pointer
// [SECTION] edit commands

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/numeric.hpp"
#include "ui/editors/piano_roll.hpp"

namespace quorindel::ui::editors {

// [SECTION] note positions ------------------------------------------------------

float note_position(const model::SequencedNote& note) noexcept {
  // The position is narrowed to float for drawing and hit tests. Code that needs the full value
  // reads start_in_bar_beats() directly, as Paste does.
  return static_cast<float>(note.start_in_bar_beats());
}

float note_end(const model::SequencedNote& note) noexcept { return note_position(note) + note.duration; }

void set_note_position(model::SequencedNote& note, double position) noexcept { note.set_start_in_bar(position); }

// [SECTION] geometry and hit tests ------------------------------------------------

float degrees_in_view(std::uint32_t steps_per_period, float pitch_zoom) noexcept {
  // The view shows one period at zoom 1: 12 steps give 12 rows, and zoom 2 gives 6. The floor of
  // 0.1 keeps the division finite for a zoom of zero or less.
  const float steps = steps_per_period == 0 ? 12.0f : static_cast<float>(steps_per_period);
  return steps / std::fmax(pitch_zoom, 0.1f);
}

float PianoRollGeometry::x_of_beat(float beat) const noexcept {
  return min.x + (beat - scroll_beats) * pixels_per_beat();
}

float PianoRollGeometry::beat_at_x(float x) const noexcept { return (x - min.x) / pixels_per_beat() + scroll_beats; }

float PianoRollGeometry::y_of_degree(float degree) const noexcept {
  // Screen y grows downwards and pitch upwards, so the offset is taken from the bottom edge, where
  // pitch_scroll lies. With 12 degrees on 240 pixels, each row is 20 pixels high.
  return max.y - (degree - pitch_scroll) / degrees * (max.y - min.y);
}

float PianoRollGeometry::degree_value_at_y(float y) const noexcept {
  const float height = std::fmax(max.y - min.y, 1.0f);
  // Rounding down makes the whole row belong to its lower line, matching note_rect. With scroll 0
  // and 20-pixel rows, a point 110 pixels above the bottom is at 5.5 and gives degree 5.
  return std::floor(pitch_scroll + (max.y - y) / height * degrees);
}

std::int16_t PianoRollGeometry::degree_at_y(float y) const noexcept {
  return core::sat_cast<std::int16_t>(degree_value_at_y(y));
}

float PianoRollGeometry::pointer_beat(float x) const noexcept { return std::fmax(0.0f, beat_at_x(x)); }

ImRect PianoRollGeometry::note_rect(const model::SequencedNote& note) const noexcept {
  const float degree = static_cast<float>(note.note);
  // A note fills the row from its own degree line up to the next one. The higher degree has the
  // smaller y, so it supplies the top corner.
  return ImRect(ImVec2(x_of_beat(note_position(note)), y_of_degree(degree + 1.0f)),
                ImVec2(x_of_beat(note_end(note)), y_of_degree(degree)));
}

std::optional<std::size_t> resize_hit(std::span<const model::SequencedNote> notes, const PianoRollGeometry& g,
                                      ImVec2 pointer) noexcept {
  // The search runs backwards because later notes are painted over earlier ones, so the note on
  // top is found first. note_at does the same.
  for (std::size_t i = notes.size(); i-- > 0;) {
    const ImRect r = g.note_rect(notes[i]);
    // Notes under 4 pixels wide have no resize grip. The negated form also rejects a width that is
    // NaN.
    if (!(r.Max.x - r.Min.x >= 4.0f)) continue;
    if (pointer.y < r.Min.y || pointer.y > r.Max.y) continue;
    if (pointer.x < r.Min.x || pointer.x > r.Max.x) continue;
    // The grip is the last 12 pixels inside the note: one drawn from x 100 to 140 is resized from
    // 128 on. A note narrower than 12 pixels is grip over its whole width.
    if (pointer.x < r.Max.x - 12.0f || pointer.x > r.Max.x + 4.0f) continue;
    return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> note_at(std::span<const model::SequencedNote> notes, float beat,
                                   std::int16_t degree) noexcept {
  for (std::size_t i = notes.size(); i-- > 0;) {
    const model::SequencedNote& n = notes[i];
    // The start belongs to the note and the end does not, so with notes at 1..2 and 2..3 on one
    // degree, beat 2 finds only the second.
    if (n.note == degree && note_position(n) <= beat && beat < note_end(n)) return i;
  }
  return std::nullopt;
}

// [SECTION] snapping --------------------------------------------------------------

std::optional<std::uint32_t> rhythm_snap_denominator(std::span<const model::ColoredBeat> beats) {
  if (beats.size() < 2) return std::nullopt;
  std::vector<float> sorted;
  sorted.reserve(beats.size());
  for (const model::ColoredBeat& b : beats) sorted.push_back(b.beat);
  // NaN-safe strict weak order: NaN sorts last and never forms a gap.
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  std::optional<float> gap;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const float d = sorted[i] - sorted[i - 1];
    // Gaps of 0.0001 or less count as the same hit and are passed over; otherwise near-duplicates
    // would produce an enormous denominator.
    if (d > 0.0001f && (!gap || d < *gap)) gap = d;
  }
  if (!gap) return std::nullopt;
  // The smallest gap sets the grid: hits at 0, 0.5, 0.75 and 1 have a smallest gap of 0.25 and
  // give 4. A gap of 4 beats would round to 0, which snap_to_grid takes as no snapping, hence the
  // lower limit of 1.
  return std::max<std::uint32_t>(1, core::sat_cast<std::uint32_t>(std::round(1.0f / *gap)));
}

float snap_to_grid(float beat, std::uint32_t n) noexcept {
  // A denominator of 0 turns snapping off. Otherwise the nearest multiple of 1/n is taken: 1.3
  // with n = 4 is 5.2 steps, rounded to 5, which gives 1.25.
  if (n == 0) return beat;
  const float step = 1.0f / static_cast<float>(n);
  return std::round(beat / step) * step;
}

float nearest_rhythm_beat(std::span<const model::ColoredBeat> beats, float beat) noexcept {
  // The list must not be empty; the click code checks that before calling. On a tie the earlier
  // entry stays: for hits at 1 and 2, beat 1.5 gives 1.
  float best = beats.front().beat;
  float best_distance = std::fabs(best - beat);
  for (const model::ColoredBeat& b : beats.subspan(1)) {
    const float d = std::fabs(b.beat - beat);
    if (d < best_distance) {
      best = b.beat;
      best_distance = d;
    }
  }
  return best;
}

void PianoRoll::set_rhythm_beats(std::vector<model::ColoredBeat> beats) {
  // Beats and snap denominator must change together, so set both here. The beats must arrive in
  // ascending order, since paint_canvas searches them by bisection.
  rhythm_beats_ = std::move(beats);
  rhythm_snap_ = rhythm_snap_denominator(rhythm_beats_);
}

// A grid derived from the rhythm takes precedence over default_subdivision, which applies when the
// hits yield no usable gap.
std::uint32_t PianoRoll::snap_denominator() const noexcept { return rhythm_snap_.value_or(default_subdivision); }

float PianoRoll::snap_beat(float beat) const noexcept { return snap_to_grid(beat, snap_denominator()); }

float PianoRoll::grid_start_before_end(float beat) const noexcept {
  // A start already before the end, or a roll without an end, passes through unchanged. Only a
  // start at or past the end is moved back, because it would lie where notes no longer play.
  if (!note_end_beats || !(beat >= *note_end_beats)) return beat;
  const float end = *note_end_beats;
  const std::uint32_t n = snap_denominator();
  // With snapping off there is no grid line to fall back to, so the start goes one tick before the
  // end.
  if (n == 0) return std::fmax(0.0f, static_cast<float>(static_cast<double>(end) - 1.0 / model::kTicksPerBeat));
  const float step = 1.0f / static_cast<float>(n);
  // This is the last grid line strictly before the end. With n = 4, an end of 7 gives 28 - 1 = 27
  // steps, or 6.75, and an end of 6.6 gives 27 - 1 = 26 steps, or 6.5. An end of 0 gives 0.
  return std::fmax(0.0f, (std::ceil(end / step) - 1.0f) * step);
}

float PianoRoll::hit_start_before_end(float beat) const noexcept {
  if (!note_end_beats || !(beat >= *note_end_beats)) return beat;
  const float end = *note_end_beats;
  std::optional<float> last_hit;
  for (const model::ColoredBeat& b : rhythm_beats_) {
    // The latest hit strictly before the end is kept: with hits on each beat from 0 to 8 and an
    // end of 8, a start at 8 goes to 7. If no hit qualifies, the grid rule decides.
    if (b.beat < end && (!last_hit || b.beat > *last_hit)) last_hit = b.beat;
  }
  return last_hit ? *last_hit : grid_start_before_end(beat);
}

// [SECTION] painting rules ----------------------------------------------------------

namespace {

double positive_remainder(double value, double modulus) noexcept {
  // std::fmod keeps the sign of its first argument, so degree -1 over 12 gives -1 and has to be
  // raised to 11. Without this, negative degrees would all pass the "< 0.5" tests below. The
  // modulus must be positive.
  double r = std::fmod(value, modulus);
  if (r < 0.0) r += modulus;
  return r;
}

}  // namespace

ImU32 degree_line_colour(std::int32_t degree, std::uint32_t steps_per_period) noexcept {
  const double steps = steps_per_period == 0 ? 12.0 : static_cast<double>(steps_per_period);
  const double n = static_cast<double>(degree);
  if (positive_remainder(n, steps) < 0.5) return IM_COL32(140, 140, 140, 255);
  // The steps are compared with twelfths of the period. With 24 steps a twelfth is 2, so even
  // degrees get the middle grey and odd ones the dark grey. With 19 steps a twelfth is about 1.58:
  // degree 2 leaves 0.42 and counts, degree 1 does not.
  if (positive_remainder(n, steps / 12.0) < 0.5) return IM_COL32(95, 95, 95, 255);
  return IM_COL32(75, 75, 75, 255);
}

bool rhythm_line_hidden(const model::ColoredBeat& beat, const std::vector<bool>& head_visible) noexcept {
  if (beat.tree_indices.empty()) return false;
  for (std::size_t index : beat.tree_indices) {
    // One visible head is enough to keep the line, and an index beyond the list counts as visible.
    // With head_visible {false, true, false}, a line of heads 0 and 2 is hidden, one of heads 0
    // and 3 is shown.
    if (index >= head_visible.size() || head_visible[index]) return false;
  }
  return true;
}

ImU32 note_fill_colour(ImU32 base, float volume) noexcept {
  // Even a silent note keeps part of its colour so that it stays visible: volume 0 is raised to
  // 0.05 and gives a factor of 0.2875. Volume 0.5 gives 0.625, turning a channel of 200 into 125.
  const float k = 0.25f + 0.75f * std::fmin(std::fmax(volume, 0.05f), 1.0f);
  auto channel = [&](int shift) {
    const float c = static_cast<float>((base >> shift) & 0xFFu) * k;
    return core::sat_cast<std::uint32_t>(std::clamp(c, 0.0f, 255.0f));
  };
  return IM_COL32(channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT), 255);
}

float audition_rate(const std::optional<model::Tuning>& tuning, std::int16_t degree) noexcept {
  return tuning ? tuning->playback_ratio(degree) : 1.0f;
}

float automatic_canvas_height(float available, float velocity_lane_height, bool show_velocity_lane,
                              bool compact) noexcept {
  const float lane = show_velocity_lane ? std::clamp(velocity_lane_height, 32.0f, 120.0f) + 6.0f + 16.0f : 0.0f;
  const float reserve = lane + (compact ? 38.0f : 56.0f) + 4.0f;
  const float floor = show_velocity_lane ? (compact ? 72.0f : 100.0f) : (compact ? 120.0f : 140.0f);
  const float cap = compact ? 320.0f : 440.0f;
  // The canvas takes what remains after the lane and text rows, between a floor and a cap. On a
  // large screen with a 64-pixel lane the reserve is 86 + 56 + 4 = 146, so 500 available gives
  // 354; 150 available falls to the floor of 100, and the panel then needs more room than there
  // is.
  return std::fmin(cap, std::fmax(floor, available - reserve));
}

bool is_compact_screen(ImVec2 screen) noexcept { return screen.x < 1400.0f || screen.y < 800.0f; }

// [SECTION] view steps ----------------------------------------------------------------

PianoRollGeometry PianoRoll::geometry(ImVec2 min, ImVec2 max) const noexcept {
  // The result is a snapshot of the current scroll and zoom; build a new one after changing
  // either.
  PianoRollGeometry g;
  g.min = min;
  g.max = max;
  g.scroll_beats = scroll_beats;
  g.zoom_x = zoom_x;
  g.pitch_scroll = pitch_scroll;
  g.degrees = degrees_in_view(steps_per_period, pitch_zoom);
  return g;
}

void PianoRoll::zoom_by(float lines, float anchor_x, float canvas_left) noexcept {
  // A non-finite value would end up in zoom_x and scroll_beats and remain there for later frames.
  if (!std::isfinite(lines) || !std::isfinite(anchor_x)) return;
  const float old_ppb = kPianoRollPixelsPerBeat * zoom_x;
  const float next = std::clamp(zoom_x * std::pow(kPianoRollWheelZoomStep, lines), kMinPianoRollZoom,
                                kMaxPianoRollZoom);
  // The beat under the anchor is worked out with the old zoom and then held in place. At 50 pixels
  // per beat and scroll 0, an anchor 100 pixels in is beat 2; at 100 pixels per beat the scroll
  // becomes 2 - 1 = 1, and beat 2 is still under it. Near the start the limit at 0 can let it
  // slip.
  const float beat = (anchor_x - canvas_left) / old_ppb + scroll_beats;
  zoom_x = next;
  scroll_beats = std::fmax(0.0f, beat - (anchor_x - canvas_left) / (kPianoRollPixelsPerBeat * next));
}

void PianoRoll::apply_wheel(const PianoRollWheel& wheel, float canvas_left, float canvas_right) noexcept {
  if (std::fabs(wheel.zoom_lines) > 1e-6f) {
    zoom_by(wheel.zoom_lines, wheel.anchor_x.value_or((canvas_left + canvas_right) * 0.5f), canvas_left);
  }
  // A positive wheel value lowers the view by half a degree per line, so 2 lines move it down one
  // degree.
  if (std::fabs(wheel.scroll_lines) > 1e-6f) pitch_scroll += -0.5f * wheel.scroll_lines;
}

void PianoRoll::fit_to_width(float width) noexcept {
  // Lengths below one beat are treated as one, which avoids dividing by zero for an empty pattern.
  zoom_x = std::clamp(width / (std::fmax(view_length_beats, 1.0f) * kPianoRollPixelsPerBeat), kMinPianoRollZoom,
                      kMaxPianoRollZoom);
  scroll_beats = 0.0f;
  fit_pending = false;
}

void PianoRoll::follow(float width) noexcept {
  const float view = width / (kPianoRollPixelsPerBeat * zoom_x);
  const float margin = 0.15f * view;
  // The playhead is kept out of the outer 15% of the view on either side. With 20 beats in view
  // the margin is 3: at scroll 0 a playhead at 18 is past 17, and the scroll becomes 18 - 20 + 3 =
  // 1. While the playhead stays between the margins the view does not move.
  if (scroll_beats + margin > playhead_beat) {
    scroll_beats = std::fmax(0.0f, playhead_beat - margin);
  } else if (playhead_beat > scroll_beats + view - margin) {
    scroll_beats = std::fmax(0.0f, playhead_beat - view + margin);
  }
}

bool PianoRoll::velocity_drag(const PianoRollGeometry& g, ImVec2 pointer, float top, float height) noexcept {
  if (!has_valid_selection() || !(height > 0.0f)) return false;
  model::SequencedNote& note = notes[*selected];
  const float beat = g.beat_at_x(pointer.x);
  // The drag acts only while the pointer is over the selected note's own time span, so sweeping
  // across the lane leaves the other notes alone.
  if (!(note_position(note) <= beat && beat <= note_end(note))) return false;
  // The top of the lane is full volume and the bottom is zero: 20 pixels down a lane of 80 gives
  // 0.75.
  const float volume = 1.0f - std::clamp((pointer.y - top) / height, 0.0f, 1.0f);
  if (volume == note.volume) return false;
  note.volume = volume;
  return true;
}

void PianoRoll::reset_view(bool compact) noexcept {
  zoom_x = 1.0f;
  pitch_zoom = 1.0f;
  pitch_scroll = 0.0f;
  scroll_beats = 0.0f;
  canvas_height = compact ? 280.0f : 340.0f;
  // With the user's height cleared, the next draw() goes back to the automatic height.
  user_canvas_height.reset();
}

// [SECTION] pointer -------------------------------------------------------------------

std::optional<audio::AudioCommand::Trigger> PianoRoll::handle_pointer(const PianoRollGeometry& g,
                                                                      const PianoRollPointer& pointer) {
  const widgets::ItemResponse& r = pointer.response;
  // This is filled only when a click adds a note that has a sample; selecting an existing note
  // makes no sound.
  std::optional<audio::AudioCommand::Trigger> audition;
  if (r.interaction_position) {
    const ImVec2 at = *r.interaction_position;
    // 1. Drag start: what lay under the press is what the drag takes (the
    //    pointer has already moved past the drag threshold).
    if (r.drag_started) {
      const ImVec2 press = r.press_position;
      drag_mode = PianoRollDrag::Idle;
      drag_note.reset();
      // The resize grip is tested before the body because it lies inside the note; in the other
      // order the body would win each time. A press on neither pans the view.
      if (const auto hit = resize_hit(notes, g, press)) {
        drag_mode = PianoRollDrag::Resize;
        drag_note = selected = hit;
      } else if (const auto body = note_at(notes, g.pointer_beat(press.x), g.degree_at_y(press.y))) {
        drag_mode = PianoRollDrag::Move;
        drag_note = selected = body;
      } else {
        drag_mode = PianoRollDrag::Pan;
      }
    }
    // 2. Dragging.
    if (r.dragged) {
      const float dx = r.drag_delta.x;
      // The drag holds an index, and notes may have shrunk since it began, so the index is checked
      // each time before use.
      const bool note_ok = drag_note && *drag_note < notes.size();
      switch (drag_mode) {
        case PianoRollDrag::Pan:
          scroll_beats = std::fmax(0.0f, scroll_beats - dx / g.pixels_per_beat());
          break;
        case PianoRollDrag::Move:
          if (note_ok) {
            model::SequencedNote& note = notes[*drag_note];
            // The start follows the snapped pointer beat and is held before the note end, so a
            // drag past the last bar stays on the last playable grid line.
            set_note_position(note, static_cast<double>(grid_start_before_end(snap_beat(g.pointer_beat(at.x)))));
            note.note = g.degree_at_y(at.y);
          }
          break;
        case PianoRollDrag::Resize:
          if (note_ok) {
            model::SequencedNote& note = notes[*drag_note];
            // The delta is added to the current duration, so it has to be the movement since the
            // previous call and not the total since the press. Snapping waits for the release;
            // rounding here would swallow small movements.
            note.duration = std::fmax(kMinNoteDuration, note.duration + dx / std::fmax(g.pixels_per_beat(), 1e-6f));
          }
          break;
        case PianoRollDrag::Idle:
          break;
      }
    }
    // 3. Click: select the note under the snapped beat, or add one.
    if (r.clicked && r.drag_delta.x * r.drag_delta.x + r.drag_delta.y * r.drag_delta.y < 4.0f) {
      const float snapped = snap_beat(g.pointer_beat(at.x));
      const std::int16_t degree = g.degree_at_y(at.y);
      if (const auto hit = note_at(notes, snapped, degree)) {
        selected = hit;
      } else {
        std::optional<model::SampleId> sample;
        // The chosen sample comes first, then the one used last; kNoSample counts as none in both.
        // If neither exists the note is still added, but there is nothing to audition.
        if (default_sample && *default_sample != model::kNoSample) {
          sample = default_sample;
        } else if (last_sample && *last_sample != model::kNoSample) {
          sample = last_sample;
        }
        if (sample) last_sample = sample;
        // With rhythm hits the new note goes to the nearest hit, otherwise to the grid. Either way
        // it is brought back before the note end, so it can start at a different beat than the one
        // tested for an existing note above.
        const float start = rhythm_beats_.empty() ? grid_start_before_end(snap_beat(snapped))
                                                  : hit_start_before_end(nearest_rhythm_beat(rhythm_beats_, snapped));
        model::SequencedNote note;
        note.start_beat = start;
        note.start_offset_ticks = 0.0;
        note.duration = 0.5f;
        note.volume = new_note_volume;
        note.pan = new_note_pan;
        note.note = degree;
        note.sample_id = sample.value_or(model::kNoSample);
        notes.push_back(note);
        selected = notes.size() - 1;
        if (sample) {
          audio::AudioCommand::Trigger trigger;
          trigger.sample = *sample;
          trigger.gain = new_note_volume;
          trigger.pan = new_note_pan;
          trigger.rate = audition_rate(tuning, degree);
          trigger.start = 0.0f;
          if (audition_route) {
            trigger.route = audio::VoiceRoute::Instrument{*audition_route};
          } else {
            trigger.route = audio::VoiceRoute::Direct{};
          }
          audition = trigger;
        }
      }
    }
  }
  // 4. Release: a resize ends on the snap grid, never shorter than the floor.
  if (!pointer.primary_down) {
    if (drag_mode == PianoRollDrag::Resize && drag_note && *drag_note < notes.size()) {
      model::SequencedNote& note = notes[*drag_note];
      // A duration of 0.6 on a grid of 4 becomes 0.5. One of 0.1 would round to 0, and the floor
      // keeps the note long enough to be grabbed again.
      note.duration = std::fmax(kMinNoteDuration, snap_beat(std::fmax(0.0f, note.duration)));
    }
    drag_mode = PianoRollDrag::Idle;
    drag_note.reset();
  }
  // 5. Secondary click deletes the selection (no hit test).
  if (r.secondary_clicked && selected) {
    if (*selected < notes.size()) notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*selected));
    selected.reset();
  }
  return audition;
}

// [SECTION] edit commands -----------------------------------------------------------

bool PianoRoll::apply_edit_command(PianoRollEditCommand command) {
  switch (command) {
    case PianoRollEditCommand::Copy:
      if (!has_valid_selection()) return false;
      clipboard.assign(1, notes[*selected]);
      return true;
    case PianoRollEditCommand::Cut: {
      if (!has_valid_selection()) return false;
      // The note is copied before the erase, after which the index refers to its neighbour or to
      // nothing.
      const model::SequencedNote note = notes[*selected];
      notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*selected));
      clipboard.assign(1, note);
      selected.reset();
      return true;
    }
    case PianoRollEditCommand::Paste:
      if (clipboard.empty()) return false;
      for (const model::SequencedNote& source : clipboard) {
        model::SequencedNote copy = source;
        // The copy lands a quarter beat after its source so that it does not cover it. The
        // clipboard is not moved along, so pasting twice puts both copies at the same place.
        const double pasted = source.start_in_bar_beats() + 0.25;
        // A start that stays before the end keeps its double precision and is not snapped. Only
        // one at or past the end goes through the grid: with an end of 8 and a grid of 4, a source
        // at 7.75 would paste at 8 and is set back to 7.75.
        set_note_position(copy, note_end_beats && pasted >= static_cast<double>(*note_end_beats)
                                    ? static_cast<double>(grid_start_before_end(static_cast<float>(pasted)))
                                    : pasted);
        if (default_sample) copy.sample_id = *default_sample;
        notes.push_back(copy);
      }
      selected = notes.size() - 1;
      return true;
    case PianoRollEditCommand::Delete:
      if (!has_valid_selection()) return false;
      notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(*selected));
      selected.reset();
      return true;
    case PianoRollEditCommand::Quantize: {
      if (notes.empty()) return false;
      bool any = false;
      for (model::SequencedNote& note : notes) {
        const float p = note_position(note);
        const float s = grid_start_before_end(snap_beat(p));
        // Differences up to 0.0001 are float noise; ignoring them lets a second Quantize on an
        // aligned pattern report no change. On a grid of 4, a note at 1.1 moves to 1.0.
        if (std::fabs(p - s) > 0.0001f) {
          set_note_position(note, static_cast<double>(s));
          any = true;
        }
        // Never shorter than the resize floor: a note of length 0 could not
        // be clicked again.
        const float d = note.duration;
        const float s2 = std::fmax(kMinNoteDuration, snap_beat(d));
        if (std::fabs(d - s2) > 0.0001f) {
          note.duration = s2;
          any = true;
        }
      }
      return any;
    }
    case PianoRollEditCommand::TransposeUp:
      // At the top of the int16 range the command is refused, since a further increment would wrap
      // to the lowest degree. TransposeDown guards the bottom in the same way.
      if (!has_valid_selection() || notes[*selected].note == std::numeric_limits<std::int16_t>::max()) return false;
      ++notes[*selected].note;
      return true;
    case PianoRollEditCommand::TransposeDown:
      if (!has_valid_selection() || notes[*selected].note == std::numeric_limits<std::int16_t>::min()) return false;
      --notes[*selected].note;
      return true;
  }
  return false;
}

}  // namespace quorindel::ui::editors
