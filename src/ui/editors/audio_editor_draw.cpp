/*
 * Draws the audio editor with Dear ImGui and turns clicks and drags into view changes, clip edits
 * and requests for the shell. The rows share the editor's clip, selection, markers, zoom and
 * scroll, and they read the clip's current render for drawing, slicing and export. Edits go
 * through apply_edit, while results meant for the document or the library's listeners travel back
 * in AudioEditorOutput. The pitch curve comes from a worker: a control sets pitch_stale, the next
 * refresh sends the request, and the old curve stays on screen until a new one arrives.
 */
#include "ui/editors/audio_editor.hpp"

// One frame of the audio editor, top to bottom: instrument default, header,
// "Record from:" row, toolbar, pitch-curve refresh, waveform and status line,
// pitch correction, edit row, slicing row, export rows.
//
// [SECTION] helpers
// [SECTION] the frame
// [SECTION] header, source and toolbar
// [SECTION] waveform
// [SECTION] pitch correction
// [SECTION] edits and slicing
// [SECTION] export

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/transients.hpp"
#include "project/clip_export_files.hpp"
#include "ui/editors/audio_editor_pitch_controls.hpp"
#include "ui/editors/audio_editor_view.hpp"
#include "ui/widgets/frame_input.hpp"
#include "ui/widgets/item_response.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::editors {

// [SECTION] helpers -------------------------------------------------------------------

