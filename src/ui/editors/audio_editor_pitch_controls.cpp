#include "ui/editors/audio_editor_pitch_controls.hpp"

namespace quorindel::ui::editors {

// SEAM: the mixer panel's built-in effect editor (draw_effect_kind) draws
// these controls once it is in; until then the section shows none.
bool draw_pitch_correction_controls(model::EffectKind& kind, float tempo_bpm) {
  (void)kind;
  (void)tempo_bpm;
  return false;
}

}  // namespace quorindel::ui::editors
