// The arrangement canvas of one frame: keys, wheel, painting, then pointer
// gestures (their edits show from the next frame).
//
// [SECTION] colours
// [SECTION] waveform thumbnail
// [SECTION] grids
// [SECTION] clips
// [SECTION] canvas frame

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "core/numeric.hpp"
#include "model/grid_lines.hpp"
#include "ui/editors/playlist_canvas.hpp"
#include "ui/widgets/frame_input.hpp"

namespace quorindel::ui::editors {

// [SECTION] colours ---------------------------------------------------------

namespace {

// Keeps channels as plain integers from 0 to 255 so a colour can be scaled before it is packed for
// ImGui.
struct Rgba {
  int r = 0, g = 0, b = 0, a = 255;
  ImU32 u32() const { return IM_COL32(r, g, b, a); }
  // Multiplies the four channels, alpha included, rounding to nearest and clamping to 0..255. A
  // factor of 0.65 turns alpha 255 into 166, so the colour also lets more of the background
  // through; 1.15 turns 160 into 184 and stops 240 at 255.
  Rgba scaled(float f) const {
    auto s = [f](int v) { return core::sat_cast<int>(std::clamp(static_cast<float>(v) * f + 0.5f, 0.0f, 255.0f)); };
    return Rgba{s(r), s(g), s(b), s(a)};
  }
};

constexpr Rgba kLanePalette[8] = {{100, 160, 220}, {120, 200, 140}, {200, 140, 220}, {220, 170, 90},
                                  {90, 200, 200},  {220, 120, 120}, {160, 160, 240}, {180, 220, 100}};

// Colours repeat after eight lanes: lane 8 gets the colour of lane 0.
Rgba palette(std::size_t lane) { return kLanePalette[lane % 8]; }

// A vertical line as one plain rectangle (four vertices, no anti-aliasing
// fringe): grids and waveform columns draw thousands of them per frame.
void vertical_line(ImDrawList& painter, float x, float y0, float y1, ImU32 colour, float thickness) {
  // x is the middle of the line: thickness 2 at x = 100 fills 99 to 101.
  const float half = thickness * 0.5f;
  const float top = std::fmin(y0, y1);
  const float bottom = std::fmax(std::fmax(y0, y1), top + 1.0f);  // a flat signal still shows
  painter.AddRectFilled(ImVec2(x - half, top), ImVec2(x + half, bottom), colour);
}

void text_at(ImDrawList& painter, float size, ImVec2 pos, ImU32 colour, const std::string& text) {
  painter.AddText(ImGui::GetFont(), size, pos, colour, text.c_str());
}

// Measures the text without wrapping at the size it is drawn in. Text larger than the box sticks
// out equally on both sides, so the clip painters push a clip rectangle first.
void text_centred(ImDrawList& painter, float size, ImVec2 min, ImVec2 max, ImU32 colour, const std::string& text) {
  const ImVec2 extent = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  text_at(painter, size, ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f), colour, text);
}

}  // namespace

// [SECTION] waveform thumbnail ----------------------------------------------