namespace {

constexpr ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// Tests the item submitted last, so call it directly after the widget it describes, before any
// SameLine or further widget.
void hover_text(const char* text) {
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void label(const std::string& text) { ImGui::TextUnformatted(text.c_str()); }

// SeparatorEx comes from imgui_internal.h; the SameLine on either side keeps the toolbar on one
// row.
void vertical_separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

void spaced_separator() {
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  ImGui::Separator();
}

// A library sample sharing `data` (never changed once made).
model::Sample shared_sample(std::string name, widgets::SampleData data, std::uint32_t rate) {
  // Takes over the handle instead of copying the audio, so the library and the clip refer to the
  // same samples. One channel, because the editor's clips are mono.
  model::Sample s;
  s.name = std::move(name);
  s.data = std::move(data);
  s.sample_rate = rate;
  s.channels = 1;
  return s;
}

}  // namespace

// [SECTION] the frame ----------------------------------------------------------------

AudioEditorOutput AudioEditorUi::draw(const AudioEditorInputs& inputs) {
  AudioEditorOutput out;
  // Settled before any row is drawn, because both the record row and "→ Instrument" fall back on
  // it.
  record_instrument = default_record_instrument(record_instrument, inputs.instruments, inputs.selected_instrument);
  // Refers into `inputs`, so it is good for this call only; the selected instrument's tuning wins
  // over the global one.
  const model::Tuning& target = inputs.instrument_tuning ? *inputs.instrument_tuning : inputs.global_tuning;
  ImGui::PushID("audio_editor");
  draw_header(out);
  draw_record_row(inputs);
  draw_toolbar(inputs, out);
  // Runs ahead of the waveform so that a curve which has just arrived is drawn in this frame.
  // Edits made in the rows further down set the flag after this point, so their request goes out
  // next frame.
  refresh_pitch_curve(target);
  draw_waveform();
  spaced_separator();
  draw_pitch_section(inputs, target, out);
  ImGui::Separator();
  ImGui::TextUnformatted("Edit");
  draw_edit_row(out);
  ImGui::Separator();
  ImGui::TextUnformatted("Slicing");
  draw_slicing_row(inputs, out);
  ImGui::Separator();
  ImGui::TextUnformatted("Export");
  draw_export_rows(inputs, out);
  ImGui::PopID();
  return out;
}

void AudioEditorUi::refresh_pitch_curve(const model::Tuning& target) {
  // With an empty clip the flag stays set, so the analysis is requested as soon as there is audio.
  if (pitch_stale && !clip.original().empty()) {
    model::EffectKind::Autotune hq = pitch_params;
    // High quality is forced on a copy; the user's own parameters are left as they are.
    hq.offline_hq = true;
    pitch_worker.request(clip.rendered_data(), clip.sample_rate(), dsp::pitch_correction_params(hq), target);
    pitch_stale = false;
  }
  // Polled each frame, whether or not a request was just made, since the worker finishes at a time
  // of its own.
  if (std::optional<std::vector<dsp::PitchFrame>> curve = pitch_worker.take_result()) {
    pitch_curve = std::move(*curve);
  }
}

// [SECTION] header, source and toolbar ---------------------------------------------------

void AudioEditorUi::draw_header(AudioEditorOutput&) {
  widgets::styled_text(widgets::TextStyle::heading(), "Audio Editor");
  ImGui::Separator();
  ImGui::Checkbox("Non-destructive", &non_destructive);
  hover_text("Edits stack on the original recording; Undo reverts the stack");
  ImGui::SameLine();
  label(fmt::format("{:.2f}s", clip.duration_secs()));
  if (selection) {
    // A rate of 0 would divide by zero, so it counts as 1. At 48000 Hz a selection of 24000 to
    // 60000 reads "0.500s–1.250s".
    const double rate = clip.sample_rate() == 0 ? 1.0 : static_cast<double>(clip.sample_rate());
    ImGui::SameLine();
    label(fmt::format("Sel: {:.3f}s–{:.3f}s", static_cast<double>(selection->first) / rate,
                      static_cast<double>(selection->second) / rate));
  }
}

void AudioEditorUi::draw_record_row(const AudioEditorInputs& inputs) {
  ImGui::TextUnformatted("Record from:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180.0f);
  if (ImGui::BeginCombo("##record_source", record_source_label(record_source))) {
    for (RecordSource source : kRecordSourceOrder) {
      if (ImGui::Selectable(record_source_label(source), source == record_source)) record_source = source;
    }
    ImGui::EndCombo();
  }
  // The second combo belongs to the instrument source alone.
  if (record_source != RecordSource::InstrumentPostFx) return;
  // The dash remains when nothing is chosen or the chosen id is no longer in the list.
  std::string current = "—";
  for (const InstrumentEntry& entry : inputs.instruments) {
    if (record_instrument && entry.id == *record_instrument) current = entry.name;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(180.0f);
  if (ImGui::BeginCombo("##record_instrument", current.c_str())) {
    for (const InstrumentEntry& entry : inputs.instruments) {
      // ImGui derives an item's identity from its label, so two instruments with the same name
      // would clash without an id of their own. The mask keeps the value within a non-negative
      // int.
      ImGui::PushID(static_cast<int>(entry.id & 0x7fffffff));
      const bool chosen = record_instrument && *record_instrument == entry.id;
      if (ImGui::Selectable(entry.name.c_str(), chosen)) record_instrument = entry.id;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void AudioEditorUi::draw_toolbar(const AudioEditorInputs& inputs, AudioEditorOutput& out) {
  // Read once, so that the colour and the label agree for this frame; a click changes them from
  // the next frame on.
  const bool was_recording = recording;
  ImGui::PushStyleColor(ImGuiCol_Text, was_recording ? rgba(255, 80, 80) : rgba(255, 255, 255));
  const bool toggle = ImGui::Button(was_recording ? "■ Stop" : "● Record");
  ImGui::PopStyleColor();
  if (toggle) toggle_recording(inputs, out);
  ImGui::SameLine();
  // The button comes first in the condition, here and in the rows below: were the other test
  // first, a false result would skip the call and the button would vanish from the row.
  if (ImGui::Button("▶ Play") && inputs.library != nullptr) preview_clip(*inputs.library, inputs.producer, std::nullopt);
  hover_text("Preview full clip");
  ImGui::SameLine();
  if (ImGui::Button("▶ Sel") && inputs.library != nullptr) {
    preview_clip(*inputs.library, inputs.producer, effective_selection(selection));
  }
  hover_text("Preview selection");
  ImGui::SameLine();
  ImGui::Checkbox("Loop sel", &loop_selection);
  ImGui::SameLine();
  // The message appears only when undo() reports that it did something.
  if (ImGui::Button("Undo") && clip.undo()) out.message = "Undo";
  ImGui::SameLine();
  if (ImGui::Button("Redo") && clip.redo()) out.message = "Redo";
  vertical_separator();
  // Both buttons use the factor 1.4, so one press of each cancels out (1.0, 1.4, 1.0) unless a
  // limit cuts in between.
  if (ImGui::SmallButton("Zoom +")) zoom = std::min(zoom * 1.4f, kMaxEditorZoom);
  ImGui::SameLine();
  if (ImGui::SmallButton("Zoom −")) zoom = std::max(zoom / 1.4f, kMinEditorZoom);
  ImGui::SameLine();
  if (ImGui::SmallButton("Fit")) {
    zoom = 1.0f;
    scroll = 0.0;
  }
}

// [SECTION] waveform ---------------------------------------------------------------------

void AudioEditorUi::draw_waveform() {
  const float width = std::max(ImGui::GetContentRegionAvail().x, kWaveformMinWidth);
  const widgets::ItemResponse response = widgets::interact_area("##waveform", ImVec2(width, kWaveformHeight));
  // The rectangle is that of the last item, so it has to be read before another widget is
  // submitted.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, rgba(18, 20, 26), 4.0f);
  draw->AddRect(min, max, rgba(70, 70, 70), 4.0f, 0, 1.0f);

  const widgets::SampleData render = clip.rendered_data();
  const std::uint64_t n = render->size();
  // Leaves before the sample-to-pixel mapping, the gestures and the status line, so the code below
  // can rely on at least one sample.
  if (n == 0) {
    const char* text = recording ? "Recording…" : "No audio — press Record";
    const widgets::TextStyle style{widgets::TextStyle::Face::Regular, 13.0f};
    const ImVec2 size = style.measure(text);
    const ImVec2 at((min.x + max.x - size.x) * 0.5f, (min.y + max.y - size.y) * 0.5f);
    draw->AddText(style.font(), 13.0f, at, rgba(160, 160, 160), text);
    return;
  }
  // Compares the handles, not the samples: the pyramid is rebuilt when the clip gives out another
  // render and is otherwise reused from frame to frame.
  if (pyramid_data_ != render) {
    pyramid_ = widgets::WaveformPyramid(*render);
    pyramid_data_ = render;
  }

  const float height = max.y - min.y;
  const float middle = (min.y + max.y) * 0.5f;
  const double spp = samples_per_pixel(zoom);
  const double max_s = max_scroll(n, spp, width);
  // An edit may have shortened the clip since the last frame, which would leave the old scroll
  // position past its end.
  scroll = std::clamp(scroll, 0.0, max_s);
  const ImRect rect(min, max);
  const bool hovered = response.hovered;
  // A new zoom takes effect next frame: `spp` and `max_s` are already fixed, so the columns,
  // overlays and gestures of this frame all use one scale.
  if (std::optional<float> d = widgets::wheel_delta_with_modifiers(rect, hovered, true)) {
    zoom = zoom_by_wheel(zoom, *d);
  }
  if (std::optional<float> d = widgets::wheel_delta_with_modifiers(rect, hovered, false)) {
    scroll = scroll_by_wheel(scroll, *d, spp, max_s);
  }
  // Taken after the wheel has moved the scroll position. The columns, curve, markers, selection
  // and gestures below measure from this same whole sample, which keeps them aligned.
  const std::uint64_t first = core::sat_cast<std::uint64_t>(scroll);

  // Columns, from the pyramid: exact min and max of each column's samples.
  columns_.resize(static_cast<std::size_t>(std::max(core::sat_cast<int>(width), 0)));
  // One entry per pixel of width. The vector is a member so that its storage can be reused in the
  // next frame.
  waveform_columns(pyramid_, first, spp, columns_);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const float x = min.x + static_cast<float>(i);
    // Screen y grows downwards, hence the subtraction. With a height of 100, a peak of 1.0 ends 42
    // pixels above the middle and one of -1.0 ends 42 below it, leaving a margin at both edges.
    draw->AddLine(ImVec2(x, middle - columns_[i].max * 0.42f * height),
                  ImVec2(x, middle - columns_[i].min * 0.42f * height), rgba(90, 180, 255), 1.0f);
  }
  draw->AddLine(ImVec2(min.x, middle), ImVec2(max.x, middle), rgba(50, 50, 50), 0.5f);

  if (show_pitch_overlay && !pitch_curve.empty()) {
    // The two lines keep separate last points, because a frame may carry one value without the
    // other. A frame without a value adds no point, so the line runs straight to the next one that
    // has it.
    std::optional<ImVec2> last_detected;
    std::optional<ImVec2> last_target;
    for (const dsp::PitchFrame& frame : pitch_curve) {
      if (frame.centre_sample < first) continue;
      const float x = x_of_sample(frame.centre_sample, min.x, first, spp);
      // Stopping here relies on the curve being in ascending sample order; the marker loop below
      // makes no such assumption and uses continue.
      if (x > max.x) break;
      if (frame.detected_hz) {
        const ImVec2 p(x, pitch_y(*frame.detected_hz, max.y, height));
        if (last_detected) draw->AddLine(*last_detected, p, rgba(255, 120, 80), 1.5f);
        last_detected = p;
      }
      if (frame.target_hz) {
        const ImVec2 p(x, pitch_y(*frame.target_hz, max.y, height));
        if (last_target) draw->AddLine(*last_target, p, rgba(80, 255, 160), 2.0f);
        last_target = p;
      }
    }
  }
  for (std::uint64_t m : markers) {
    if (m < first) continue;
    const float x = x_of_sample(m, min.x, first, spp);
    if (x > max.x) continue;
    draw->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), rgba(255, 200, 80), 1.0f);
  }
  if (selection) {
    // Both ends are raised to the first visible sample and then held inside the panel. A selection
    // wholly to the left gives x0 == x1, one wholly to the right gives x0 > x1, and neither is
    // drawn.
    const float x0 = std::max(x_of_sample(std::max(selection->first, first), min.x, first, spp), min.x);
    const float x1 = std::min(x_of_sample(std::max(selection->second, first), min.x, first, spp), max.x);
    if (x1 > x0) draw->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), rgba(100, 160, 255, 40));
  }

  // Selection gestures: the drag's anchor is where the button went down.
  if (response.interaction_position && (response.drag_started || response.dragged)) {
    const std::uint64_t s = sample_at(response.interaction_position->x, min.x, first, spp, n);
    // The press position is used because the pointer has already moved by the time a drag is
    // recognised. The anchor is kept in samples, not pixels, so scrolling during the drag leaves
    // that end of the selection where it was.
    if (response.drag_started) {
      drag_anchor = sample_at(response.press_position.x, min.x, first, spp, n);
    }
    // The highlight was drawn above, so the new range becomes visible in the next frame.
    if (drag_anchor) selection = drag_selection(*drag_anchor, s, n);
  }

  if (show_pitch_overlay && !pitch_curve.empty()) {
    ImGui::TextColored(ImColor(rgba(255, 120, 80)), "— detected");
    ImGui::SameLine();
    ImGui::TextColored(ImColor(rgba(80, 255, 160)), "— corrected");
  }
  label(fmt::format("{} samples @ {} Hz · zoom {:.1f}x", n, clip.sample_rate(), zoom));
}

// [SECTION] pitch correction ---------------------------------------------------------------

void AudioEditorUi::draw_pitch_section(const AudioEditorInputs& inputs, const model::Tuning& target,
                                       AudioEditorOutput& out) {
  const std::string title = fmt::format("{} (clip processing)", kPitchCorrectionName);
  // While the section is closed its controls are not submitted, but the curve is still refreshed
  // and drawn.
  if (!ImGui::CollapsingHeader(title.c_str())) return;
  label(fmt::format("Target scale: {} (from selected instrument)", target.display_text()));
  // The controls work on a copy with high quality switched on, and pitch_params is replaced only
  // when they report a change.
  model::EffectKind::Autotune hq = pitch_params;
  hq.offline_hq = true;
  model::EffectKind kind{hq};
  if (draw_pitch_correction_controls(kind, inputs.tempo_bpm)) {
    // The controls receive the general effect type, so the result is taken back only if it still
    // holds these parameters.
    if (const auto* edited = std::get_if<model::EffectKind::Autotune>(&kind)) {
      pitch_params = *edited;
      pitch_stale = true;
    }
  }
  ImGui::Checkbox("Pitch overlay", &show_pitch_overlay);
  ImGui::SameLine();
  const std::string apply = fmt::format("Apply {} (HQ)", kPitchCorrectionName);
  // The click is stored so that hover_text can follow the button directly; the export buttons do
  // the same.
  const bool apply_clicked = ImGui::Button(apply.c_str());
  hover_text("Non-destructive when enabled above");
  if (apply_clicked && !clip.original().empty()) {
    model::EffectKind::Autotune params = pitch_params;
    params.offline_hq = true;
    apply_edit(dsp::ClipEdit::PitchCorrection{target, dsp::pitch_correction_params(params)});
    out.message = fmt::format("{} applied (HQ offline)", kPitchCorrectionName);
  }
  ImGui::SameLine();
  // Only raises the flag: the next frame's refresh sends the request, and the clip itself is not
  // edited.
  if (ImGui::Button("Preview overlay")) pitch_stale = true;
}

// [SECTION] edits and slicing ----------------------------------------------------------------

void AudioEditorUi::draw_edit_row(AudioEditorOutput& out) {
  const std::optional<SampleRange> sel = effective_selection(selection);
  // Trim and Silence need a start and an end, so without a usable selection the click does
  // nothing; the fades can do without one.
  if (ImGui::Button("Trim sel") && sel) {
    apply_edit(dsp::ClipEdit::Trim{sel->first, sel->second});
    out.message = "Trimmed to selection";
  }
  ImGui::SameLine();
  if (ImGui::Button("Fade In")) apply_edit(dsp::ClipEdit::FadeIn{fade_length(sel, clip.len_samples())});
  ImGui::SameLine();
  if (ImGui::Button("Fade Out")) apply_edit(dsp::ClipEdit::FadeOut{fade_length(sel, clip.len_samples())});
  ImGui::SameLine();
  if (ImGui::Button("Normalize")) {
    apply_edit(dsp::ClipEdit::Normalize{0.98f});
    out.message = "Normalized";
  }
  ImGui::SameLine();
  if (ImGui::Button("Reverse")) apply_edit(dsp::ClipEdit::Reverse{});
  ImGui::SameLine();
  if (ImGui::Button("Silence sel") && sel) apply_edit(dsp::ClipEdit::Silence{sel->first, sel->second});
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(6.0f, 0.0f));
  vertical_separator();
  if (ImGui::Button("Pitch +1")) apply_edit(dsp::ClipEdit::PitchShift{1.0f});
  ImGui::SameLine();
  if (ImGui::Button("Pitch −1")) apply_edit(dsp::ClipEdit::PitchShift{-1.0f});
  ImGui::SameLine();
  if (ImGui::Button("Stretch ×2")) apply_edit(dsp::ClipEdit::Stretch{2.0f});
  ImGui::SameLine();
  if (ImGui::Button("Stretch ÷2")) apply_edit(dsp::ClipEdit::Stretch{0.5f});
}

