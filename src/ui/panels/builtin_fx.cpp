/*
 * Draws the parameter editor for one built-in effect and the rows of buttons that append new
 * effects to a chain. The editor frames a title and a body chosen by the variant's current
 * alternative; knobs write straight into that alternative, and each layer passes a "changed" flag
 * up to the caller. The add row takes its buttons from a table picked by the host and copies the
 * clicked entry into a new slot. Widgets are immediate mode, so both drawing functions run every
 * frame inside an ImGui window, and no editing state is kept here between frames.
 */
#include "ui/panels/builtin_fx.hpp"

// Sections: [Names] [Delay sync] [Editor] [Add buttons]

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <variant>

#include "ui/widgets/param_knob.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

using model::EffectKind;
using widgets::param_knob;
using widgets::styled_text;
using widgets::TextStyle;
using widgets::weak_text_colour;
using widgets::WrappingRow;

// [Names] ---------------------------------------------------------------------------

std::string_view effect_kind_display_name(const model::EffectKind& kind) noexcept {
  // The names are looked up by variant index, so their order must follow the order of the
  // alternatives in EffectKind. Reordering or inserting an alternative means changing this list
  // too.
  static constexpr std::array<std::string_view, model::kEffectKindCount> kNames{
      "Gain", "Low Pass", "Delay", "Distortion", "SC Ducker", "Reverb", "EQ 3-Band", "Compressor", "Chorus",
      "Pitch Correction"};
  return kNames[kind.index()];
}

// [Delay sync] ----------------------------------------------------------------------

float synced_delay_ms(float beats, float bpm) noexcept {
  // A tempo below 1 is raised to 1, which also rules out division by zero.
  const float tempo = std::fmax(bpm, 1.0f);  // NaN gives 1
  // One beat lasts 60000 / tempo ms, so half a beat at 120 BPM gives 0.5 * 60000 / 120 = 250 ms.
  // The result never falls below 1 ms, the lower end of the "Time" knob.
  return std::fmax(1.0f, beats * 60000.0f / tempo);
}

bool sync_note_selected(float sync_beats, float beats) noexcept { return std::fabs(sync_beats - beats) < 0.001f; }

// [Editor] --------------------------------------------------------------------------

namespace {

constexpr ImU32 kAccent = IM_COL32(64, 140, 255, 255);
constexpr ImU32 kEditorFill = IM_COL32(36, 40, 50, 255);
constexpr ImU32 kEditorOutline = IM_COL32(55, 55, 55, 255);
constexpr float kEditorMargin = 8.0f;
constexpr float kEditorRounding = 6.0f;

void weak_caption(std::string_view text) { styled_text(TextStyle::body(), text, weak_text_colour()); }

// A selectable label as wide as its text.
bool selectable_label(const char* label, bool selected) {
  // Without an explicit size a Selectable fills the available width, which would leave no room for
  // the next label beside it. The last CalcTextSize argument leaves out anything after "##", as
  // the drawn label does.
  return ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label, nullptr, true));
}

// Knobs laid out left to right, wrapping at the right edge.
class KnobRow {
 public:
  // Returns whether this knob changed, while changed() accumulates over the row, so callers can
  // draw several knobs and ask once at the end.
  bool knob(const char* label, float& value, float min, float max, float reset, std::string_view unit = {}) {
    // The column has to be placed before the knob is drawn, since this is what decides whether it
    // continues the line or wraps.
    row_.place(widgets::kKnobColumnWidth);
    const bool changed = param_knob(label, value, min, max, reset, unit);
    changed_ = changed_ || changed;
    return changed;
  }
  bool changed() const { return changed_; }

 private:
  WrappingRow row_;
  // Set but never cleared, so a KnobRow is made afresh for each frame; a longer-lived one would go
  // on reporting an old change.
  bool changed_ = false;
};