void draw_waveform_thumbnail(ImDrawList& painter, const ImVec2& min, const ImVec2& max,
                             const widgets::WaveformPyramid& pyramid, std::uint32_t sample_rate, float tempo_bpm,
                             float trim_beats, float length_beats, ImU32 colour, ThumbnailColumns* cache) {
  const float width = max.x - min.x;
  // The negated comparisons also turn away NaN, which a plain "<= 0" test would let through.
  if (!(length_beats > 0.0f) || pyramid.frames() == 0 || !(width >= 2.0f)) return;
  // 48000 Hz at 120 BPM gives 24000 frames per beat. The tempo floor of 1 prevents a division by
  // zero.
  const auto frames_per_beat =
      static_cast<float>(static_cast<double>(sample_rate) * 60.0 / std::fmax(static_cast<double>(tempo_bpm), 1.0));
  const std::size_t first = core::sat_cast<std::size_t>(std::fmax(trim_beats * frames_per_beat, 0.0f));
  // A trim of 1 beat and a length of 4 at 24000 frames per beat read frames 24000 to 120000, cut
  // at the end of the source. A trim past the source leaves end <= first, and nothing is drawn.
  const std::size_t end = std::min(core::sat_cast<std::size_t>(length_beats * frames_per_beat + static_cast<float>(first)),
                                   pyramid.frames());
  if (end <= first) return;
  const std::size_t n = end - first;
  const std::size_t columns = core::sat_cast<std::size_t>(std::ceil(width));
  const float centre = (min.y + max.y) * 0.5f;
  const float height = max.y - min.y;
  // Only the columns inside the painter's clip rectangle are drawn: a long
  // clip mostly outside the view costs what its visible part costs.
  const float clip_left = painter.GetClipRectMin().x;
  const float clip_right = painter.GetClipRectMax().x;
  // Columns count from the clip's own left edge, not the screen. With min.x at -300 and the clip
  // rectangle starting at 100, drawing starts at column 400.
  const std::size_t c_begin = core::sat_cast<std::size_t>(std::fmax(std::floor(clip_left - min.x), 0.0f));
  const std::size_t c_end = std::min(columns, core::sat_cast<std::size_t>(std::fmax(std::ceil(clip_right - min.x), 0.0f)));
  if (c_begin >= c_end) return;
  // Maps a column to its frames with integer arithmetic, so one column ends exactly where the next
  // begins and no frame is skipped. With n = 1000 and 300 columns, the first three cover 0-3, 3-6
  // and 6-10. The result may hold no range, which both users of the lambda check.
  auto column = [&](std::size_t c) {
    const std::size_t a = first + c * n / columns;
    const std::size_t b = first + std::min((c + 1) * n / columns, n);
    return pyramid.range(a, b);
  };
  // Screen y grows downwards, so the maximum is subtracted from the centre. A peak of 1.0 reaches
  // 38% of the height away from it, which leaves a margin at top and bottom.
  auto paint = [&](std::size_t c, const widgets::MinMax& range) {
    const float x = min.x + static_cast<float>(c);
    vertical_line(painter, x, centre - range.max * 0.38f * height, centre - range.min * 0.38f * height, colour, 1.0f);
  };
  if (cache == nullptr) {
    for (std::size_t c = c_begin; c < c_end; ++c) {
      if (const auto range = column(c)) paint(c, *range);
    }
    return;
  }
  // The cached columns depend on the source, the frame range and the column count. Trimming or
  // zooming changes these and forces a full reread; scrolling changes only which columns are
  // visible, so cached values stay usable.
  const bool same_clip =
      cache->pyramid == &pyramid && cache->first == first && cache->frames == n && cache->columns == columns;
  if (!same_clip || c_begin < cache->c_begin || c_end > cache->c_end) {
    // A quarter of the view's width of margin on each side; columns already
    // held are moved over, not read again.
    const std::size_t margin = (c_end - c_begin) / 4;
    const std::size_t new_begin = c_begin > margin ? c_begin - margin : 0;
    const std::size_t new_end = std::min(columns, c_end + margin);
    std::vector<widgets::MinMax> values(new_end - new_begin);
    for (std::size_t c = new_begin; c < new_end; ++c) {
      if (same_clip && c >= cache->c_begin && c < cache->c_end) {
        values[c - new_begin] = cache->values[c - cache->c_begin];
      } else {
        const auto range = column(c);
        // NaN records that a column has no range, so that answer is cached too and the paint loop
        // below can skip it.
        values[c - new_begin] = range ? *range : widgets::MinMax{NAN, NAN};
      }
    }
    // The old key and bounds are overwritten only now because the loop above still reads them to
    // move held columns over.
    cache->pyramid = &pyramid;
    cache->first = first;
    cache->frames = n;
    cache->columns = columns;
    cache->c_begin = new_begin;
    cache->c_end = new_end;
    cache->values = std::move(values);
  }
  for (std::size_t c = c_begin; c < c_end; ++c) {
    // values starts at column c_begin of the cache, not at column 0. The check above ensures that
    // the visible columns lie inside it.
    const widgets::MinMax& range = cache->values[c - cache->c_begin];
    if (!std::isnan(range.min)) paint(c, range);
  }
}

