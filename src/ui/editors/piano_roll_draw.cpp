// The piano roll's ImGui side: the canvas of one frame (set-up, painting,
// pointer and wheel), the toolbar with its View popup, the scale hint and the
// lower panel (velocity lane, status line, note inspector).
//
// [SECTION] helpers
// [SECTION] canvas painting
// [SECTION] frame
// [SECTION] lower panel
// [SECTION] toolbar and scale hint

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/numeric.hpp"
#include "dsp/autotune.hpp"
#include "ui/editors/piano_roll.hpp"
#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::editors {

// [SECTION] helpers ---------------------------------------------------------------

namespace {

// Call it straight after the widget it describes, because ImGui::IsItemHovered() asks about the
// last submitted item. The "%s" format keeps a percent sign in the text from being read as a
// format code.
void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// SameLine goes on both sides, so the line stands between two groups of a row and the next widget
// does not drop to a new line.
void vertical_separator() {
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 6.0f);
}

void text(const std::string& s) { ImGui::TextUnformatted(s.c_str(), s.c_str() + s.size()); }

// Touching counts as visible: 10..20 against a view of 20..50 passes. A NaN bound fails the
// comparisons, so such a rectangle is skipped.
bool visible_span(float a, float b, float lo, float hi) noexcept { return b >= lo && a <= hi; }

}  // namespace

// [SECTION] canvas painting -----------------------------------------------------------

