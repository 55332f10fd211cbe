/*
 * Draws the transport bar and turns clicks, drags and typing into scheduler commands and in-place
 * edits of the tempo, meter, loop region and record flags. With the document locked,
 * transport_step_locked finds the bar position, runs draw_transport_bar on the document's own
 * tempo, and turns the returned flags into a marker and at most one reload word. Play and Stop
 * words go out while drawing; the reload and the seek wait for finish_transport_step, which the
 * caller runs after unlocking. TransportBarState carries what must survive between frames: the tap
 * series, half-typed text, the start of a tempo edit and the playing flag.
 */
#include "ui/shell/transport_bar.hpp"

// Sections: [Words and pushes] [State] [Metrics and pieces] [Drawing] [Step] [Toolbar strip]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/numeric.hpp"
#include "ui/shell/strips.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::shell {

// [Words and pushes] -------------------------------------------------------------

std::uint64_t transport_word(const audio::TransportCommand& command) {
  // Each part is widened to 64 bits before its shift, because shifting a 32-bit payload by 32
  // would be undefined. Kind 0x08 with scope 0x12 gives 0x12 << 8 | 0x08 = 0x1208.
  return static_cast<std::uint64_t>(command.kind) | (static_cast<std::uint64_t>(command.scope) << 8) |
         (static_cast<std::uint64_t>(command.payload) << 32);
}

void push_transport(audio::TransportCommandProducer* producer, const audio::TransportCommand& command) {
  // The null check lets the callers update `playing` and the other state in the same way when no
  // scheduler is attached.
  if (producer != nullptr) producer->push_blocking(command);
}

// [State] ------------------------------------------------------------------------

void TransportBarState::toggle_playback(audio::TransportCommandProducer* producer) {
  // The command is chosen from the old value of `playing`, so the flip has to come after the push.
  push_transport(producer, playing ? audio::TransportCommand::stop() : audio::TransportCommand::play());
  playing = !playing;
}

// Both words go out at once here. The Stop button in draw_transport_bar instead leaves its seek to
// finish_transport_step, so that a reload can go in between.
bool TransportBarState::stop(audio::TransportCommandProducer* producer) {
  push_transport(producer, audio::TransportCommand::stop());
  push_transport(producer, audio::TransportCommand::seek_beat(0.0f));
  playing = false;
  return true;
}

namespace {

// Seconds as a 32-bit float: whole seconds plus nanoseconds ÷ 1e9.
float seconds_between(MonotonicClock::time_point from, MonotonicClock::time_point to) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Whole seconds and remainder are split as integers, so the fraction is not lost when a large
  // nanosecond count is rounded to a float. 1,500,000,000 ns becomes 1 + 0.5 = 1.5 s.
  const auto whole = ns / 1'000'000'000;
  const auto rest = ns % 1'000'000'000;
  return static_cast<float>(whole) + static_cast<float>(rest) / 1e9f;
}

}  // namespace

std::optional<float> TransportBarState::tap(MonotonicClock::time_point at) {
  // Age is measured against the new tap, so the series is a sliding window. With taps at 0, 0.5,
  // 1.0 and 1.7 s, a tap at 2.2 s drops the first one and averages the other intervals. A pause of
  // 2 s or more empties the list, and the new tap starts a fresh series.
  std::erase_if(tap_times, [&](MonotonicClock::time_point t) { return seconds_between(t, at) >= 2.0f; });
  const bool first = tap_times.empty();
  tap_times.push_back(at);
  if (first) return std::nullopt;
  float sum = 0.0f;
  for (std::size_t i = 1; i < tap_times.size(); ++i) sum += seconds_between(tap_times[i - 1], tap_times[i]);
  const float mean = sum / static_cast<float>(tap_times.size() - 1);
  // A rejected tap stays in the series, so later, slower taps can still bring the mean above the
  // limit. An accepted mean is then clamped to the model's tempo range.
  if (!(mean > 0.05f)) return std::nullopt;
  return std::clamp(60.0f / mean, model::kMinBpm, model::kMaxBpm);
}

void TransportBarState::mirror_meter(const model::TimeSignature& in_force, bool editing) {
  // An empty mirror counts as a change, which covers the first call. Otherwise only beats per bar
  // and note value are compared.
  const bool changed = !mirrored_signature || mirrored_signature->beats_per_bar != in_force.beats_per_bar ||
                       mirrored_signature->note_value != in_force.note_value;
  mirrored_signature = in_force;
  if (editing) return;
  if (meter_error && !changed) return;  // keep the failed text and its message
  const std::string text = in_force.display();
  // An error still present at this point means the signature in force has changed, so the failed
  // text and its message are replaced together.
  if (meter_text != text || meter_error) {
    meter_text = text;
    meter_error.reset();
  }
}