// [SECTION] grids -----------------------------------------------------------

namespace {

// The global bar and beat lines over the visible beats; beat lines only
// where beats are at least a pixel apart, bar lines only where bars are.
void paint_global_grid(ImDrawList& painter, const CanvasGeometry& g, const model::Playlist& playlist) {
  const double from = g.view_start_beat();
  const double to = g.view_end_beat();
  auto line = [&](double beat, bool bar) {
    const float x = g.beat_x(beat);
    if (x < g.min.x || x > g.max.x) return;
    vertical_line(painter, x, g.min.y, g.max.y, bar ? IM_COL32(85, 85, 85, 255) : IM_COL32(42, 42, 42, 255),
                  bar ? 2.0f : 1.0f);
  };
  // At one pixel per beat or more, beats and bars are drawn together. Below that, only bars are
  // drawn, segment by segment between signature markers.
  if (g.pixels_per_beat >= 1.0f) {
    for (const model::GridLine& grid : model::global_grid_lines(playlist.time_sig_markers, from, to)) {
      line(grid.beat, grid.is_bar);
    }
    return;
  }
  const std::vector<model::TimeSigMarker> markers = model::normalized_markers(playlist.time_sig_markers);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    // A signature holds until the next marker; the last one runs to the end of the view.
    const double segment_end = i + 1 < markers.size() ? markers[i + 1].beat : to;
    const double bar = markers[i].signature.bar_length_beats();
    // Skips segments outside the view and those whose bars would crowd together: a bar of 4 beats
    // at 0.2 pixels per beat is only 0.8 pixels wide.
    if (segment_end < from || markers[i].beat > to || bar * g.pixels_per_beat < 1.0) continue;
    for (double beat : model::lane_grid_lines(markers[i].signature, std::fmax(from, markers[i].beat),
                                              std::fmin(to, segment_end), markers[i].beat)) {
      line(beat, true);
    }
  }
}

// Halves the subdivision until steps are at least a pixel apart or one step per beat is left. At 5
// pixels per beat, 8 steps would be 0.625 pixels apart, so 4 are used, 1.25 apart. Integer halving
// takes 3 straight to 1.
std::uint32_t coarsest_visible_steps(std::uint32_t steps, float pixels_per_beat) {
  while (steps > 1 && pixels_per_beat / static_cast<float>(steps) < 1.0f) steps = steps / 2 == 0 ? 1 : steps / 2;
  return steps;
}