bool draw_delay(EffectKind::Delay& d, float bpm) {
  bool changed = false;
  if (ImGui::Checkbox("Tempo sync", &d.tempo_sync)) {
    changed = true;
    // Switching sync on replaces the free time at once with the length of the stored note.
    // Switching it off leaves delay_ms alone, so the "Time" knob starts from the synced value.
    if (d.tempo_sync) d.delay_ms = synced_delay_ms(d.sync_beats, bpm);
  }
  KnobRow knobs;
  // The checkbox has already updated the flag, so the matching controls appear in the same frame
  // as the click.
  if (d.tempo_sync) {
    WrappingRow notes;
    for (const SyncNoteValue& note : kDelaySyncNotes) {
      notes.place(ImGui::CalcTextSize(note.label).x);
      if (selectable_label(note.label, sync_note_selected(d.sync_beats, note.beats))) {
        d.sync_beats = note.beats;
        // The note and its length in milliseconds are stored together, so delay_ms holds the time
        // in both modes.
        d.delay_ms = synced_delay_ms(note.beats, bpm);
        changed = true;
      }
    }
    weak_caption(fmt::format("{:.1f} ms @ {:.0f} BPM", d.delay_ms, bpm));
  } else {
    // This knob shares its row object with "Fb" and "Mix" below, so all three flow as one line; in
    // sync mode the row starts with "Fb".
    knobs.knob("Time", d.delay_ms, 1.0f, 2000.0f, 120.0f, "ms");
  }
  knobs.knob("Fb", d.feedback, 0.0f, 0.95f, 0.3f);
  knobs.knob("Mix", d.mix, 0.0f, 1.0f, 0.4f);
  return changed || knobs.changed();
}

bool draw_pitch_correction(EffectKind::Autotune& a) {
  bool changed = false;
  weak_caption("Scale-aware pitch correction");
  KnobRow first;
  first.knob("Speed", a.retune_speed, 0.0f, 100.0f, 50.0f, "%");
  first.knob("Amount", a.amount, 0.0f, 100.0f, 100.0f, "%");
  first.knob("Human", a.humanize, 0.0f, 100.0f, 8.0f, "%");
  KnobRow second;
  second.knob("Formant", a.formant_preserve, 0.0f, 1.0f, 0.75f);
  second.knob("F.Shift", a.formant_shift, -12.0f, 12.0f, 0.0f, "st");
  second.knob("Ref A", a.reference_hz, 415.0f, 466.0f, 440.0f, "Hz");
  // This is an assignment, not an accumulation, so it has to stay ahead of the snap labels and the
  // checkbox, which set the flag afterwards.
  changed = first.changed() || second.changed();
  ImGui::TextUnformatted("Snap:");
  struct SnapChoice {
    const char* label;
    model::AutotuneSnapMode mode;
  };
  static constexpr std::array<SnapChoice, 3> kSnaps{{{"Scale", model::AutotuneSnapMode::ScaleOnly},
                                                     {"Chromatic", model::AutotuneSnapMode::Chromatic},
                                                     {"Custom", model::AutotuneSnapMode::CustomTuning}}};
  for (const SnapChoice& snap : kSnaps) {
    ImGui::SameLine();
    // Clicking the mode that is already active also reports a change, although the value stays the
    // same.
    if (selectable_label(snap.label, a.snap_mode == snap.mode)) {
      a.snap_mode = snap.mode;
      changed = true;
    }
  }
  if (ImGui::Checkbox("HQ offline (Audio Editor)", &a.offline_hq)) changed = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Higher quality when processing clips; real-time uses low latency");
  return changed;
}