void PianoRoll::paint_canvas(ImDrawList& painter, const PianoRollGeometry& g) const {
  const float left = g.min.x;
  const float right = g.max.x;
  const float top = g.min.y;
  const float bottom = g.max.y;
  const float height = bottom - top;
  // Everything painted up to PopClipRect is cut to the canvas, so notes and lines may reach past
  // its edges. The push and pop must stay paired; an early return between them would leave the
  // clip active for later widgets.
  painter.PushClipRect(g.min, g.max, true);
  painter.AddRectFilled(g.min, g.max, IM_COL32(20, 20, 20, 255));

  // Loop band.
  const float loop_a = std::fmax(left, g.x_of_beat(loop_start));
  const float loop_b = std::fmin(right, g.x_of_beat(loop_end));
  // Both ends were first limited to the canvas, so a loop that is empty, reversed or wholly out of
  // view ends with loop_b <= loop_a and paints nothing.
  if (loop_b > loop_a) painter.AddRectFilled(ImVec2(loop_a, top), ImVec2(loop_b, bottom), IM_COL32(30, 40, 30, 255));

  // Zero steps means 12 here, the same fallback as in degrees_in_view and degree_line_colour; the
  // three must agree or lines and rows drift apart.
  const std::uint32_t steps = steps_per_period == 0 ? 12 : steps_per_period;
  // Live pitch of a running pitch-correction effect.
  if (const std::uint32_t mhz = dsp::live_pitch_mhz().load(std::memory_order_relaxed); mhz != 0) {
    // The published value is in thousandths of a hertz, and 0 means there is no pitch to show,
    // which also keeps zero out of the logarithm. For 440000, f is 440, midi is 69, and with 24
    // steps per period the degree is 138. The relaxed load is enough because no other data is read
    // on the strength of this number.
    const double f = static_cast<double>(mhz) / 1000.0;
    const double midi = 12.0 * std::log2(f / 440.0) + 69.0;
    const double degree = midi * static_cast<double>(steps) / 12.0;
    // t is the height within the view as a fraction: 0 at the bottom edge, where pitch_scroll
    // sits, and 1 at the top. A pitch outside that range draws no line.
    const double t = (degree - static_cast<double>(pitch_scroll)) / static_cast<double>(g.degrees);
    if (t >= 0.0 && t <= 1.0) {
      const float y = bottom - static_cast<float>(t) * height;
      painter.AddLine(ImVec2(left, y), ImVec2(right, y), IM_COL32(255, 90, 200, 255), 2.0f);
    }
  }

  // Degree lines (none when rows are thinner than a pixel).
  const std::int32_t first_degree = core::sat_cast<std::int32_t>(std::floor(pitch_scroll));
  const std::int32_t last_degree = core::sat_cast<std::int32_t>(std::ceil(pitch_scroll + g.degrees));
  // n is 64-bit although the limits are 32-bit, so the increment past last_degree cannot overflow
  // when the limit is the largest int32. The row test does not change during the loop; it either
  // lets the loop run or stops it before the first line.
  for (std::int64_t n = first_degree; g.degrees <= height && n <= last_degree; ++n) {
    const float y = g.y_of_degree(static_cast<float>(n));
    if (y < top || y > bottom) continue;
    painter.AddLine(ImVec2(left, y), ImVec2(right, y), degree_line_colour(static_cast<std::int32_t>(n), steps), 1.0f);
  }

  // Rhythm-tree lines: the positions are sorted, so only the visible run is walked.
  if (show_tree_lines && !rhythm_beats_.empty()) {
    const float first_beat = g.beat_at_x(left);
    // The small slack keeps a hit lying exactly on the left edge from being lost to float
    // rounding. The search needs rhythm_beats_ in ascending order, and so does the break below,
    // which ends the walk at the first line beyond the right edge.
    auto it = std::lower_bound(rhythm_beats_.begin(), rhythm_beats_.end(), first_beat - 1e-3f,
                               [](const model::ColoredBeat& b, float beat) { return b.beat < beat; });
    for (; it != rhythm_beats_.end(); ++it) {
      const float x = g.x_of_beat(it->beat);
      if (x > right) break;
      if (x < left || rhythm_line_hidden(*it, head_visible)) continue;
      static constexpr ImU32 kDepthColours[3] = {IM_COL32(100, 180, 255, 255), IM_COL32(120, 220, 140, 255),
                                                 IM_COL32(255, 140, 140, 255)};
      // Colours repeat every three depths, so depth 3 is painted like depth 0.
      painter.AddLine(ImVec2(x, top), ImVec2(x, bottom), kDepthColours[it->min_depth % 3], 1.0f);
    }
  }

  // Beat lines, brighter where a bar starts (every fourth beat without bars).
  // Counted, so the loop ends even where a float step no longer moves b.
  const float step = zoom_x > 2.0f ? 0.25f : 1.0f;
  // The first line is the grid position at or left of the view's edge: a scroll of 3.3 with a step
  // of 0.25 starts at 3.25. The clip rectangle hides what falls outside.
  const float first_line = std::floor(scroll_beats / step) * step;
  const float view_end = scroll_beats + (right - left) / g.pixels_per_beat();
  const auto line_count = core::sat_cast<std::int64_t>(std::ceil((view_end - first_line) / step));
  for (std::int64_t i = 0; i < std::min<std::int64_t>(line_count, 4096); ++i) {
    // Each position is computed from the index instead of by repeated addition, so rounding errors
    // do not build up across a wide view. The negated test that follows also stops on NaN.
    const float b = first_line + static_cast<float>(i) * step;
    if (!(b < view_end)) break;
    const float x = g.x_of_beat(b);
    // bar_start_beats must be in ascending order, since it is searched by bisection.
    const bool bar = bar_start_beats.empty()
                         ? core::sat_cast<std::int64_t>(b) % 4 == 0
                         : std::binary_search(bar_start_beats.begin(), bar_start_beats.end(), std::floor(b));
    painter.AddLine(ImVec2(x, top), ImVec2(x, bottom), bar ? IM_COL32(80, 80, 80, 255) : IM_COL32(40, 40, 40, 255),
                    1.0f);
  }

  // Ghost notes (only those reaching into the canvas).
  if (show_ghosts) {
    for (const model::SequencedNote& ghost : ghost_notes) {
      // Ghosts are painted before the roll's own notes, which therefore cover them. They are
      // display only: handle_pointer searches notes, so a click on a ghost goes through to
      // whatever the roll itself has there.
      const ImRect r = g.note_rect(ghost);
      if (!visible_span(r.Min.x, r.Max.x, left, right) || !visible_span(r.Min.y, r.Max.y, top, bottom)) continue;
      painter.AddRectFilled(r.Min, r.Max, IM_COL32(120, 140, 180, 50), 2.0f);
      painter.AddRect(r.Min, r.Max, IM_COL32(70, 70, 70, 255), 2.0f, 0, 1.0f);
    }
  }

  // Notes.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const model::SequencedNote& note = notes[i];
    const ImRect r = g.note_rect(note);
    if (!visible_span(r.Min.x, r.Max.x, left, right) || !visible_span(r.Min.y, r.Max.y, top, bottom)) continue;
    // An empty selection compares unequal to every index, so no separate check is needed.
    const bool is_selected = selected == i;
    const ImU32 base = is_selected ? IM_COL32(120, 220, 255, 255) : note_color;
    painter.AddRectFilled(r.Min, r.Max, note_fill_colour(base, note.volume), 2.0f);
    painter.AddRect(r.Min, r.Max, IM_COL32(255, 255, 255, 255), 2.0f, 0, 1.0f);
    // The strip marks the right end as the place to grab for resizing. It is 7 pixels wide and
    // left out on narrow notes, while resize_hit accepts the last 12 pixels and works on notes
    // from 4 pixels up, so a note without the strip can still be resized.
    if (is_selected && r.Max.x - r.Min.x > 14.0f) {
      painter.AddRectFilled(ImVec2(r.Max.x - 7.0f, r.Min.y), r.Max, IM_COL32(255, 240, 200, 255), 1.0f);
    }
  }

  // Playhead and loop markers.
  const float playhead_x = g.x_of_beat(playhead_beat);
  // Playhead and loop markers come last so that they lie over the notes. They are not tested
  // against the view; the clip rectangle drops them when they are outside.
  painter.AddLine(ImVec2(playhead_x, top), ImVec2(playhead_x, bottom), IM_COL32(255, 220, 100, 255), 2.0f);
  for (float marker : {loop_start, loop_end}) {
    const float x = g.x_of_beat(marker);
    painter.AddLine(ImVec2(x, top), ImVec2(x, bottom), IM_COL32(100, 200, 255, 255), 2.0f);
  }
  painter.PopClipRect();
}

