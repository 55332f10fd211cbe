#pragma once
// Placing a finished instrument bounce or freeze on the playlist, on the
// locked document, without drawing or file access.
//
//   BounceImport done = place_bounce(doc, kind, sample_id, placement);
//   // done.message  "Frozen Lead → playlist lane 3"
//   // done.instrument  a copy for the engine's channel push (frozen: muted)
//
// The instrument is found by its id, not by the index it had when the render
// started: an instrument moved meanwhile is still the one marked, and one
// deleted meanwhile marks nothing (the clip is still placed, named after the
// old index, "Instrument 2 (bounce)").
//
// A freeze of an instrument frozen before replaces its old clip: the old clip
// is removed (later clips move down one place and every instrument's
// frozen_audio_clip follows), and the new clip is appended at the end.

#include <optional>
#include <string>

#include "model/sequencer_state.hpp"
#include "render/bounce_job.hpp"
#include "render/export.hpp"

namespace quorindel::ui::shell {

struct BounceImport {
  std::optional<model::Instrument> instrument;  // copy after the change; none when not found
  std::optional<std::string> message;           // status text; none when not found
};

BounceImport place_bounce(model::SequencerState& doc, const render::BounceJobKind::InstrumentBounce& kind,
                          model::SampleId sample_id, const render::BouncePlacement& placement);

}  // namespace quorindel::ui::shell