std::optional<model::TimeSignature> TransportBarState::commit_meter() {
  core::Result<model::TimeSignature> parsed = model::parse_time_signature(meter_text);
  if (!parsed) {
    // meter_text is left as typed, so the user can correct it; only the message is stored.
    meter_error = parsed.error();
    return std::nullopt;
  }
  meter_error.reset();
  return parsed.value();
}

// [Metrics and pieces] -----------------------------------------------------------

TransportBarMetrics transport_bar_metrics(ImVec2 screen) {
  // The struct's defaults already describe the wide layout, so the branch for large screens sets
  // only button_size, which has no default.
  TransportBarMetrics metrics;
  // Either limit alone is enough: 1920 × 700 is compact, while exactly 960 × 720 is wide.
  if (screen.y < 720.0f || screen.x < 960.0f) {
    metrics.button_size = ImVec2(40.0f, 26.0f);
    metrics.icon_size = 14.0f;
    metrics.position_font_size = 11.0f;
    metrics.item_spacing = 4.0f;
    metrics.set_label = "Set@";
    // The literal is split because a hex escape takes in every hex digit that follows, and the "c"
    // of "clip" is one.
    metrics.record_to_clip_label = "Rec\xE2\x86\x92" "clip";
  } else {
    metrics.button_size = ImVec2(46.0f, 30.0f);
  }
  return metrics;
}

std::string position_label(double playhead_beat, float bpm, const model::BarPosition& position) {
  const double seconds = playhead_beat / (static_cast<double>(bpm) / 60.0);
  // The clamp shows a playhead before beat 0 as 00:00. Minutes are not carried into hours: 3725 s
  // prints as 62:05.
  const auto whole = core::sat_cast<std::uint32_t>(std::clamp(seconds, 0.0, 4294967295.0));
  return fmt::format("{:02}:{:02} | B{} {:.2f} ({}/{})", whole / 60, whole % 60, position.bar,
                     position.beat_in_bar + 1.0, position.signature.beats_per_bar, position.signature.note_value);
}

bool big_transport_button(const char* icon, const char* tooltip, ImU32 colour, float width, float height,
                          float icon_size) {
  // The position is read first because InvisibleButton moves the cursor on; the fill and the icon
  // are then painted over the area it reserved.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The icon text is also the ImGui ID, so two of these buttons in one window need different
  // icons.
  const bool clicked = ImGui::InvisibleButton(icon, ImVec2(width, height));
  ImU32 fill = colour;
  if (ImGui::IsItemHovered()) {
    auto brighten = [](unsigned c) {
      return static_cast<unsigned>(std::fmin(255.0f, static_cast<float>(c) * 1.2f + 0.5f));
    };
    // Only red, green and blue are scaled; alpha becomes 255. The Stop colour (220, 80, 80) hovers
    // as (255, 96, 96), since 220 × 1.2 + 0.5 = 264.5 is capped and 96.5 is truncated.
    fill = IM_COL32(brighten((colour >> IM_COL32_R_SHIFT) & 0xFF), brighten((colour >> IM_COL32_G_SHIFT) & 0xFF),
                    brighten((colour >> IM_COL32_B_SHIFT) & 0xFF), 255);
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + height), fill, 4.0f);
  const widgets::TextStyle style{widgets::TextStyle::Face::Regular, icon_size};
  const ImVec2 size = style.measure(icon);
  draw->AddText(style.font(), icon_size, ImVec2(pos.x + (width - size.x) * 0.5f, pos.y + (height - size.y) * 0.5f),
                IM_COL32_WHITE, icon);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

// [Drawing] ----------------------------------------------------------------------

namespace {

void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void group_separator() {
  // A SameLine on each side keeps the separator and the next control on the row. Callers still
  // centre the next control themselves.
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 6.0f);
}

}  // namespace

