/*
 * Draws the automation section with ImGui and edits the caller's clips and lanes directly,
 * returning flags for what changed. draw_playlist_automation runs the clip editor first when a
 * valid audio clip is selected, then the buttons that add lanes, then one row per lane. The lane
 * width is computed after those edits. Nothing is kept here between frames; the lane drawing state
 * lives in the two AutomationLaneUi objects passed in.
 */
#include "ui/editors/playlist_automation.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "render/arrangement_end.hpp"
#include "ui/widgets/sliders.hpp"

namespace quorindel::ui::editors {

namespace {

// Tests the item submitted last, so it must be called before another widget is drawn.
void tooltip(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

bool draw_clip_editor(const PlaylistAutomationInputs& in, model::AudioPlaylistClip& clip) {
  bool changed = false;
  if (!ImGui::CollapsingHeader("Audio clip envelope")) return false;
  ImGui::TextUnformatted("Fader:");
  ImGui::SameLine();
  if (widgets::bounded_slider("##clip_fader", clip.volume, 0.0f, 1.5f)) changed = true;
  // A clip without a stored length plays as long as its source allows.
  const float length = clip.length_beats > 0.0f
                           ? clip.length_beats
                           : static_cast<float>(model::audible_length_beats(clip, in.samples, in.tempo_bpm));
  ImGui::TextUnformatted("Fade in:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  if (widgets::bounded_drag("##fade_in", clip.fade_in_beats, 0.05f, 0.0f, std::fmax(length, 0.0f))) changed = true;
  ImGui::SameLine();
  ImGui::TextUnformatted("Fade out:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  if (widgets::bounded_drag("##fade_out", clip.fade_out_beats, 0.05f, 0.0f, std::fmax(length, 0.0f))) changed = true;
  ImGui::SameLine();
  if (ImGui::SmallButton("Normalize fades")) {
    clip.normalize_trim(in.samples, in.tempo_bpm);
    changed = true;
  }
  // The floor of 0.25 beats keeps the lane's width above zero for a clip whose length comes out as
  // 0.
  if (in.clip_envelope_lane_ui.draw_sized("Volume envelope", clip.volume_envelope, std::fmax(length, 0.25f),
                                          kAutomationStripHeight)) {
    changed = true;
  }
  return changed;
}

const model::Instrument* selected_instrument(const PlaylistAutomationInputs& in) {
  if (!in.selected_instrument_id) return nullptr;
  return model::instrument_by_id(in.instruments, *in.selected_instrument_id);
}

}  // namespace

float playlist_automation_length(const PlaylistAutomationInputs& in) {
  const double end = render::playlist_end_beat(in.clips, in.patterns, in.audio_clips, in.samples, in.tempo_bpm);
  return static_cast<float>(std::fmax(end, 16.0));
}

PlaylistAutomationChanges draw_playlist_automation(const PlaylistAutomationInputs& in) {
  PlaylistAutomationChanges changes;
  // The selection is a plain index that can outlast its clip, so it is checked against the current
  // size.
  if (in.selected_audio_clip && *in.selected_audio_clip < in.audio_clips.size()) {
    changes.clip_changed = draw_clip_editor(in, in.audio_clips[*in.selected_audio_clip]);
  }

  auto& lanes = in.automation.lanes;
  ImGui::TextUnformatted(fmt::format("Playlist automation ({})", lanes.size()).c_str());
  if (lanes.empty()) {
    ImGui::SameLine();
    ImGui::TextDisabled("No lanes — drag panel edge to resize · + Inst / + Master / + Plugin");
  }

  const model::Instrument* instrument = selected_instrument(in);
  // The button is tested first so it is drawn even with no instrument selected; a click then does
  // nothing.
  if (ImGui::SmallButton("+ Inst") && instrument != nullptr) {
    lanes.push_back(model::AutomationLaneBinding{instrument->name + " Vol",
                                                 model::AutomationTarget::InstrumentVolume{instrument->id}, {}});
    changes.lanes_changed = true;
  }
  tooltip("Instrument volume lane");
  ImGui::SameLine();
  if (ImGui::SmallButton("+ Master")) {
    lanes.push_back(model::AutomationLaneBinding{"Master", model::AutomationTarget::MasterVolume{}, {}});
    changes.lanes_changed = true;
  }
  tooltip("Master bus volume automation lane");
  ImGui::SameLine();
  if (ImGui::SmallButton("+ Plugin") && instrument != nullptr) {
    for (std::size_t slot = 0; slot < instrument->plugin_inserts.size(); ++slot) {
      const model::HostedPlugin& insert = instrument->plugin_inserts[slot];
      // slot counts skipped inserts too: with insert 0 disabled and insert 1 usable, the lane is
      // bound to slot 1.
      if (!insert.enabled || insert.params.empty()) continue;
      lanes.push_back(model::AutomationLaneBinding{
          instrument->name + " P0", model::AutomationTarget::PluginParam{instrument->id, slot, insert.params.front().id},
          {}});
      changes.lanes_changed = true;
      // One click adds at most one lane, for the first usable insert.
      break;
    }
  }
  tooltip("First plugin param on selected instrument");

  const float length = playlist_automation_length(in);
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    // Rows repeat the same button and lane labels, so the index keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TextUnformatted(lanes[i].name.c_str());
    ImGui::SameLine();
    // Only noted here and erased after the loop: the rest of this row still uses lanes[i], and
    // erasing now would shift the rows that follow.
    if (ImGui::SmallButton("✕")) remove = i;
    tooltip("Remove lane");
    if (in.playlist_lane_ui.draw_sized("", lanes[i].lane, length, kAutomationStripHeight)) changes.lanes_changed = true;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PopID();
  }
  if (remove) {
    lanes.erase(lanes.begin() + static_cast<std::ptrdiff_t>(*remove));
    changes.lanes_changed = true;
  }
  return changes;
}

}  // namespace quorindel::ui::editors