void AudioEditorUi::draw_slicing_row(const AudioEditorInputs& inputs, AudioEditorOutput& out) {
  if (ImGui::Button("Detect transients") && !clip.original().empty()) {
    // Replaces the whole list, markers added by hand included. The rendered audio is searched, so
    // the positions fit the clip as edited, which is also what gets sliced.
    markers = dsp::detect_transients(clip.rendered(), 512, 0.35f);
    out.message = fmt::format("{} slice markers", markers.size());
  }
  ImGui::SameLine();
  // Tests the raw selection, unlike the edit row, because a marker needs only the start.
  if (ImGui::Button("Add marker @ sel") && selection) {
    markers.push_back(selection->first);
    // std::unique drops only neighbouring duplicates, so the sort must come first. Adding 24000 to
    // {0, 48000} gives {0, 24000, 48000}; adding it again changes nothing.
    std::sort(markers.begin(), markers.end());
    markers.erase(std::unique(markers.begin(), markers.end()), markers.end());
  }
  ImGui::SameLine();
  // A single marker, such as the 0 a new editor starts with, is not enough to export slices.
  if (ImGui::Button("Export slices → library") && markers.size() > 1 && inputs.library != nullptr) {
    // Every piece is made before the library's lock, which covers the appends only.
    std::vector<std::vector<float>> pieces = dsp::slice_at_markers(clip.rendered(), markers);
    std::vector<model::Sample> samples;
    samples.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      samples.push_back(model::Sample::from_mono(fmt::format("slice_{}", i), std::move(pieces[i]), clip.sample_rate()));
    }
    {
      // The guard holds the library until the closing brace, so the block is kept to the appends.
      auto library = inputs.library->write();
      for (model::Sample& sample : samples) library->add(std::move(sample));
    }
    // The samples were moved from, but the vector keeps its elements, so its size is still the
    // number exported.
    out.message = fmt::format("Exported {} slices to library", samples.size());
    out.library_changed = true;
  }
}