TransportBarOutput draw_transport_bar(TransportBarState& state, audio::TransportCommandProducer* producer, float& bpm,
                                      model::TimeSignature& signature, const model::BarPosition& position,
                                      double playhead_beat, float& loop_start, float& loop_end, bool& midi_armed,
                                      bool& record_to_clip, bool has_project_path,
                                      const std::function<void()>& settings_button) {
  TransportBarOutput out;
  const TransportBarMetrics m = transport_bar_metrics(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.item_spacing, 0.0f));
  // Button padding 6 × 2, and every control at least 28 × 32: fields and
  // boxes reach 32 through their vertical padding, text buttons through
  // min_size_button.
  const float padding_y = std::fmax(2.0f, (kTransportMinInteractSize.y - ImGui::GetFontSize()) * 0.5f);
  // With a 13 px font the vertical padding is (32 - 13) / 2 = 9.5, so a framed field is 13 + 19 =
  // 32 px high.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, padding_y));
  ImGui::BeginChild("##transport_strip", ImVec2(0.0f, 32.0f), false, ImGuiWindowFlags_NoScrollbar);
  const float row_top = ImGui::GetCursorPosY();
  // Call this after SameLine, which puts the cursor back at the line's own height and would undo
  // the centring. A 26 px button starts 3 px below row_top.
  auto centre = [&](float height) { ImGui::SetCursorPosY(row_top + std::fmax(0.0f, (32.0f - height) * 0.5f)); };
  const float frame_height = ImGui::GetFrameHeight();

  // 1-3: Play, Stop, Arm.
  centre(m.button_size.y);
  if (big_transport_button("\xE2\x96\xB6", "Play / Pause (Space)", IM_COL32(72, 180, 96, 255), m.button_size.x,
                           m.button_size.y, m.icon_size)) {
    push_transport(producer, audio::TransportCommand::play());
    state.playing = true;
  }
  ImGui::SameLine();
  centre(m.button_size.y);
  if (big_transport_button("\xE2\x96\xA0", "Stop", IM_COL32(220, 80, 80, 255), m.button_size.x, m.button_size.y,
                           m.icon_size)) {
    push_transport(producer, audio::TransportCommand::stop());
    state.playing = false;
    // The seek is only requested here. Pushing it now would put it ahead of a reload decided later
    // in this frame.
    out.stop_pressed = true;
  }
  ImGui::SameLine();
  centre(m.button_size.y);
  const ImU32 arm_colour = midi_armed ? IM_COL32(220, 60, 60, 255) : IM_COL32(90, 90, 90, 255);
  if (big_transport_button("\xE2\x97\x8F", "Arm MIDI Record", arm_colour, m.button_size.x, m.button_size.y,
                           m.icon_size)) {
    midi_armed = !midi_armed;
  }
  // 4: Save.
  if (has_project_path) {
    ImGui::SameLine();
    centre(frame_height);
    if (widgets::min_size_button("Save", kTransportMinInteractSize)) out.quick_save = true;
    hover_text("Quick Save \xE2\x80\x94 write to current project path (Ctrl+S)");
  }
  // 5: position.
  group_separator();
  const std::string label = position_label(playhead_beat, bpm, position);
  const widgets::TextStyle mono = widgets::TextStyle::monospace(m.position_font_size);
  centre(mono.size_pixels);
  widgets::styled_text(mono, label);
  group_separator();
  // 6: tempo.
  centre(widgets::TextStyle::small().size_pixels);
  widgets::styled_text(widgets::TextStyle::small(), "BPM");
  hover_text("Tempo in beats per minute");
  ImGui::SameLine();
  centre(frame_height);
  // Kept so that the field's effect in this frame can be measured after `bpm` has been
  // overwritten.
  const float before = bpm;
  ImGui::SetNextItemWidth(64.0f);
  // Typed values are held to the range as drags are. A drag applies as it
  // goes; typed text only once the typing ends (Enter, or leaving the
  // field), so "121" never plays the minimum tempo of "1" and "12" on the way.
  float value = state.typed_bpm.value_or(bpm);
  ImGui::DragFloat("##bpm", &value, 0.5f, model::kMinBpm, model::kMaxBpm, "%.1f", ImGuiSliderFlags_AlwaysClamp);
  // True only in the frame the field becomes active, so this holds the tempo from before the whole
  // edit. The item queries here refer to the last item drawn, so they must stay directly after the
  // DragFloat.
  if (ImGui::IsItemActivated()) state.bpm_edit_from = before;
  // While the text input is open, the value is parked in typed_bpm and fed back to the field next
  // frame, leaving `bpm` alone. In the frame the input closes, the other branch hands the final
  // value to `bpm`, and the check below sees a single change.
  if (ImGui::TempInputIsActive(ImGui::GetItemID())) {
    state.typed_bpm = value;
  } else {
    state.typed_bpm.reset();
    bpm = value;
  }
  // This compares with the start of the frame, so a drag reports a change in each frame that moves
  // the tempo.
  if (std::fabs(bpm - before) > 0.001f) out.tempo_changed = out.transport_changed = true;
  if (!ImGui::IsItemActive() && state.bpm_edit_from) {
    // This compares with the start of the edit, so dragging from 120 to 128 and back to 120 leaves
    // no undo step.
    if (std::fabs(bpm - *state.bpm_edit_from) > 0.001f) out.tempo_edited_from = state.bpm_edit_from;
    state.bpm_edit_from.reset();
  }
  // 7: TAP.
  ImGui::SameLine();
  centre(frame_height);
  if (widgets::min_size_button("TAP", kTransportMinInteractSize)) {
    if (std::optional<float> tempo = state.tap(state.now())) {
      // The old tempo must be saved before `bpm` is overwritten. A tap that lands on the current
      // tempo records no undo step but still sets the change flags.
      if (std::fabs(*tempo - bpm) > 0.001f) out.tempo_edited_from = bpm;
      bpm = *tempo;
      out.tempo_changed = out.transport_changed = true;
    }
  }
  hover_text("Tap tempo \xE2\x80\x94 click 2+ times");
  group_separator();
  // 8-10: meter.
  centre(widgets::TextStyle::small().size_pixels);
  widgets::styled_text(widgets::TextStyle::small(), "Sig");
  hover_text("Type meter (7/8, 5/4, 4/4+3/4) \xE2\x80\x94 Set@ adds a mid-song marker");
  ImGui::SameLine();
  centre(frame_height);
  // The ID is worked out before the field is drawn, because the mirror has to refresh the text
  // first. It matches only while the label and the ID stack are the same as at the
  // InputTextWithHint call.
  const ImGuiID field_id = ImGui::GetID("##transport_time_sig");
  // Mouse activity counts as editing because pressing the set button takes focus from the field,
  // and the button reports its click only on release. Without this, the mirror would overwrite the
  // typed meter before the commit reads it.
  const bool editing = ImGui::GetActiveID() == field_id || ImGui::IsAnyMouseDown() ||
                       ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  state.mirror_meter(signature, editing);
  std::array<char, 64> buffer{};
  // One byte is kept for the terminator, so at most 63 bytes of the text reach the field.
  const std::size_t length = std::min(state.meter_text.size(), buffer.size() - 1);
  std::copy_n(state.meter_text.data(), length, buffer.data());
  ImGui::SetNextItemWidth(72.0f);
  // With this flag the call returns true on Enter, not on each keystroke, so typing is picked up
  // through IsItemEdited below.
  bool commit = ImGui::InputTextWithHint("##transport_time_sig", "4/4", buffer.data(), buffer.size(),
                                         ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited()) {
    state.meter_text = buffer.data();
    state.meter_error.reset();
  } else if (commit) {
    state.meter_text = buffer.data();
  }
  ImGui::SameLine();
  centre(frame_height);
  // Enter and the button share one commit path, so both parse the text stored just above.
  if (widgets::min_size_button(m.set_label, kTransportMinInteractSize)) commit = true;
  hover_text("Drop a time signature change at the current transport position");
  if (commit) {
    if (std::optional<model::TimeSignature> parsed = state.commit_meter()) {
      // This is the caller's copy of the signature; transport_step_locked places the marker in the
      // document.
      signature = *parsed;
      out.marker_requested = out.transport_changed = true;
    }
  }
  if (state.meter_error) {
    ImGui::SameLine();
    centre(widgets::TextStyle::small().size_pixels);
    widgets::styled_text(widgets::TextStyle::small(), *state.meter_error, IM_COL32(255, 140, 120, 255));
  }
  // 11: loop.
  group_separator();
  centre(frame_height);
  ImGui::Checkbox("Loop", &state.loop_enabled);
  hover_text("Loop region (piano roll loop markers)");
  if (state.loop_enabled) {
    ImGui::SameLine();
    centre(frame_height);
    ImGui::SetNextItemWidth(64.0f);
    // Equal minimum and maximum tell DragFloat to apply no limits, here and for the loop end.
    ImGui::DragFloat("##loop_start", &loop_start, 0.05f, 0.0f, 0.0f, "L %.2f");
    ImGui::SameLine();
    centre(frame_height);
    ImGui::SetNextItemWidth(64.0f);
    ImGui::DragFloat("##loop_end", &loop_end, 0.05f, 0.0f, 0.0f, "R %.2f");
  }
  // 12: metronome.
  group_separator();
  centre(frame_height);
  ImGui::Checkbox("Metro", &state.metronome);
  hover_text("Metronome click (future)");
  // 13: record to clip.
  group_separator();
  centre(frame_height);
  ImGui::Checkbox(m.record_to_clip_label, &record_to_clip);
  hover_text("When MIDI record is armed, disarming creates an audio clip on the playlist");
  // 14: settings.
  group_separator();
  centre(frame_height);
  // Calling an empty std::function throws, so an unset callback is skipped.
  if (settings_button) settings_button();
  // EndChild is required whatever BeginChild returned, and the pop count must match the two style
  // pushes at the top.
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  return out;
}

