/*
 * Appends one audio clip for a finished render and, for a freeze, links the instrument to it by
 * clip index. The order matters: the old frozen clip is removed before the append and the new
 * index is read after it, so that removal cannot shift the stored number. Only a found instrument
 * fills the result.
 */
#include "ui/shell/bounce_import.hpp"

#include <fmt/core.h>

#include <utility>

#include "model/clip_removal.hpp"

namespace quorindel::ui::shell {

BounceImport place_bounce(model::SequencerState& doc, const render::BounceJobKind::InstrumentBounce& kind,
                          model::SampleId sample_id, const render::BouncePlacement& placement) {
  const std::optional<std::size_t> index = model::instrument_index_by_id(doc.instruments, kind.instrument_id);
  const std::string display =
      index ? doc.instruments[*index].name : fmt::format("Instrument {}", kind.instrument_index);
  if (kind.freeze && index) {
    const std::optional<std::size_t> old_clip = doc.instruments[*index].frozen_audio_clip;
    // The stored index is checked against the list first, so a stale one removes nothing.
    if (old_clip && *old_clip < doc.playlist.audio_clips.size()) model::remove_audio_clip(doc, *old_clip);
  }
  model::AudioPlaylistClip clip;
  clip.name = fmt::format("{} ({})", display, kind.freeze ? "frozen" : "bounce");
  clip.sample_id = sample_id;
  clip.track_index = static_cast<std::size_t>(placement.lane);
  clip.start_beat = placement.start_beat;
  clip.length_beats = placement.length_beats;
  clip.trim_offset_beats = placement.trim_offset_beats;
  doc.playlist.audio_clips.push_back(std::move(clip));

  BounceImport out;
  if (!index) return out;
  model::Instrument& inst = doc.instruments[*index];
  if (kind.freeze) {
    inst.is_frozen = true;
    inst.frozen_audio_clip = doc.playlist.audio_clips.size() - 1;
  }
  // Copied after the freeze marks are set, so the copy carries them.
  out.instrument = inst;
  out.message = fmt::format("{} {} → playlist lane {}", kind.freeze ? "Frozen" : "Bounced", display,
                            placement.lane + 1);
  return out;
}

}  // namespace quorindel::ui::shell
