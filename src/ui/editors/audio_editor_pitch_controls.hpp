#pragma once
// The pitch-correction controls of the audio editor's "Pitch Correction
// (clip processing)" section: the built-in effect editor of an Autotune kind.
// True when the user changed a value this frame.

#include "model/effect_model.hpp"

namespace quorindel::ui::editors {

// The name the section, its apply button and its message use (the effect
// editor's display name of the Autotune kind).
inline constexpr const char* kPitchCorrectionName = "Pitch Correction";

bool draw_pitch_correction_controls(model::EffectKind& kind, float tempo_bpm);

}  // namespace quorindel::ui::editors
