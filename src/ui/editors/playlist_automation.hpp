#pragma once
// Below the arrangement: the selected audio clip's fader, fades and volume
// envelope, and the playlist automation lanes (master volume, instrument
// volume, a plug-in parameter) over the whole arrangement.
//
// Lanes are max(end of the arrangement, 16) beats wide: an arrangement ending
// at beat 10 gives 16, one ending at 40 gives 40. The section edits the
// document in place (the host holds its lock) and reports two flags; the host
// turns either into a playlist reload.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/instrument.hpp"
#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"
#include "ui/editors/automation_lane.hpp"

namespace quorindel::ui::editors {

struct PlaylistAutomationInputs {
  std::optional<std::size_t> selected_audio_clip;
  AutomationLaneUi& clip_envelope_lane_ui;
  AutomationLaneUi& playlist_lane_ui;  // one drag state for every lane
  std::span<const model::Pattern> patterns;
  std::span<const model::PatternClip> clips;
  std::vector<model::AudioPlaylistClip>& audio_clips;
  model::PlaylistAutomation& automation;
  std::span<const model::Instrument> instruments;
  std::optional<std::uint64_t> selected_instrument_id;
  std::span<const model::Sample> samples;
  float tempo_bpm = 120.0f;
};

struct PlaylistAutomationChanges {
  bool clip_changed = false;   // the selected clip's fader, fades or envelope
  bool lanes_changed = false;  // lanes added, removed or edited
};

// The visible length of the playlist lanes: max(playlist_end_beat, 16).
float playlist_automation_length(const PlaylistAutomationInputs& inputs);

PlaylistAutomationChanges draw_playlist_automation(const PlaylistAutomationInputs& inputs);

}  // namespace quorindel::ui::editors