void paint_lane_grid(ImDrawList& painter, const CanvasGeometry& g, const model::Playlist& playlist,
                     const RhythmOnsetTable& onsets, const PlaylistView& view, std::size_t lane) {
  // A row scrolled partly out of view keeps its grid lines within the canvas.
  const float top = std::fmax(g.row_top(lane), g.min.y);
  const float bottom = std::fmin(g.row_top(lane) + g.lane_height, g.max.y);
  const double from = g.view_start_beat();
  const double to = g.view_end_beat();
  // The width of one pixel in beats, passed on as the smallest gap between rhythm lines: 20 pixels
  // per beat give 0.05 beats.
  const double min_gap = 1.0 / static_cast<double>(g.pixels_per_beat);
  auto line = [&](double beat, ImU32 colour, float thickness) {
    const float x = g.beat_x(beat);
    if (x < g.min.x || x > g.max.x) return;
    vertical_line(painter, x, top, bottom, colour, thickness);
  };
  const model::LaneTimeSignature& sig = playlist.lane_time_sigs[lane];
  // A lane without its own grid follows the view's grid mode: rhythm onsets in green, or even
  // subdivisions in grey. Lanes with their own grid are drawn further down in their palette
  // colour.
  if (!lane_has_own_grid(sig)) {
    if (view.grid_mode == PlaylistGridMode::RhythmTree) {
      for (double beat : rhythm_grid_lines(playlist.clips, onsets, lane, from, to, min_gap, g.lane_count)) {
        line(beat, IM_COL32(90, 200, 140, 255), 1.0f);
      }
      return;
    }
    if (g.pixels_per_beat < 1.0f) return;
    const std::uint32_t steps = coarsest_visible_steps(grid_mode_steps(view.grid_mode), g.pixels_per_beat);
    for (double beat : subdivision_grid_lines(from, to, steps)) {
      const bool whole = std::fabs(beat - std::trunc(beat)) < 1e-4;
      line(beat, whole ? IM_COL32(90, 90, 100, 255) : IM_COL32(58, 62, 72, 255), whole ? 2.0f : 1.0f);
    }
    return;
  }
  const Rgba colour = palette(lane);
  // Zero steps per beat is not an empty grid: it selects lines at the rhythm onsets, and it must
  // be handled before the division by the step count below.
  if (sig.grid_steps_per_beat == 0) {
    for (double beat : rhythm_grid_lines(playlist.clips, onsets, lane, from, to, min_gap, g.lane_count)) {
      line(beat, colour.scaled(0.65f).u32(), 1.0f);
    }
    return;
  }
  // Only a polymeter lane uses its own signature. Other lanes take the global one at the left edge
  // of the view, as their labels in playlist_canvas do.
  const model::TimeSignature meter = sig.polymeter ? sig.signature : model::signature_at(playlist.time_sig_markers, from);
  if (g.pixels_per_beat >= 1.0f) {
    // Steps closer than a pixel fall back to whole beats at once, without the halving used for the
    // view's grid: 8 steps at 5 pixels per beat become 1.
    const std::uint32_t steps = g.pixels_per_beat / static_cast<float>(sig.grid_steps_per_beat) >= 1.0f
                                    ? std::max(sig.grid_steps_per_beat, 1u)
                                    : 1u;
    for (const model::GridLine& grid : model::lane_subdivision_grid_lines(meter, steps, from, to, 0.0)) {
      line(grid.beat, grid.is_bar ? colour.scaled(1.15f).u32() : colour.scaled(0.65f).u32(), grid.is_bar ? 2.0f : 1.0f);
    }
  } else if (meter.bar_length_beats() * g.pixels_per_beat >= 1.0) {
    // Beats are too dense here, so only bar lines are left, provided bars are at least a pixel
    // apart.
    for (double beat : model::lane_grid_lines(meter, from, to, 0.0)) line(beat, colour.scaled(1.15f).u32(), 2.0f);
  }
}

}  // namespace

// [SECTION] clips -----------------------------------------------------------