// [SECTION] export -----------------------------------------------------------------------

void AudioEditorUi::draw_export_rows(const AudioEditorInputs& inputs, AudioEditorOutput& out) {
  // Asks whether the clip holds a recording at all; what the buttons below hand over is the
  // render, with the edits in it.
  const bool has_audio = !clip.original().empty();
  if (ImGui::Button("Save WAV…") && has_audio && inputs.dialogs != nullptr) {
    const platform::FileFilter filters[] = {{"WAV", {"wav"}}};
    // No path comes back when the dialog is cancelled; nothing is written then and no message is
    // set.
    if (std::optional<std::filesystem::path> path = inputs.dialogs->save_file(filters, "recording.wav")) {
      core::Result<void> written = project::export_wav_mono(clip.rendered(), clip.sample_rate(), *path);
      out.message = written ? fmt::format("Saved {}", path->string()) : fmt::format("Export failed: {}", written.error());
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Save to assets/") && has_audio) {
    core::Result<std::filesystem::path> written = project::export_wav_to_assets(
        clip.rendered(), clip.sample_rate(), fmt::format("recording_{}", chrono_lite_timestamp()));
    // The browser is told to rescan only after a file was really written; a failure gives a
    // message alone.
    if (written) {
      out.message = fmt::format("Saved {}", written->string());
      out.assets_changed = true;
    } else {
      out.message = fmt::format("Save failed: {}", written.error());
    }
  }
  ImGui::SameLine();
  const bool to_library = ImGui::Button("→ Sample library");
  hover_text("Import clip to sample library");
  if (to_library && has_audio && inputs.library != nullptr) {
    // The render is shared with the library, not copied, which is sound because sample data is not
    // changed once made.
    model::Sample sample =
        shared_sample(fmt::format("edit_{}", chrono_lite_timestamp()), clip.rendered_data(), clip.sample_rate());
    const model::SampleId id = inputs.library->add(std::move(sample));
    out.message = fmt::format("Added sample #{}", id);
    out.library_changed = true;
  }
  ImGui::SameLine();
  const bool to_instrument = ImGui::Button("→ Instrument");
  hover_text("Import and assign to selected instrument");
  if (to_instrument && has_audio && inputs.library != nullptr) {
    // The shell's selection comes first, and the instrument chosen for recording stands in when
    // nothing is selected.
    const std::optional<std::uint64_t> target =
        inputs.selected_instrument ? inputs.selected_instrument : record_instrument;
    // Checked before the library is touched, so a missing instrument does not leave an unassigned
    // sample behind.
    if (!target) {
      out.message = "Select an instrument first";
    } else {
      model::Sample sample = shared_sample(fmt::format("inst_rec_{}", chrono_lite_timestamp()),
                                           clip.rendered_data(), clip.sample_rate());
      const model::SampleId id = inputs.library->add(std::move(sample));
      out.assign_sample = std::make_pair(*target, id);
      out.message = fmt::format("Assigned sample #{} to instrument", id);
      out.library_changed = true;
    }
  }
  ImGui::SameLine();
  const bool to_playlist = ImGui::Button("→ Playlist clip");
  hover_text("Place audio region at playlist start");
  if (to_playlist && has_audio && inputs.library != nullptr) {
    // Taken once, so the length measured here and the sample added belong to the same render.
    const widgets::SampleData render = clip.rendered_data();
    const std::uint64_t frames = render->size();
    const model::SampleId id = inputs.library->add(
        shared_sample(fmt::format("clip_{}", chrono_lite_timestamp()), render, clip.sample_rate()));
    model::AudioPlaylistClip placed;
    placed.name = fmt::format("Audio {}", id);
    // The sample has to be in the library first, because the clip refers to it by the id that add
    // returns.
    placed.sample_id = id;
    placed.track_index = 0;
    placed.start_beat = inputs.playlist_start_beat;
    // The length follows from the clip's own rate and the tempo: 96000 frames at 48000 Hz last 2
    // s, which is 4 beats at 120 BPM.
    placed.length_beats = clip_length_beats(frames, clip.sample_rate(), inputs.tempo_bpm);
    out.place_audio_clip = std::move(placed);
    out.library_changed = true;
    out.message = "Added audio clip to playlist";
  }
  ImGui::SameLine();
  // The last control of the frame, so no row reads the emptied clip before the next draw.
  if (ImGui::Button("Clear")) clear_clip();
}

}  // namespace quorindel::ui::editors