// [Step] -------------------------------------------------------------------------

TransportStepResult transport_step_locked(TransportBarState& state, audio::TransportCommandProducer* producer,
                                          model::SequencerState& document, double playhead_beat,
                                          TransportBarBindings& bindings) {
  TransportStepResult result;
  std::vector<model::TimeSigMarker>& markers = document.playlist.time_sig_markers;
  const model::BarPosition position = model::bar_position_at(markers, playhead_beat);
  float loop_start = bindings.loop_start != nullptr ? *bindings.loop_start : 0.0f;
  float loop_end = bindings.loop_end != nullptr ? *bindings.loop_end : 0.0f;
  // Edits land in these locals when a binding is null, so the bar can take plain references; the
  // edits are then dropped.
  bool armed_local = false;
  bool to_clip_local = false;
  bool& armed = bindings.midi_armed != nullptr ? *bindings.midi_armed : armed_local;
  bool& to_clip = bindings.record_to_clip != nullptr ? *bindings.record_to_clip : to_clip_local;
  // Read before drawing, because a Stop click clears `playing` during the draw.
  const bool was_playing = state.playing;
  // A copy, so that a committed meter does not alter `position`, which still describes the bar
  // before the commit.
  model::TimeSignature signature = position.signature;

  // The tempo is passed by reference, so edits reach the document directly and need the caller's
  // lock.
  result.output = draw_transport_bar(state, producer, document.bpm, signature, position, playhead_beat, loop_start,
                                     loop_end, armed, to_clip, bindings.has_project_path, bindings.settings_button);
  // Pressing Stop while idle sets stop_pressed but not this flag.
  result.stopped_playing = was_playing && !state.playing;
  // The marker case comes first because its scope already includes tempo and meter. One word
  // therefore covers a frame in which both changed.
  if (result.output.marker_requested) {
    // A playhead at -0.5 puts the marker at beat 0.
    model::upsert_marker(markers, std::fmax(playhead_beat, 0.0), signature);
    result.reload = audio::TransportCommand::reload(audio::ReloadScope::kTempoAndMeter | audio::ReloadScope::kPlaylist);
  } else if (result.output.tempo_changed || result.output.transport_changed) {
    result.reload = audio::TransportCommand::reload(audio::ReloadScope::kTempoAndMeter);
  }
  if (bindings.loop_start != nullptr) *bindings.loop_start = loop_start;
  if (bindings.loop_end != nullptr) *bindings.loop_end = loop_end;
  return result;
}