namespace {

// Paints from back to front: body, waveform, shade for a played clip, playhead, envelope and
// fades, then border, handles and label. `shown` is the clip's visible length in beats and sets
// the horizontal scale of the contents.
void paint_audio_clip(ImDrawList& painter, PlaylistView& view, const model::AudioPlaylistClip& clip, std::size_t index,
                      const ClipBox& box, float shown, const CanvasContext& context, float playhead) {
  const bool selected = view.selected_audio_clip == index;
  const float end = clip.start_beat + shown;
  // The end counts as played while the playhead test below excludes it. A clip from beat 4 to 8
  // turns dark at exactly 8 and no longer shows a playhead line.
  const bool played = playhead >= end;
  const ImVec2 a(box.left, box.top), b(box.right, box.bottom);
  painter.AddRectFilled(a, b, selected ? IM_COL32(255, 170, 90, 255) : played ? IM_COL32(120, 90, 55, 255)
                                                                              : IM_COL32(220, 140, 70, 255),
                        3.0f);
  // Clip contents follow the true box (clipped to the canvas), so a clip
  // half outside the view stays in time.
  const float true_left = box.x0, true_right = box.x0 + box.width;
  // Intersected with the canvas clip already in force. draw_waveform_thumbnail reads this
  // rectangle back to decide which columns to draw, so it must be pushed first.
  painter.PushClipRect(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom), true);
  // sample_id is an index into the samples. One out of range still leaves a complete clip, only
  // without a waveform.
  if (clip.sample_id < context.samples.size()) {
    const model::Sample& sample = context.samples[clip.sample_id];
    // The column cache is chosen by clip index. When clips are removed and indices shift, the key
    // comparison in the thumbnail notices a different source or range and rebuilds.
    draw_waveform_thumbnail(painter, ImVec2(true_left + 2, box.top + 2), ImVec2(true_right - 2, box.bottom - 2),
                            view.pyramids.get(sample.data), sample.sample_rate, context.tempo_bpm,
                            clip.trim_offset_beats, shown, IM_COL32(24, 15, 7, 180),
                            index < view.thumbnail_columns.size() ? &view.thumbnail_columns[index] : nullptr);
  }
  if (played) painter.AddRectFilled(a, b, IM_COL32(0, 0, 0, 90), 3.0f);
  if (clip.start_beat <= playhead && playhead < end) {
    // For a clip at beat 4 showing 8 beats, a playhead at beat 6 lands a quarter of the way across
    // the unclipped width.
    const float x = true_left + (playhead - clip.start_beat) / std::fmax(shown, 0.01f) * (true_right - true_left);
    painter.AddLine(ImVec2(x, box.top), ImVec2(x, box.bottom), IM_COL32(255, 240, 200, 255), 1.5f);
  }
  if (box.width > 4.0f && !clip.volume_envelope.points.empty()) {
    std::optional<ImVec2> previous;
    for (const model::AutomationPoint& point : clip.volume_envelope.points) {
      // Point beats count from the clip's start and are scaled like the playhead. Value 0 lies on
      // the bottom edge and 1 on the top; values beyond are held at the edge. A single point draws
      // nothing, since a line needs a previous point.
      const ImVec2 p(true_left + point.beat / std::fmax(shown, 0.25f) * (true_right - true_left),
                     box.bottom - std::clamp(point.value, 0.0f, 1.0f) * (box.bottom - box.top));
      if (previous) painter.AddLine(*previous, p, IM_COL32(219, 219, 219, 180), 1.5f);
      previous = p;
    }
  }
  const float span = true_right - true_left;
  if (clip.fade_in_beats > 0.01f) {
    // Shades a triangle with its upright side at the clip's start and its base as wide as the
    // fade: 2 beats of 8 shown cover a quarter of the width. The fade out mirrors it from the end.
    painter.AddTriangleFilled(ImVec2(true_left, box.bottom),
                              ImVec2(true_left + clip.fade_in_beats / shown * span, box.bottom),
                              ImVec2(true_left, box.top), IM_COL32(122, 122, 122, 50));
  }
  if (clip.fade_out_beats > 0.01f) {
    painter.AddTriangleFilled(ImVec2(true_right, box.bottom),
                              ImVec2(true_right - clip.fade_out_beats / shown * span, box.bottom),
                              ImVec2(true_right, box.top), IM_COL32(122, 122, 122, 50));
  }
  painter.PopClipRect();
  // Drawn after the clip rectangle is popped, so the part of the stroke that lies outside the box
  // is not cut off.
  painter.AddRect(a, b, IM_COL32(255, 200, 120, 255), 3.0f, 0, selected ? 2.5f : 1.5f);
  const float drawn = box.right - box.left;
  // Uses the visible width, so handles stay at the cut edges of a clip that is half outside the
  // view. Unselected clips of 28 pixels or less get none; a selected one 20 pixels wide gets two
  // of 10 that meet in the middle.
  if (drawn > 28.0f || selected) {
    const float handle = std::fmin(drawn * 0.5f, 14.0f);
    const ImU32 colour = selected ? IM_COL32(255, 240, 200, 255) : IM_COL32(196, 184, 153, 140);
    painter.AddRectFilled(a, ImVec2(box.left + handle, box.bottom), colour, 2.0f);
    painter.AddRectFilled(ImVec2(box.right - handle, box.top), b, colour, 2.0f);
  }
  if (selected) {
    // A selected clip gets a second strip at both ends, starting 14 pixels in, where a full-width
    // handle stops.
    painter.AddRectFilled(ImVec2(box.left + 14, box.top), ImVec2(box.left + 24, box.bottom), IM_COL32(200, 230, 255, 255),
                          1.0f);
    painter.AddRectFilled(ImVec2(box.right - 24, box.top), ImVec2(box.right - 14, box.bottom),
                          IM_COL32(200, 230, 255, 255), 1.0f);
  }
  std::string label = clip.name;
  if (clip.repeat) label += " ⟳";
  if (clip.trim_offset_beats > 0.01f) label += " ✂";
  painter.PushClipRect(a, b, true);
  text_centred(painter, 11.0f, a, b, IM_COL32_WHITE, label);
  painter.PopClipRect();
}

