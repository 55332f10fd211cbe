// The frame of PlaylistView::draw: lane count, toolbar, lane geometry,
// overflow label, canvas and drops.
//
// [SECTION] toolbar
// [SECTION] frame

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "core/numeric.hpp"
#include "ui/editors/playlist_canvas.hpp"
#include "ui/widgets/text_input.hpp"
#include "platform/paths.hpp"

namespace quorindel::ui::editors {

namespace {

const ImVec4 kAmber{255 / 255.0f, 220 / 255.0f, 120 / 255.0f, 1.0f};
const ImVec4 kSalmon{255 / 255.0f, 140 / 255.0f, 120 / 255.0f, 1.0f};

// Tests the item submitted last, so each call has to come straight after its widget, before
// SameLine or any other item. A disabled item does not count as hovered here.
void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void strong(const char* text) {
  // The second font in the atlas serves as bold. With only one font loaded the text keeps the
  // current font, and the same null test guards push and pop so the font stack stays balanced.
  ImFont* bold = ImGui::GetIO().Fonts->Fonts.Size > 1 ? ImGui::GetIO().Fonts->Fonts[1] : nullptr;
  if (bold != nullptr) ImGui::PushFont(bold);
  ImGui::TextUnformatted(text);
  if (bold != nullptr) ImGui::PopFont();
}

// The SameLine on both sides keeps the toolbar on one row; without them the next group would start
// a new line.
void separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

std::string signature_text(const model::TimeSignature& signature) {
  return fmt::format("{}/{}", signature.beats_per_bar, signature.note_value);
}

// Finds the meter in force at beat 0: the last normalised marker at or before 1e-9 wins, and a
// default TimeSignature stands in when there is none. A marker at beat 16 has no influence.
model::TimeSignature start_signature(const model::Playlist& playlist) {
  model::TimeSignature signature{};
  for (const model::TimeSigMarker& marker : model::normalized_markers(playlist.time_sig_markers)) {
    if (marker.beat <= 1e-9) signature = marker.signature;
  }
  return signature;
}

// Returns true only in the frame an entry is clicked, which includes clicking the current one, so
// callers compare before reporting a change. `chosen` is left alone otherwise. `current` is taken
// by value, so a caller may pass one variable for both.
bool grid_combo(const char* id, PlaylistGridMode current, float width, PlaylistGridMode& chosen) {
  bool picked = false;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(id, std::string(grid_mode_label(current)).c_str())) {
    for (PlaylistGridMode mode : kPlaylistGridModes) {
      if (ImGui::Selectable(std::string(grid_mode_label(mode)).c_str(), mode == current)) {
        chosen = mode;
        picked = true;
      }
    }
    // EndCombo may run only when BeginCombo returned true.
    ImGui::EndCombo();
  }
  return picked;
}

}  // namespace

// [SECTION] toolbar ---------------------------------------------------------