// [SECTION] frame -------------------------------------------------------------------------

void PianoRoll::draw() {
  // The frame runs in a fixed order: settle zoom, height and scroll, paint, then take pointer and
  // wheel input, then draw the lower panel. Edits made by the pointer therefore appear on the
  // canvas in the next frame, but in the lower panel already in this one.
  ImGuiIO& io = ImGui::GetIO();
  // Frame set-up.
  if (selected && *selected >= notes.size()) selected.reset();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const float width = std::fmax(available.x, 200.0f);
  // A pending fit is done here because the width is known only now. It comes before follow(),
  // which works from zoom_x and may move the scroll that the fit has just set to 0.
  if (fit_pending) fit_to_width(width);
  const bool compact = is_compact_screen(io.DisplaySize);
  // A height set by the user wins, limited to 100..800. Otherwise canvas_height is recomputed each
  // frame from the space left, so writing to canvas_height alone does not last.
  canvas_height = user_canvas_height
                      ? std::clamp(*user_canvas_height, 100.0f, 800.0f)
                      : automatic_canvas_height(available.y, velocity_lane_height, show_velocity_lane, compact);
  if (follow_playhead) follow(width);

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID("piano_roll_canvas");
  // The cursor must be read before ItemSize, which moves it past the canvas.
  const ImVec2 min = window->DC.CursorPos;
  const ImVec2 max(min.x + width, min.y + canvas_height);
  ImGui::ItemSize(ImVec2(width, canvas_height));
  ImGui::ItemAdd(ImRect(min, max), id);
  const widgets::ItemResponse response = widgets::item_response(id, min, max);

  paint_canvas(*ImGui::GetWindowDrawList(), geometry(min, max));

  // Pointer, then the audition of a note a click added.
  const PianoRollPointer pointer{response, io.MouseDown[ImGuiMouseButton_Left]};
  // The pointer is mapped with the same scroll and zoom that were just painted, so it hits what
  // the user sees. handle_pointer runs whether or not there is a command queue; without one the
  // note is still added, just not heard.
  if (const auto trigger = handle_pointer(geometry(min, max), pointer); trigger && command_queue) {
    command_queue->push_blocking(audio::AudioCommand{*trigger});  // a full queue drops it
  }

  // Wheel over the canvas: Ctrl/Command zooms time, a plain wheel scrolls
  // pitch; the enclosing scroll area never scrolls with it.
  const ImRect rect(min, max);
  const bool pointer_inside = ImGui::IsMousePosValid(&io.MousePos) && rect.Contains(io.MousePos);
  // A panel drawn over the roll keeps its own wheel.
  const bool window_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (window_hovered && (response.hovered || pointer_inside)) {
    PianoRollWheel wheel;
    if (ImGui::IsMousePosValid(&io.MousePos)) wheel.anchor_x = io.MousePos.x;
    // Zoom is asked for first and scroll only if that gives nothing, so one wheel step does not do
    // both.
    if (const auto zoom = widgets::wheel_delta_with_modifiers(rect, true, true)) {
      wheel.zoom_lines = *zoom;
    } else if (const auto scroll = widgets::wheel_delta_with_modifiers(rect, true, false)) {
      wheel.scroll_lines = *scroll;
    }
    apply_wheel(wheel, min.x, max.x);
    widgets::block_parent_scroll_over_rect(rect);
  }

  // The geometry is built again because pointer and wheel may have changed scroll or zoom; the
  // velocity bars then use the new values.
  draw_lower_panel(geometry(min, max), compact);
}