void paint_pattern_clip(ImDrawList& painter, const PlaylistView& view, const model::PatternClip& clip, std::size_t index,
                        const ClipBox& box, const model::Pattern* pattern, float playhead) {
  const bool selected = view.selected_clip == index;
  // A clip whose pattern was not found still gets a box, in a fixed blue and without a name.
  Rgba fill = pattern != nullptr ? Rgba{pattern->color[0], pattern->color[1], pattern->color[2], 255}
                                 : Rgba{90, 140, 200, 255};
  // Selection wins over the played state, so a selected clip behind the playhead stays bright.
  if (selected) {
    fill = Rgba{100, 200, 255, 255};
  } else if (clip.start_beat + clip.length_beats <= playhead) {
    // scaled() lowers alpha as well, so the lane and its grid show faintly through a played clip.
    fill = fill.scaled(0.55f);
  }
  const ImVec2 a(box.left, box.top), b(box.right, box.bottom);
  painter.AddRectFilled(a, b, fill.u32(), 3.0f);
  painter.AddRect(a, b, IM_COL32_WHITE, 3.0f, 0, selected ? 2.5f : 1.5f);
  if (clip.start_beat <= playhead && playhead < clip.start_beat + clip.length_beats) {
    const float x = box.x0 + (playhead - clip.start_beat) / std::fmax(clip.length_beats, 0.01f) * box.width;
    // x comes from the unclipped box, so on a clip partly outside the canvas the playhead may fall
    // beyond the visible part.
    if (x >= box.left && x <= box.right) {
      painter.AddLine(ImVec2(x, box.top), ImVec2(x, box.bottom), IM_COL32(255, 255, 200, 255), 1.5f);
    }
  }
  if (selected) {
    painter.AddRectFilled(a, ImVec2(box.left + 8, box.bottom), IM_COL32(220, 240, 255, 255), 2.0f);
    painter.AddRectFilled(ImVec2(box.right - 8, box.top), b, IM_COL32(220, 240, 255, 255), 2.0f);
  }
  if (pattern != nullptr) {
    painter.PushClipRect(a, b, true);
    text_centred(painter, 12.0f, a, b, IM_COL32_WHITE, pattern->name);
    painter.PopClipRect();
  }
}

}  // namespace

// [SECTION] canvas frame ----------------------------------------------------