namespace {

// Some controls edit the view or playlist in place, while deletions, marker clearing, audio repeat
// and seeking are only requested through `out`. `lane_count` was taken before the toolbar ran, so
// lanes added or removed here reach the canvas in the next frame.
void draw_toolbar(PlaylistView& view, model::Playlist& playlist, std::size_t lane_count, PlaylistDrawOutput& out) {
  // Zoom.
  strong("Zoom");
  ImGui::SameLine();
  // Dividing by the factor the + button multiplies by makes the two steps cancel: 100% to 125% and
  // back, unless clamp_zoom intervenes. The ## suffix keeps this button's ID apart from the lane
  // removal button with the same visible label.
  if (ImGui::SmallButton("−##zoom_out")) view.zoom = clamp_zoom(view.zoom / 1.25f);
  tooltip("Zoom out (-)");
  ImGui::SameLine();
  ImGui::TextUnformatted(fmt::format("{:.0f}%", view.zoom * 100.0f).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton("+##zoom_in")) view.zoom = clamp_zoom(view.zoom * 1.25f);
  tooltip("Zoom in (+)");
  ImGui::SameLine();
  if (ImGui::SmallButton("Fit")) view.zoom = 1.0f;
  tooltip("Reset zoom to 100%");
  separator();

  // Grid and snap.
  ImGui::Checkbox("Snap", &view.snap);
  tooltip("Snap clips, markers, and drops to grid");
  ImGui::SameLine();
  ImGui::Checkbox("Grid lines", &view.show_grid);
  tooltip("Draw grid and snap to selected subdivision");
  if (view.show_grid) {
    ImGui::SameLine();
    PlaylistGridMode chosen = view.grid_mode;
    if (grid_combo("##playlist_grid_mode", view.grid_mode, 120.0f, chosen)) {
      // Rhythm snap is switched on only on entering the rhythm tree mode. Picking that mode again
      // does not undo a later untick, and leaving it does not switch rhythm snap off.
      if (chosen == PlaylistGridMode::RhythmTree && view.grid_mode != PlaylistGridMode::RhythmTree) {
        view.rhythm_snap = true;
      }
      view.grid_mode = chosen;
    }
  }
  ImGui::SameLine();
  ImGui::Checkbox("+Rhythm snap", &view.rhythm_snap);
  tooltip(view.grid_mode == PlaylistGridMode::RhythmTree ? "Rhythm tree grid active"
                                                         : "Also snap to rhythm-tree subdivisions");
  ImGui::SameLine();
  ImGui::Checkbox("Clip edges", &view.snap_clip_edges);
  separator();

  // Meter and markers.
  strong("Time sig");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  widgets::input_text_with_hint("##meter_text", "7/8", view.meter_text);
  tooltip("Type meter — e.g. 7/8, 5/4, 11/8, 4/4");
  ImGui::SameLine();
  if (ImGui::SmallButton("Arm")) {
    // The text is parsed on the click, not while typing. A failed parse also disarms an earlier
    // signature, so an armed meter and a meter error from this button never show together.
    auto parsed = model::parse_time_signature(view.meter_text);
    if (parsed) {
      view.armed_marker_signature = *parsed;
      view.meter_error.reset();
    } else {
      view.armed_marker_signature.reset();
      view.meter_error = parsed.error();
    }
  }
  tooltip("Arm signature — click timeline to place marker");
  if (view.armed_marker_signature) {
    ImGui::SameLine();
    ImGui::TextColored(kAmber, "%s", fmt::format("Armed: {}", signature_text(*view.armed_marker_signature)).c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton("Cancel")) view.armed_marker_signature.reset();
  }
  if (view.meter_error) {
    ImGui::SameLine();
    ImGui::TextColored(kSalmon, "%s", view.meter_error->c_str());
  }
  ImGui::SameLine();
  bool cleared = false;
  if (ImGui::SmallButton("Clear markers")) {
    // The markers are not touched here. The selection is dropped because its index would refer to
    // a list that is about to be emptied.
    out.clear_markers = true;
    out.changed = true;
    view.selected_marker.reset();
    view.end_drags();
    cleared = true;
  }
  tooltip("Remove all mid-song markers (keeps 4/4 @ 0)");
  if (!cleared && view.selected_marker) {
    // The selection is an index that may outlive its marker, so `valid` guards both reads and
    // writes of the list. An empty edit text is the cue to load the marker's current meter.
    const std::size_t i = *view.selected_marker;
    const bool valid = i < playlist.time_sig_markers.size();
    if (view.marker_edit_text.empty() && valid) {
      view.marker_edit_text = signature_text(playlist.time_sig_markers[i].signature);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted("Marker:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(72.0f);
    widgets::input_text("##marker_edit_text", view.marker_edit_text);
    ImGui::SameLine();
    if (ImGui::SmallButton("Apply")) {
      auto parsed = model::parse_time_signature(view.marker_edit_text);
      // Text that does not parse leaves the marker as it was and shows no error.
      if (parsed && valid) {
        playlist.time_sig_markers[i].signature = *parsed;
        out.changed = true;
      }
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Delete")) {
      out.delete_marker = i;
      out.changed = true;
      view.selected_marker.reset();
      view.marker_edit_text.clear();
      view.end_drags();
    }
  }
  separator();

  // Lane meter.
  const std::size_t lane = std::min(view.selected_lane.value_or(0), std::max<std::size_t>(lane_count, 1) - 1);
  ImGui::TextUnformatted(fmt::format("Lane {}:", lane + 1).c_str());
  ImGui::SameLine();
  // Points into the playlist's vector, so it must not be used after the lane buttons further down,
  // which may resize that vector. It is null when the lane has no entry.
  model::LaneTimeSignature* lane_sig = lane < playlist.lane_time_sigs.size() ? &playlist.lane_time_sigs[lane] : nullptr;
  // The input follows the global meter until the lane has its own, except
  // while the user is typing a meter for this lane.
  if (lane_sig != nullptr && !lane_sig->polymeter && !lane_sig->custom_grid && view.lane_meter_edit_lane != lane) {
    view.lane_meter_text = signature_text(start_signature(playlist));
  }
  ImGui::SetNextItemWidth(72.0f);
  if (widgets::input_text_with_hint("##lane_meter_text", "5/4", view.lane_meter_text)) view.lane_meter_edit_lane = lane;
  tooltip("Per-lane meter for polymeter / custom grid");
  ImGui::SameLine();
  if (ImGui::SmallButton("Apply lane")) {
    auto parsed = model::parse_time_signature(view.lane_meter_text);
    if (parsed) {
      if (lane_sig != nullptr) {
        lane_sig->signature = *parsed;
        // Setting both flags gives the lane its own meter, which also stops the global meter from
        // overwriting the input in later frames.
        lane_sig->polymeter = true;
        lane_sig->custom_grid = true;
        view.lane_meter_error.reset();
        out.changed = true;
      }
    } else {
      view.lane_meter_error = "Invalid lane meter";
    }
    // Success or failure, the click ends the typing hold on this lane's text.
    view.lane_meter_edit_lane.reset();
  }
  if (lane_sig != nullptr) {
    ImGui::SameLine();
    if (ImGui::Checkbox("Polymeter", &lane_sig->polymeter)) {
      // Polymeter brings the custom grid with it, but unticking polymeter leaves the custom grid
      // on.
      if (lane_sig->polymeter) lane_sig->custom_grid = true;
      out.changed = true;
    }
    tooltip("Independent bar lines for this lane");
    ImGui::SameLine();
    if (ImGui::Checkbox("Custom grid", &lane_sig->custom_grid)) out.changed = true;
    tooltip("Per-lane snap subdivision (works with rhythm tree)");
    if (lane_sig->custom_grid || lane_sig->polymeter) {
      ImGui::SameLine();
      // The lane index in the ID gives each lane its own combo, so an open popup does not carry
      // over when the selected lane changes.
      ImGui::PushID(static_cast<int>(lane));
      PlaylistGridMode chosen = grid_mode_from_steps(lane_sig->grid_steps_per_beat);
      // Only a different step count is stored, so picking an entry with the same steps does not
      // mark the playlist as changed.
      if (grid_combo("##lane_grid", chosen, 110.0f, chosen) && grid_mode_steps(chosen) != lane_sig->grid_steps_per_beat) {
        lane_sig->grid_steps_per_beat = grid_mode_steps(chosen);
        out.changed = true;
      }
      ImGui::PopID();
    }
  }
  if (view.lane_meter_error) {
    ImGui::SameLine();
    ImGui::TextColored(kSalmon, "%s", view.lane_meter_error->c_str());
  }
  separator();

  // Lanes.
  strong("Lanes");
  ImGui::SameLine();
  const bool full = lane_count >= model::kMaxLanes;
  ImGui::BeginDisabled(full);
  if (ImGui::Button("+ Lane")) playlist.add_lane();
  // Hover tests skip disabled items by default; the flag lets the tooltip state the limit just
  // when the button is greyed out.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", fmt::format("Add one arrangement lane (up to {})", model::kMaxLanes).c_str());
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("+4")) {
    for (int i = 0; i < 4; ++i) playlist.add_lane();
  }
  tooltip("Add four lanes at once");
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::TextUnformatted(fmt::format("{}/{}", lane_count, model::kMaxLanes).c_str());
  ImGui::SameLine();
  if (ImGui::SmallButton("−##remove_lane")) playlist.remove_lane();
  tooltip("Remove last lane");
  separator();

  // Start.
  ImGui::TextUnformatted("Start:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  if (ImGui::DragFloat("##start_beat", &playlist.start_beat, 1.0f)) out.changed = true;
  ImGui::SameLine();
  if (ImGui::SmallButton("Go")) out.seek_to_start = true;
  tooltip("Seek playhead to start beat");
  ImGui::SameLine();
  ImGui::TextDisabled("(drag lane label to reorder)");

  // Selection.
  if (view.selected_audio_clip) {
    separator();
    if (ImGui::SmallButton("Del audio")) {
      out.delete_audio_clip = view.selected_audio_clip;
      out.changed = true;
      view.end_drags();
    }
    tooltip("Delete selected audio clip (Del)");
    ImGui::SameLine();
    if (ImGui::SmallButton("⟳")) out.toggle_audio_repeat = view.selected_audio_clip;
    tooltip("Toggle audio clip repeat");
  } else if (view.selected_clip) {
    separator();
    if (ImGui::SmallButton("Del clip")) {
      out.delete_clip = view.selected_clip;
      out.changed = true;
      view.end_drags();
    }
    tooltip("Delete selected pattern clip (Del)");
  }
}

// Looks at the extension alone and ignores case: "Kick.WAV" passes, "kick.wav.zip" does not. The
// file is not opened. The lambda takes unsigned char because std::tolower is undefined for
// negative values other than EOF.
bool is_wav_path(const std::string& path) {
  std::string extension = platform::path_text(platform::path_from_utf8(path).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".wav";
}

}  // namespace

// [SECTION] frame -----------------------------------------------------------

std::size_t playlist_lane_count(const model::Playlist& playlist, std::size_t min_lanes) noexcept {
  // The minimum is applied before the cap, so kMaxLanes wins even over a larger `min_lanes`. With
  // a minimum of 4, a playlist using 2 lanes still gets 4.
  return std::min(std::max(min_lanes, playlist.effective_lane_count()), model::kMaxLanes);
}

// Runs one frame in a fixed order: lane count, toolbar, heights and scroll, canvas, drops. Later
// steps depend on earlier ones: the toolbar may change the zoom the canvas uses, and the canvas
// may scroll before a drop is turned into a lane and beat.
PlaylistDrawOutput PlaylistView::draw(const PlaylistDrawInputs& in) {
  PlaylistDrawOutput out;
  model::Playlist& playlist = in.playlist;
  refresh_onsets(in.patterns);
  const std::size_t pyramid_count = pyramids.size();
  pyramids.prune();
  // Kept thumbnail columns name their pyramid by address, which a new
  // pyramid may take over once one was dropped.
  if (pyramids.size() != pyramid_count) thumbnail_columns.clear();

  const std::size_t lane_count = playlist_lane_count(playlist, in.min_lanes);
  // Has to precede the toolbar, which looks up the selected lane's entry.
  playlist.ensure_lane_time_sigs(lane_count);
  const ImVec2 screen = in.screen_size.x > 0.0f ? in.screen_size : ImGui::GetIO().DisplaySize;
  // Either dimension alone is enough: 1920 x 780 counts as compact and gets 46 px lanes.
  const bool compact = screen.x < 1400.0f || screen.y < 800.0f;

  // One row of controls, flush with the strip's edges, with room for the
  // horizontal scroll bar below it (a 28 px strip with padding and a scroll
  // bar left no room for the row).
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::BeginChild("playlist_toolbar", ImVec2(0.0f, ImGui::GetFrameHeight() + ImGui::GetStyle().ScrollbarSize), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Popped once BeginChild has read the padding, so popups and tooltips opened from the toolbar
  // keep the normal one.
  ImGui::PopStyleVar();
  draw_toolbar(*this, playlist, lane_count, out);
  ImGui::EndChild();

  // Measured after the toolbar, so this is the space left below it.
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const float lane_height = compact ? 46.0f : 52.0f;
  // With 12 lanes of 52 px and 400 px available: content 632, base 392, overflow 240. The view
  // gives up 20 px for the label and becomes 380, so the scroll limit is 632 - 372 = 260. With 6
  // lanes the content is 320, nothing overflows, the view keeps 400 and the limit is 0. The view
  // never gets shorter than two lanes.
  const float content_height = static_cast<float>(lane_count) * lane_height + 8.0f;
  const float base = std::fmax(available.y - 8.0f, 2.0f * lane_height);
  const float overflow = std::fmax(content_height - base, 0.0f);
  lanes_view_height = std::fmax(available.y - (overflow > 1.0f ? 20.0f : 0.0f), 2.0f * lane_height);
  const float max_scroll = std::fmax(content_height - (lanes_view_height - 8.0f), 0.0f);
  // Clamped again each frame because removing lanes or enlarging the window lowers the limit
  // beneath a scroll kept from before.
  scroll_y = std::fmin(std::fmax(scroll_y, 0.0f), max_scroll);
  if (max_scroll > 1.0f) {
    // One-based number of the topmost lane at least partly in view: a scroll of 130 with 52 px
    // lanes gives floor(2.5) + 1 = 3.
    const std::size_t first = std::min(core::sat_cast<std::size_t>(std::floor(scroll_y / lane_height)) + 1, lane_count);
    ImGui::TextUnformatted(fmt::format("Lanes {}/{} — scroll wheel on canvas", first, lane_count).c_str());
  }

  const CanvasContext context{in.patterns.patterns, &onsets, in.samples, in.tempo_bpm, in.placeable_pattern};
  const ImGuiPayload* dragging = ImGui::GetDragDropPayload();
  const bool sample_drag = dragging != nullptr && dragging->IsDataType(widgets::kSampleDragPayloadType);
  CanvasFrame frame;
  frame.size = ImVec2(std::fmax(available.x, 200.0f), lanes_view_height);
  frame.max_scroll_y = max_scroll;
  frame.lane_height = lane_height;
  frame.lane_count = lane_count;
  frame.playhead_beat = in.playhead_beat;
  // Read after the label and before the canvas is submitted, since this is where the canvas will
  // be placed. Hover, drop and beat calculations below all rely on this rectangle.
  const ImVec2 canvas_min = ImGui::GetCursorScreenPos();
  const ImRect canvas_rect(canvas_min, ImVec2(canvas_min.x + frame.size.x, canvas_min.y + frame.size.y));
  // Uses the raw mouse position because the drag's source item is still active, and that blocks
  // ordinary hover tests on other items.
  frame.sample_drag_hovering = sample_drag && canvas_rect.Contains(ImGui::GetIO().MousePos);
  const widgets::ItemResponse response = playlist_canvas(*this, playlist, context, frame, out);

  // Drops: dragged sample rows, and WAV files dropped from the desktop over the canvas.
  std::vector<std::string> paths;
  // BeginDragDropTarget attaches to the last submitted item, so nothing may be submitted between
  // the canvas and this call.
  if (in.sample_drags != nullptr && ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(widgets::kSampleDragPayloadType)) {
      // The payload is raw bytes, so its size is checked first and it is then copied into a real
      // object instead of being read through a cast pointer. A size mismatch yields no paths.
      if (payload->DataSize == sizeof(widgets::SampleDragPayload)) {
        widgets::SampleDragPayload sample_payload;
        std::memcpy(&sample_payload, payload->Data, sizeof sample_payload);
        paths = in.sample_drags->take(sample_payload);
      }
    }
    ImGui::EndDragDropTarget();
  }
  std::optional<ImVec2> drop_point = response.interaction_position;
  if (!drop_point && ImGui::IsMousePosValid()) drop_point = ImGui::GetIO().MousePos;
  // A sample row dropped in the same frame takes precedence over desktop files. Files that are not
  // WAV are skipped, and if none remain there is no drop.
  if (paths.empty() && !in.desktop_drop_paths.empty() && drop_point && canvas_rect.Contains(*drop_point)) {
    for (const std::string& path : in.desktop_drop_paths) {
      if (is_wav_path(path)) paths.push_back(path);
    }
  }
  if (!paths.empty() && drop_point) {
    // Built from the members after the canvas ran, so any zoom or scroll it applied this frame is
    // included.
    CanvasGeometry g;
    g.min = canvas_rect.Min;
    g.max = canvas_rect.Max;
    g.pixels_per_beat = kBasePixelsPerBeat * zoom;
    g.lane_height = lane_height;
    g.lane_count = lane_count;
    g.scroll_x = scroll_x;
    g.scroll_y = scroll_y;
    const std::size_t lane = g.hover_lane(drop_point->y);
    // At zoom 1.25 a beat is 50 px, so a drop 300 px from the left edge with scroll_x 100 lands on
    // beat (300 + 100) / 50 = 8. Positions before the start become beat 0.
    const float beat = std::fmax((drop_point->x + scroll_x - g.min.x) / g.pixels_per_beat, 0.0f);
    const SnapContext snap{playlist, onsets, lane_count, &clip_index};
    // Only reports the paths, lane and snapped beat; no clip is created here. The lane goes into
    // the snap because lanes can have their own grid.
    out.audio_drop = PlaylistAudioDrop{std::move(paths), lane,
                                       static_cast<float>(snap_beat(beat, lane, snap, snap_settings()))};
    out.changed = true;
  }
  return out;
}

}  // namespace quorindel::ui::editors
