#pragma once
// The editors of the built-in effects: one framed block per effect slot with
// the effect's title, a knob per parameter and the extra controls a few kinds
// need (tempo sync for the delay; snap mode and offline quality for pitch
// correction), and the add-effect buttons of every host with the parameters
// each one gives a new slot.
//
//   if (draw_effect_kind(slot.kind, doc.bpm)) out.effects_changed = true;
//   if (draw_effect_add_row(EffectAddHost::Master, doc.master_effects)) out.effects_changed = true;
//
// Delay tempo sync: clicking a note value stores its beats and sets the time
// from the tempo once, delay_ms = max(1, beats × 60000 / max(bpm, 1)):
// "1/4" at 120 BPM gives 500 ms, "1/8T" 166.7 ms, "1/1" at 30 BPM 8000 ms.
// A later tempo change leaves the time alone.
//
// Sections: [Names] [Delay sync] [Editor] [Add buttons]

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "model/effect_model.hpp"

namespace quorindel::ui::panels {

// [Names] ---------------------------------------------------------------------------

// Display names in variant order: "Gain", "Low Pass", "Delay", "Distortion",
// "SC Ducker", "Reverb", "EQ 3-Band", "Compressor", "Chorus",
// "Pitch Correction".
std::string_view effect_kind_display_name(const model::EffectKind& kind) noexcept;

// [Delay sync] ----------------------------------------------------------------------

struct SyncNoteValue {
  const char* label;
  float beats;
};

// "1/1" 4, "1/2" 2, "1/4" 1, "1/8" 0.5, "1/16" 0.25, "1/4D" 1.5, "1/8T" 1/3.
inline constexpr std::array<SyncNoteValue, 7> kDelaySyncNotes{{{"1/1", 4.0f},
                                                               {"1/2", 2.0f},
                                                               {"1/4", 1.0f},
                                                               {"1/8", 0.5f},
                                                               {"1/16", 0.25f},
                                                               {"1/4D", 1.5f},
                                                               {"1/8T", 1.0f / 3.0f}}};

// max(1, beats × 60000 / max(bpm, 1)); a NaN tempo counts as 1 BPM.
float synced_delay_ms(float beats, float bpm) noexcept;

// A note value is shown selected when |sync_beats − beats| < 0.001.
bool sync_note_selected(float sync_beats, float beats) noexcept;

// [Editor] --------------------------------------------------------------------------

// Draws the editor of one effect slot and edits `kind` in place. True when
// any control changed it this frame. `bpm` is the document's tempo (only the
// delay's tempo sync reads it). Call inside an id scope of the slot.
bool draw_effect_kind(model::EffectKind& kind, float bpm);

// [Add buttons] ---------------------------------------------------------------------

// The five places that offer add-effect buttons.
enum class EffectAddHost : std::uint8_t { InstrumentStrip, Bus, Master, Send, InstrumentRack };

struct EffectAddButton {
  const char* label;        // "+Gain", "+LP", ...
  model::EffectKind kind;   // the parameters a new slot gets from this host
};

// The host's buttons in display order, each with its new slot's parameters:
//   instrument strip: +Gain +LP +Delay +Dist +SC Duck +Tune
//   bus:              the same (ducker 0.15, 0.5, 5, 100)
//   master:           +Gain +LP +Delay +Dist +Tune (LP 6000 Hz)
//   send A/B:         +Delay +Tune
//   instrument rack:  +Gain +LP +Delay +Dist +SC Duck +Rev +EQ +Comp +Chorus +Tune
std::span<const EffectAddButton> effect_add_buttons(EffectAddHost host);

// A new slot from a button: enabled, no side-chain source.
model::EffectModel new_effect_slot(const EffectAddButton& button);

// One row of the host's buttons; a click appends a new slot to `chain`.
// True when a slot was added.
bool draw_effect_add_row(EffectAddHost host, model::EffectChain& chain);

}  // namespace quorindel::ui::panels
