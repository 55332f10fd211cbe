#include "ui/editors/audio_editor_pitch_controls.hpp"

#include <imgui.h>

#include "ui/panels/builtin_fx.hpp"

namespace quorindel::ui::editors {

// The mixer's built-in effect editor for the kind, in an id scope of its own.
bool draw_pitch_correction_controls(model::EffectKind& kind, float tempo_bpm) {
  ImGui::PushID("pitch_correction_controls");
  const bool changed = panels::draw_effect_kind(kind, tempo_bpm);
  ImGui::PopID();
  return changed;
}

}  // namespace quorindel::ui::editors