// [SECTION] lower panel -------------------------------------------------------------------

void PianoRoll::draw_lower_panel(const PianoRollGeometry& g, bool compact) {
  // The text is made before the lane and the inspector can change the note, so the status line
  // shows the values from before this frame's edit in the panel.
  const std::string selection_text =
      has_valid_selection()
          ? fmt::format(" | Sel #{} v={:.2f} p={:.2f}", *selected, notes[*selected].volume, notes[*selected].pan)
          : std::string();

  if (show_velocity_lane) {
    const float lane_width = std::fmax(g.max.x - g.min.x, 200.0f);
    const float h = std::clamp(velocity_lane_height, 32.0f, 120.0f);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID("velocity_lane");
    const ImVec2 min = window->DC.CursorPos;
    const ImVec2 max(min.x + lane_width, min.y + h);
    ImGui::ItemSize(ImVec2(lane_width, h));
    ImGui::ItemAdd(ImRect(min, max), id);
    const widgets::ItemResponse response = widgets::item_response(id, min, max);
    // The lane borrows the canvas's scroll and zoom so that each bar stands under its note. Only
    // the x limits are replaced; the y limits still belong to the canvas, so use only the x
    // conversions of lane_g.
    PianoRollGeometry lane_g = g;
    lane_g.min.x = min.x;
    lane_g.max.x = max.x;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PushClipRect(min, max, true);
    painter.AddRectFilled(min, max, IM_COL32(16, 16, 16, 255));
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const model::SequencedNote& note = notes[i];
      const float x0 = lane_g.x_of_beat(note_position(note));
      const float x1 = lane_g.x_of_beat(note_end(note));
      if (x1 < min.x || x0 > max.x) continue;
      // Bars stand 4 pixels above the lane's bottom and reach up to 4 pixels below its top. With h
      // = 64 there are 56 usable pixels, so a volume of 0.5 gives a bar 28 pixels tall.
      const float bar_top = (max.y - 4.0f) - std::clamp(note.volume, 0.0f, 1.0f) * (h - 8.0f);
      painter.AddRectFilled(ImVec2(std::fmax(x0, min.x), bar_top), ImVec2(std::fmin(x1, max.x), max.y - 4.0f),
                            selected == i ? IM_COL32(100, 200, 255, 255) : IM_COL32(80, 140, 200, 255), 1.0f);
    }
    painter.PopClipRect();
    if (response.dragged && response.interaction_position) {
      velocity_drag(lane_g, *response.interaction_position, min.y, h);
    }
    ImGui::TextUnformatted("Velocity lane — drag on selected note to adjust");
  }

  if (!compact) {
    text(fmt::format("Scale {} | pitch {:.0f}–{:.0f} | zoom {:.1f}x | snap 1/{} | notes {}{}", steps_per_period,
                     pitch_scroll, pitch_scroll + g.degrees, zoom_x, default_subdivision, notes.size(),
                     selection_text));
  }

  // Note inspector row.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Room for the horizontal scrollbar is included, so that it does not cover the controls when the
  // row is wider than the window.
  const float row_height = ImGui::GetFrameHeightWithSpacing() + style.ScrollbarSize + style.WindowPadding.y;
  if (ImGui::BeginChild("piano_roll_inspector", ImVec2(0.0f, row_height), false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    // Without this flag ImGui would accept a typed value outside the range given to the widget.
    constexpr ImGuiSliderFlags kClamp = ImGuiSliderFlags_AlwaysClamp;
    ImGui::TextUnformatted("New:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    ImGui::DragFloat("##new_vel", &new_note_volume, 0.01f, 0.0f, 1.0f, "Vel %.2f", kClamp);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    // This slider edits the same variable as the drag field before it, so the two need different
    // IDs. The text after "##" is part of the ID and is not shown.
    ImGui::SliderFloat("##new_vel_slider", &new_note_volume, 0.0f, 1.0f, "%.2f", kClamp);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    ImGui::SliderFloat("##new_pan", &new_note_pan, -1.0f, 1.0f, "Pan %.2f", kClamp);
    ImGui::SameLine();
    if (ImGui::SmallButton("Reset")) {
      new_note_volume = 1.0f;
      new_note_pan = 0.0f;
    }
    vertical_separator();
    if (has_valid_selection()) {
      const std::size_t index = *selected;
      // The widgets below write straight into the roll's note through this reference.
      model::SequencedNote& note = notes[index];
      text(fmt::format("Sel #{} s{}:", index, note.note));
      ImGui::SameLine();
      ImGui::SetNextItemWidth(80.0f);
      ImGui::DragFloat("##sel_vel", &note.volume, 0.01f, 0.0f, 1.0f, "v %.2f", kClamp);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(80.0f);
      ImGui::SliderFloat("##sel_vel_slider", &note.volume, 0.0f, 1.0f, "%.2f", kClamp);
      ImGui::SameLine();
      ImGui::SetNextItemWidth(100.0f);
      ImGui::SliderFloat("##sel_pan", &note.pan, -1.0f, 1.0f, "p %.2f", kClamp);
      ImGui::SameLine();
      if (ImGui::SmallButton("Del##inspector")) {
        // The erase makes the note reference invalid, so nothing after it in this branch may use
        // the reference. Clearing the selection keeps it from sliding to the note that moves into
        // this index.
        notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
        selected.reset();
      }
    } else {
      ImGui::TextUnformatted("(click a note to edit velocity/pan)");
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
  ImGui::EndChild();
}

// [SECTION] toolbar and scale hint ----------------------------------------------------------

bool PianoRoll::draw_toolbar() {
  const bool compact = is_compact_screen(ImGui::GetIO().DisplaySize);
  bool changed = false;
  auto command_button = [&](const char* label, const char* hover, PianoRollEditCommand command,
                            bool changed_by_selection) {
    // Validity is read before the command runs, because Delete clears the selection and would look
    // like no change afterwards. With changed_by_selection set, this earlier answer is reported
    // instead of the command's own result.
    const bool valid = has_valid_selection();
    if (ImGui::Button(label)) {
      const bool did = apply_edit_command(command);
      changed |= changed_by_selection ? valid : did;
    }
    tooltip(hover);
    ImGui::SameLine();
  };
  command_button("Copy", "Copy selected note (Ctrl+C)", PianoRollEditCommand::Copy, true);
  command_button("Cut", "Cut selected note (Ctrl+X)", PianoRollEditCommand::Cut, false);
  command_button("Paste", "Paste clipboard (Ctrl+V)", PianoRollEditCommand::Paste, false);
  command_button("Del", "Delete selected note (Delete)", PianoRollEditCommand::Delete, true);
  vertical_separator();
  command_button("Quantize", "Snap all notes to grid (Q)", PianoRollEditCommand::Quantize, false);
  command_button("↑", "Transpose selected note up one step", PianoRollEditCommand::TransposeUp, true);
  command_button("↓", "Transpose selected note down one step", PianoRollEditCommand::TransposeDown, true);
  vertical_separator();
  ImGui::Checkbox("Ghost", &show_ghosts);
  tooltip("Show notes from other patterns (same instrument)");
  ImGui::SameLine();
  ImGui::Checkbox("Follow", &follow_playhead);
  tooltip("Scroll to keep playhead visible during playback");
  ImGui::SameLine();
  ImGui::Checkbox("Velocity", &show_velocity_lane);
  tooltip("Show velocity lane below piano roll");
  ImGui::SameLine();
  // OpenPopup runs only on the click, whereas BeginPopup is true in each frame the popup stays
  // open. EndPopup belongs inside that branch, unlike EndChild.
  if (ImGui::Button("View")) ImGui::OpenPopup("piano_roll_view");
  if (ImGui::BeginPopup("piano_roll_view")) {
    constexpr ImGuiSliderFlags kClamp = ImGuiSliderFlags_AlwaysClamp;
    ImGui::SetNextItemWidth(160.0f);
    ImGui::DragFloat("##time_zoom", &zoom_x, 0.1f, 0.1f, 64.0f, "Time zoom %.2f", kClamp);
    tooltip("Horizontal time zoom (Ctrl+wheel on canvas)");
    ImGui::SetNextItemWidth(160.0f);
    ImGui::DragFloat("##pitch_zoom", &pitch_zoom, 0.1f, 0.05f, 64.0f, "Pitch zoom %.2f", kClamp);
    tooltip("Row height — does not change scale/EDO");
    ImGui::SetNextItemWidth(160.0f);
    if (ImGui::DragFloat("##view_canvas_h", &canvas_height, 1.0f, 100.0f, 800.0f, "Canvas H %.0f", kClamp)) {
      // The height has to be stored as the user's choice, or draw() would replace it with the
      // automatic one.
      user_canvas_height = canvas_height;
    }
    if (ImGui::Button("Fit width")) {
      // Only a request is left here; draw() knows the canvas width and carries it out.
      fit_pending = true;
      changed = true;
    }
    tooltip("Zoom to fit full pattern/bar in view");
    if (ImGui::Button("Reset view")) {
      reset_view(is_compact_screen(ImGui::GetIO().DisplaySize));
      changed = true;
    }
    ImGui::EndPopup();
  }
  if (!compact) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    if (ImGui::DragFloat("##canvas_h", &canvas_height, 1.0f, 100.0f, 800.0f, "H %.0f",
                         ImGuiSliderFlags_AlwaysClamp)) {
      user_canvas_height = canvas_height;
    }
  }
  // The result covers the edit commands, Fit width and Reset view. The checkboxes and the zoom and
  // height fields write to their members without being reported.
  return changed;
}

void PianoRoll::draw_scale_hint(const model::Tuning& tuning, std::string_view source) {
  text(fmt::format("Scale: {} ({})", tuning.display_text(), source));
  tooltip(
      "Piano-roll pitch rows follow the effective tuning. Edit scale in Pattern/Bar override, Instrument Rack, or "
      "global project tuning. Mouse wheel on the canvas scrolls pitch; P-zoom below adjusts row height only.");
}

}  // namespace quorindel::ui::editors