void finish_transport_step(audio::TransportCommandProducer* producer, const TransportStepResult& result) {
  // The Stop word itself already went out during the draw, so these two follow it in the queue.
  if (result.reload) push_transport(producer, *result.reload);
  if (result.output.stop_pressed) push_transport(producer, audio::TransportCommand::seek_beat(0.0f));
}

void show_transport_strip(const std::function<void()>& draw_bar) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The viewport's own position is used, so the strip stays with the main window wherever that
  // sits on the desktop.
  show_strip("transport_strip", viewport->Pos, ImVec2(viewport->Size.x, 38.0f), false, draw_bar);
}

// [Toolbar strip] ----------------------------------------------------------------

void draw_panel_toggles_bar(const std::function<void()>& toolbar_row) {
  // The first flag enables horizontal scrolling and the second hides the bar, so a row wider than
  // the window can still be reached without losing height.
  ImGui::BeginChild("##panel_toggles_scroll", ImVec2(0.0f, 28.0f), false, ImGuiWindowFlags_HorizontalScrollbar |
                                                                             ImGuiWindowFlags_NoScrollbar);
  if (toolbar_row) toolbar_row();
  ImGui::EndChild();
}

void show_panel_toggles_on_top(const std::function<void()>& toolbar_row) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The 38 px offset is the height of the strip in show_transport_strip; change the two together
  // or the strips will overlap or leave a gap. The lambda holds toolbar_row by reference, so it is
  // valid only during this call.
  show_strip("panel_toggles_foreground", ImVec2(viewport->Pos.x, viewport->Pos.y + 38.0f),
             ImVec2(viewport->Size.x, 30.0f), true, [&] { draw_panel_toggles_bar(toolbar_row); });
}

}  // namespace quorindel::ui::shell