// The get_if chain finds the one alternative the variant holds, and the knobs edit it in place.
// The numbers after each value are its minimum, maximum and reset value. A new effect kind needs
// its own branch here, or its editor shows only the title.
bool draw_kind_body(EffectKind& kind, float bpm) {
  KnobRow k;
  bool extra = false;
  if (auto* g = std::get_if<EffectKind::Gain>(&kind)) {
    k.knob("Level", g->gain, 0.0f, 2.0f, 1.0f, "dB linear");
  } else if (auto* lp = std::get_if<EffectKind::LowPass>(&kind)) {
    k.knob("Cutoff", lp->cutoff, 20.0f, 20000.0f, 1000.0f, "Hz");
    k.knob("Res", lp->resonance, 0.0f, 0.95f, 0.2f);
    weak_caption(fmt::format("{:.0f} Hz", lp->cutoff));
  } else if (auto* d = std::get_if<EffectKind::Delay>(&kind)) {
    // Delay and pitch correction lay out rows of their own, so their result comes back through
    // extra while k stays unused.
    extra = draw_delay(*d, bpm);
  } else if (auto* dist = std::get_if<EffectKind::Distortion>(&kind)) {
    k.knob("Drive", dist->drive, 0.0f, 8.0f, 1.5f);
    k.knob("Mix", dist->mix, 0.0f, 1.0f, 0.5f);
  } else if (auto* sc = std::get_if<EffectKind::SidechainDucker>(&kind)) {
    k.knob("Thr", sc->threshold, 0.0f, 1.0f, 0.15f);
    k.knob("Amt", sc->amount, 0.0f, 1.0f, 0.6f);
    k.knob("Atk", sc->attack_ms, 0.1f, 200.0f, 5.0f, "ms");
    k.knob("Rel", sc->release_ms, 1.0f, 1000.0f, 120.0f, "ms");
  } else if (auto* rv = std::get_if<EffectKind::Reverb>(&kind)) {
    k.knob("Room", rv->room_size, 0.0f, 1.0f, 0.7f);
    k.knob("Damp", rv->damping, 0.0f, 1.0f, 0.4f);
    k.knob("Mix", rv->mix, 0.0f, 1.0f, 0.35f);
  } else if (auto* eq = std::get_if<EffectKind::Eq3>(&kind)) {
    k.knob("Low", eq->low_gain, -12.0f, 12.0f, 0.0f, "dB");
    k.knob("Mid", eq->mid_gain, -12.0f, 12.0f, 0.0f, "dB");
    k.knob("High", eq->high_gain, -12.0f, 12.0f, 0.0f, "dB");
    k.knob("MidHz", eq->mid_freq, 200.0f, 4000.0f, 1000.0f, "Hz");
  } else if (auto* c = std::get_if<EffectKind::Compressor>(&kind)) {
    k.knob("Thr", c->threshold, 0.01f, 1.0f, 0.25f);
    k.knob("Ratio", c->ratio, 1.0f, 20.0f, 4.0f);
    k.knob("Atk", c->attack_ms, 0.1f, 100.0f, 5.0f, "ms");
    k.knob("Rel", c->release_ms, 10.0f, 500.0f, 80.0f, "ms");
    k.knob("Gain", c->makeup, 0.5f, 4.0f, 1.0f);
  } else if (auto* ch = std::get_if<EffectKind::Chorus>(&kind)) {
    k.knob("Rate", ch->rate_hz, 0.05f, 8.0f, 0.8f, "Hz");
    k.knob("Depth", ch->depth_ms, 1.0f, 20.0f, 6.0f, "ms");
    k.knob("Mix", ch->mix, 0.0f, 1.0f, 0.45f);
  } else if (auto* at = std::get_if<EffectKind::Autotune>(&kind)) {
    extra = draw_pitch_correction(*at);
  }
  return extra || k.changed();
}

}  // namespace

bool draw_effect_kind(model::EffectKind& kind, float bpm) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The frame is painted behind the content once its size is known.
  ImDrawListSplitter splitter;
  // Channel 1 takes the content and channel 0 the frame, because the frame's size is known only
  // after the content is laid out. A local splitter is used since the draw list's built-in
  // channels cannot be nested.
  splitter.Split(draw, 2);
  splitter.SetCurrentChannel(draw, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + kEditorMargin, start.y + kEditorMargin));
  // The group makes the title and the whole body count as one item, so GetItemRectMax below
  // returns the corner of everything drawn.
  ImGui::BeginGroup();
  styled_text(TextStyle{TextStyle::Face::Bold, 15.0f}, effect_kind_display_name(kind), kAccent);
  const bool changed = draw_kind_body(kind, bpm);
  ImGui::EndGroup();
  const ImVec2 content_max = ImGui::GetItemRectMax();
  // With start at (100, 50) the content begins at (108, 58); if it reaches (300, 200), the frame
  // ends at (308, 208).
  const ImVec2 end(content_max.x + kEditorMargin, content_max.y + kEditorMargin);
  splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(start, end, kEditorFill, kEditorRounding);
  draw->AddRect(start, end, kEditorOutline, kEditorRounding, 0, 1.0f);
  // Merging joins the channels in index order, putting the frame under the content. It must be
  // reached on every path after Split, so there can be no early return in between.
  splitter.Merge(draw);
  // The whole frame takes part in the host's layout.
  ImGui::SetCursorScreenPos(start);
  // The cursor goes back to the corner and one item of the full frame size is submitted, 208 × 158
  // in the example above. Without it the host would place its next item against the content and
  // ignore the outer margin.
  ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
  return changed;
}

// [Add buttons] ---------------------------------------------------------------------