widgets::ItemResponse playlist_canvas(PlaylistView& view, model::Playlist& playlist, const CanvasContext& context,
                                      const CanvasFrame& frame, PlaylistDrawOutput& output) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID("playlist_canvas");
  const ImVec2 min = window->DC.CursorPos;
  const ImVec2 max(min.x + frame.size.x, min.y + frame.size.y);
  // The canvas is one custom ImGui item: ItemSize reserves its space in the layout and ItemAdd
  // registers its rectangle under id.
  ImGui::ItemSize(frame.size);
  ImGui::ItemAdd(ImRect(min, max), id);
  const widgets::ItemResponse response = widgets::item_response(id, min, max);
  // ImGui reports a position far off screen when there is no mouse, so the pointer is passed on as
  // absent rather than as a real coordinate.
  const std::optional<ImVec2> pointer =
      ImGui::IsMousePosValid(&io.MousePos) ? std::optional<ImVec2>(io.MousePos) : std::nullopt;

  // Built on demand because keys and wheel change zoom and scroll in the view: the wheel needs the
  // values left by the keys, and painting those left by both.
  auto geometry = [&] {
    CanvasGeometry g;
    g.min = min;
    g.max = max;
    g.pixels_per_beat = kBasePixelsPerBeat * view.zoom;
    g.lane_height = frame.lane_height;
    g.lane_count = frame.lane_count;
    g.scroll_x = view.scroll_x;
    g.scroll_y = view.scroll_y;
    return g;
  };

  // Keys (never while a text field has focus), then the wheel.
  if (response.hovered && !io.WantTextInput) {
    PlaylistKeys keys;
    // Reads typed characters rather than key codes, so '+' works wherever the keyboard layout puts
    // it. '=' counts as well, as it shares the key with '+' on many layouts.
    for (ImWchar c : io.InputQueueCharacters) {
      if (c == '+' || c == '=') keys.zoom_in = true;
      if (c == '-') keys.zoom_out = true;
    }
    if (pointer) keys.pointer_x = pointer->x;
    playlist_key_commands(view, min.x, keys, output);
  }
  // Wheel events over the canvas are taken out of the frame, so the
  // enclosing scroll area does not scroll with them.
  // A panel drawn over the canvas (the mixer, the rack) keeps its own wheel:
  // only a canvas whose window is under the pointer takes it.
  const ImRect canvas_rect(min, max);
  // The flag keeps the window hovered while one of its items is held down, so the wheel still
  // works during a drag.
  const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  CanvasWheel wheel{0.0f, false, io.KeyShift, pointer ? std::optional<float>(pointer->x) : std::nullopt,
                    window_hovered && (response.hovered || (pointer && canvas_rect.Contains(*pointer)))};
  // Zoom is asked for first, and plain scrolling only if there was none, so a frame does one or
  // the other.
  if (auto zoom_lines = widgets::wheel_delta_with_modifiers(canvas_rect, window_hovered, true)) {
    wheel.lines = *zoom_lines;
    wheel.ctrl = true;
  } else if (auto scroll_lines = widgets::wheel_delta_with_modifiers(canvas_rect, window_hovered, false)) {
    wheel.lines = *scroll_lines;
  }
  playlist_wheel(view, geometry(), frame.max_scroll_y, wheel);

  // Painting.
  const CanvasGeometry g = geometry();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.PushClipRect(min, max, true);
  painter.AddRectFilled(min, max, IM_COL32(20, 20, 20, 255));
  if (frame.sample_drag_hovering) painter.AddRect(min, max, IM_COL32(120, 200, 255, 255), 0.0f, 0, 2.0f);

  // Only the lanes between the top and bottom edge are visited; the loops also stop at lane_count.
  const std::size_t first_lane = g.hover_lane(min.y);
  const std::size_t last_lane = g.hover_lane(max.y);
  const model::TimeSignature view_meter = model::signature_at(playlist.time_sig_markers, g.view_start_beat());
  for (std::size_t lane = first_lane; lane <= last_lane && lane < g.lane_count; ++lane) {
    const float top = g.row_top(lane);
    painter.AddRectFilled(ImVec2(min.x, top), ImVec2(max.x, top + g.lane_height),
                          lane % 2 == 1 ? IM_COL32(33, 33, 33, 255) : IM_COL32(28, 28, 28, 255));
    // lane_time_sigs is indexed by lane, so it needs an entry for each lane drawn.
    const model::LaneTimeSignature& sig = playlist.lane_time_sigs[lane];
    if (lane_has_own_grid(sig)) {
      const model::TimeSignature meter = sig.polymeter ? sig.signature : view_meter;
      text_at(painter, 11.0f, ImVec2(min.x + 8, top + 8), palette(lane).u32(),
              fmt::format("T{} {}/{} · {}", lane + 1, meter.beats_per_bar, meter.note_value,
                          lane_grid_label(sig.grid_steps_per_beat)));
      painter.AddRectFilled(ImVec2(min.x, top), ImVec2(min.x + 4, top + g.lane_height),
                            palette(lane).scaled(0.85f).u32());
    } else {
      text_at(painter, 11.0f, ImVec2(min.x + 8, top + 8),
              view.selected_lane == lane ? IM_COL32(255, 220, 180, 255) : IM_COL32(140, 140, 140, 255),
              fmt::format("Track {}", lane + 1));
    }
  }
  // Grids come after the opaque lane backgrounds, which would cover them. The global grid is drawn
  // even when show_grid is off; that switch governs only the lane grids.
  paint_global_grid(painter, g, playlist);
  if (view.show_grid) {
    for (std::size_t lane = first_lane; lane <= last_lane && lane < g.lane_count; ++lane) {
      paint_lane_grid(painter, g, playlist, *context.onsets, view, lane);
    }
  }
  for (std::size_t i = 0; i < playlist.time_sig_markers.size(); ++i) {
    const model::TimeSigMarker& marker = playlist.time_sig_markers[i];
    const float x = g.beat_x(marker.beat);
    // The 8 pixels of slack keep a thick line or its label from vanishing while part of it is
    // still inside the canvas.
    if (x < min.x - 8 || x > max.x + 8) continue;
    const bool selected = view.selected_marker == i;
    // The marker at the very start is drawn thin and grey, and its signature is written out only
    // when it is selected.
    const bool start = marker.beat <= 0.01;
    painter.AddLine(ImVec2(x, min.y), ImVec2(x, max.y),
                    selected ? IM_COL32(255, 180, 60, 255) : start ? IM_COL32(100, 100, 100, 255)
                                                                   : IM_COL32(255, 210, 80, 255),
                    selected ? 4.0f : start ? 1.0f : 3.0f);
    if (selected || !start) {
      text_at(painter, 10.0f, ImVec2(x + 3, min.y + 4), IM_COL32(255, 230, 140, 255),
              fmt::format("{}/{}", marker.signature.beats_per_bar, marker.signature.note_value));
    }
  }
  const auto playhead = static_cast<float>(frame.playhead_beat);
  // Gives each audio clip a cache slot before painting asks for it. Resizing keeps the columns
  // already held by the remaining slots.
  view.thumbnail_columns.resize(playlist.audio_clips.size());
  for (std::size_t i = 0; i < playlist.audio_clips.size(); ++i) {
    const model::AudioPlaylistClip& clip = playlist.audio_clips[i];
    const float shown = audio_clip_shown_length(clip, context.samples, context.tempo_bpm);
    const ClipBox box = clip_box(g, clip.track_index, clip.start_beat, shown);
    if (box.visible) paint_audio_clip(painter, view, clip, i, box, shown, context, playhead);
  }
  // Pattern clips are painted after audio clips and so cover them where both overlap on a lane.
  for (std::size_t i = 0; i < playlist.clips.size(); ++i) {
    const model::PatternClip& clip = playlist.clips[i];
    const ClipBox box = clip_box(g, clip.track_index, clip.start_beat, clip.length_beats);
    if (!box.visible) continue;
    // Stays null when no pattern has the clip's id, which paint_pattern_clip accepts.
    const model::Pattern* pattern = nullptr;
    for (const model::Pattern& candidate : context.patterns) {
      if (candidate.id == clip.pattern_id) {
        pattern = &candidate;
        break;
      }
    }
    paint_pattern_clip(painter, view, clip, i, box, pattern, playhead);
  }
  const float playhead_x = g.beat_x(frame.playhead_beat);
  // Drawn last, so it lies over clips and markers. It needs no range check, because the canvas
  // clip rectangle hides it when the playhead is out of view.
  painter.AddLine(ImVec2(playhead_x, min.y), ImVec2(playhead_x, max.y), IM_COL32(255, 230, 120, 255), 2.5f);
  painter.PopClipRect();

  // Pointer gestures.
  CanvasPointer canvas_pointer{response, io.MouseDown[ImGuiMouseButton_Left], pointer};
  // Runs once the painting loops are finished, because gestures may change the clip and marker
  // lists those loops hold references into.
  playlist_pointer_gestures(view, playlist, context, g, canvas_pointer, output);
  return response;
}

}  // namespace quorindel::ui::editors