namespace {

using K = model::EffectKind;

// Fields not named here, such as tempo_sync and sync_beats, keep the default values of the Delay
// type.
K delay(float ms, float feedback, float mix) { return K::Delay{.delay_ms = ms, .feedback = feedback, .mix = mix}; }
K duck(float threshold, float amount, float attack, float release) {
  return K::SidechainDucker{.threshold = threshold, .amount = amount, .attack_ms = attack, .release_ms = release};
}
K tune() { return K::Autotune{}; }  // 50, 100, 8, 0.75, 0, ScaleOnly, 440, off

// Each table holds the starting values for one kind of host, so the same label can create
// different settings: "+SC Duck" has amount 0.6 and release 120 ms here, but 0.5 and 100 ms on a
// bus.
const std::array<EffectAddButton, 6> kInstrumentStrip{{
    {"+Gain", K::Gain{.gain = 1.0f}},
    {"+LP", K::LowPass{.cutoff = 800.0f, .resonance = 0.2f}},
    {"+Delay", delay(120.0f, 0.3f, 0.35f)},
    {"+Dist", K::Distortion{.drive = 1.5f, .mix = 0.5f}},
    {"+SC Duck", duck(0.15f, 0.6f, 5.0f, 120.0f)},
    {"+Tune", tune()},
}};
const std::array<EffectAddButton, 6> kBus{{
    {"+Gain", K::Gain{.gain = 1.0f}},
    {"+LP", K::LowPass{.cutoff = 800.0f, .resonance = 0.2f}},
    {"+Delay", delay(120.0f, 0.3f, 0.35f)},
    {"+Dist", K::Distortion{.drive = 1.5f, .mix = 0.5f}},
    {"+SC Duck", duck(0.15f, 0.5f, 5.0f, 100.0f)},
    {"+Tune", tune()},
}};
// The master low pass starts at 6000 Hz instead of 800, its delay and distortion are milder, and
// there is no ducker button.
const std::array<EffectAddButton, 5> kMaster{{
    {"+Gain", K::Gain{.gain = 1.0f}},
    {"+LP", K::LowPass{.cutoff = 6000.0f, .resonance = 0.1f}},
    {"+Delay", delay(120.0f, 0.25f, 0.3f)},
    {"+Dist", K::Distortion{.drive = 1.2f, .mix = 0.35f}},
    {"+Tune", tune()},
}};
const std::array<EffectAddButton, 2> kSend{{
    {"+Delay", delay(120.0f, 0.3f, 0.4f)},
    {"+Tune", tune()},
}};
// This is the only table with reverb, EQ, compressor and chorus, and it has one button for each of
// the ten effect kinds.
const std::array<EffectAddButton, 10> kRack{{
    {"+Gain", K::Gain{.gain = 1.0f}},
    {"+LP", K::LowPass{.cutoff = 800.0f, .resonance = 0.2f}},
    {"+Delay", delay(180.0f, 0.3f, 0.35f)},
    {"+Dist", K::Distortion{.drive = 1.8f, .mix = 0.5f}},
    {"+SC Duck", duck(0.2f, 0.8f, 5.0f, 120.0f)},
    {"+Rev", K::Reverb{.room_size = 0.7f, .damping = 0.4f, .mix = 0.3f}},
    {"+EQ", K::Eq3{.low_gain = 0.0f, .mid_gain = 0.0f, .high_gain = 0.0f, .mid_freq = 1000.0f}},
    {"+Comp", K::Compressor{.threshold = 0.25f, .ratio = 4.0f, .attack_ms = 5.0f, .release_ms = 80.0f, .makeup = 1.0f}},
    {"+Chorus", K::Chorus{.rate_hz = 0.8f, .depth_ms = 6.0f, .mix = 0.4f}},
    {"+Tune", tune()},
}};

}  // namespace

// The span refers to the tables above, which live as long as the program, so callers may keep it
// without copying.
std::span<const EffectAddButton> effect_add_buttons(EffectAddHost host) {
  switch (host) {
    case EffectAddHost::InstrumentStrip: return kInstrumentStrip;
    case EffectAddHost::Bus: return kBus;
    case EffectAddHost::Master: return kMaster;
    case EffectAddHost::Send: return kSend;
    case EffectAddHost::InstrumentRack: return kRack;
  }
  // Reached only for a value outside the enumerators; the add row then draws no buttons.
  return {};
}

model::EffectModel new_effect_slot(const EffectAddButton& button) {
  // The kind is copied, so later edits to the slot do not touch the button's table entry. The slot
  // starts enabled with a default sidechain source.
  return model::EffectModel{.kind = button.kind, .enabled = true, .sidechain_source = model::SidechainSource{}};
}

bool draw_effect_add_row(EffectAddHost host, model::EffectChain& chain) {
  bool added = false;
  WrappingRow row;
  for (const EffectAddButton& button : effect_add_buttons(host)) {
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // The width given to the row must equal what ImGui::Button will occupy, its text plus the
    // frame padding on both sides: 40 px of text with 4 px of padding makes 48. A smaller figure
    // would let the last button run past the edge.
    row.place(ImGui::CalcTextSize(button.label).x + padding.x * 2.0f);
    if (ImGui::Button(button.label)) {
      // New effects go to the end of the chain. The loop walks the button table and not the chain,
      // so growing the chain here does not disturb it.
      chain.push_back(new_effect_slot(button));
      added = true;
    }
  }
  return added;
}

}  // namespace quorindel::ui::panels
