/*
 * Draws the instrument rack: the add button, then a scrolling area with the instrument strips and,
 * below them, the effects, inserts and plug-in instrument of the selected one. All of it runs
 * under the single document lock taken by draw_instrument_rack_panel, so edits go straight into
 * the model, while work that is slow or needs the lock itself is recorded in RackPanelOutput or
 * the request queues. Effect and MIDI edits raise effects_changed; changes to the plug-in chain or
 * the instrument list raise plugins_changed or rack_changed, which lead to the larger reload.
 * Swaps and removals are noted inside a loop and carried out after it, so indices stay valid while
 * rows are drawn.
 */
#include "ui/shell/rack_panel.hpp"

// Sections: [Add instrument] [Strips] [Effect rows] [Selected instrument] [Panel]

#include <fmt/core.h>
#include <imgui.h>

#include <array>
#include <utility>

#include "plugins/effect_adapters.hpp"
#include "ui/panels/builtin_fx.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::shell {

// [Add instrument] ----------------------------------------------------------------

UndoSnapshot add_instrument(model::SequencerState& doc) {
  // Taken before the id is drawn and the instrument appended, so the checkpoint holds the document
  // as it was before any change.
  UndoSnapshot before = UndoSnapshot::capture(doc);
  model::Instrument inst;
  inst.id = doc.take_next_instrument_id();
  inst.name = fmt::format("Instrument {}", inst.id);
  // Red is 55 plus a remainder below 200, so it stays within 55 to 254 and fits the byte. Id 1
  // gives 92, id 2 gives 129, and id 6 wraps round to 77. As 37 and 200 share no factor, 200 ids
  // in a row get different reds.
  inst.color = {static_cast<std::uint8_t>(55 + (inst.id * 37) % 200), 140, 200};
  inst.volume = 1.0f;
  inst.pan = 0.0f;
  inst.tuning = model::Tuning{};
  inst.midi_bend_range_cents = 200.0f;
  inst.midi_root = 60;
  doc.instruments.push_back(std::move(inst));
  return before;
}

namespace {

void hover_text(const char* text) {
  // Refers to the widget drawn last, so the call must directly follow it. Passing the text through
  // "%s" keeps a percent sign in it from being read as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// [Strips] ------------------------------------------------------------------------

void apply_strip_action(model::SequencerState& doc, std::size_t i, panels::StripAction&& action,
                        RackPanelOutput& out, std::optional<std::pair<std::size_t, std::size_t>>& swap) {
  if (action.select) doc.selected_instrument = i;
  // Copied after the strip's edits, so the channel push can happen later without the document
  // lock.
  if (action.channel_changed) out.changed_instruments.push_back(doc.instruments[i]);
  if (action.chain_changed) out.plugins_changed = true;
  if (action.plugin_load) out.plugin_loads.push_back(std::move(*action.plugin_load));
  if (action.message) out.messages.push_back(std::move(*action.message));
  if (action.edit_scale) out.scale_request = action.edit_scale;
  // Only handed back to draw_strips: swapping here would make index i mean another instrument for
  // the lines below and for the strips still to be drawn. If two strips ask in one frame, the
  // later one wins.
  if (action.swap) swap = action.swap;
  if (action.bounce) out.bounce_requests.emplace_back(i, false);
  if (action.freeze) out.bounce_requests.emplace_back(i, true);
  if (action.unfreeze) out.unfreeze_requests.push_back(i);
  const std::uint64_t id = doc.instruments[i].id;
  if (action.save_preset) {
    // A save carries a full copy of the instrument, because the file is written after the lock is
    // gone. A load needs just the id.
    out.preset_requests.push_back({RackPresetRequest::Kind::Save, id, doc.instruments[i]});
  }
  if (action.load_preset) out.preset_requests.push_back({RackPresetRequest::Kind::Load, id, {}});
}

void draw_strips(model::SequencerState& doc, RackPanelContext& context, RackPanelOutput& out) {
  const std::size_t count = doc.instruments.size();
  const std::span<const model::PluginDescriptor> catalogue = context.catalogue;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  std::optional<std::pair<std::size_t, std::size_t>> swap;
  for (std::size_t i = 0; i < count; ++i) {
    model::Instrument& inst = doc.instruments[i];
    // A strip outside the view is laid out as space of its last height.
    const auto known = context.rack.strip_heights.find(inst.id);
    // A strip without a recorded height is always drawn in full, which is how it gets measured the
    // first time.
    if (known != context.rack.strip_heights.end() &&
        !ImGui::IsRectVisible(ImVec2(ImGui::GetContentRegionAvail().x, known->second))) {
      // ImGui adds the item spacing after the dummy, and the recorded height already contains it,
      // so it is taken off here. With a height of 100 and a spacing of 4, the dummy is 96 high and
      // the cursor still moves by 100, which keeps the scroll position steady.
      ImGui::Dummy(ImVec2(1.0f, std::max(known->second - spacing, 0.0f)));
      continue;
    }
    const float top = ImGui::GetCursorPosY();
    const bool selected = doc.selected_instrument == i;
    panels::StripAction action = context.rack.draw_strip(i, inst, selected, context.sample_names, count, catalogue,
                                                         &context.hooks.strip);
    ImGui::Separator();
    // Measured again on each full draw, so a strip that grows or shrinks corrects its placeholder.
    // The key is the instrument id, so the height follows the instrument through a swap.
    context.rack.strip_heights[inst.id] = ImGui::GetCursorPosY() - top;
    apply_strip_action(doc, i, std::move(action), out, swap);
  }
  // Both positions are checked against the current list before use. The selection follows the
  // moved instrument: a swap of 0 and 2 selects 2, where the instrument from 0 now stands.
  if (swap && swap->first < doc.instruments.size() && swap->second < doc.instruments.size()) {
    std::swap(doc.instruments[swap->first], doc.instruments[swap->second]);
    doc.selected_instrument = swap->second;
    out.plugins_changed = true;
  }
}

// [Effect rows] -------------------------------------------------------------------

bool drag(const char* id, float& value, float speed, float min, float max, const char* format) {
  // Continues the line of the label or slider before it. AlwaysClamp also holds values typed in by
  // hand to the range, not just dragged ones.
  ImGui::SameLine();
  ImGui::SetNextItemWidth(90.0f);
  return ImGui::DragFloat(id, &value, speed, min, max, format, ImGuiSliderFlags_AlwaysClamp);
}

// The row editor of the first five kinds; false (nothing drawn) for others.
bool effect_row_editor(model::EffectKind& kind, bool& changed) {
  using K = model::EffectKind;
  // The pointer leads into the slot's own variant, so the sliders edit the model in place.
  if (auto* g = std::get_if<K::Gain>(&kind)) {
    ImGui::TextUnformatted("Gain");
    changed |= drag("##gain", g->gain, 0.02f, 0.0f, 4.0f, "%.2f");
  } else if (auto* lp = std::get_if<K::LowPass>(&kind)) {
    ImGui::TextUnformatted("LP");
    // The |= matters: a short-circuiting "changed || drag(...)" would leave out the remaining
    // sliders in the frame in which an earlier one moved.
    changed |= drag("##cutoff", lp->cutoff, 5.0f, 20.0f, 20000.0f, "cut %.0f");
    changed |= drag("##resonance", lp->resonance, 0.01f, 0.0f, 0.95f, "res %.2f");
  } else if (auto* d = std::get_if<K::Delay>(&kind)) {
    ImGui::TextUnformatted("Delay");
    changed |= drag("##delay_ms", d->delay_ms, 1.0f, 5.0f, 1500.0f, "ms %.0f");
    changed |= drag("##feedback", d->feedback, 0.01f, 0.0f, 0.9f, "fb %.2f");
    changed |= drag("##mix", d->mix, 0.01f, 0.0f, 1.0f, "wet %.2f");
  } else if (auto* dist = std::get_if<K::Distortion>(&kind)) {
    ImGui::TextUnformatted("Dist");
    changed |= drag("##drive", dist->drive, 0.1f, 0.1f, 12.0f, "drive %.2f");
    changed |= drag("##mix", dist->mix, 0.01f, 0.0f, 1.0f, "mix %.2f");
  } else if (auto* sc = std::get_if<K::SidechainDucker>(&kind)) {
    ImGui::TextUnformatted("SC Duck");
    changed |= drag("##threshold", sc->threshold, 0.01f, 0.0f, 1.0f, "th %.2f");
    changed |= drag("##amount", sc->amount, 0.01f, 0.0f, 1.0f, "amt %.2f");
    changed |= drag("##attack_ms", sc->attack_ms, 1.0f, 1.0f, 200.0f, "atk %.0f");
    changed |= drag("##release_ms", sc->release_ms, 5.0f, 10.0f, 1000.0f, "rel %.0f");
  } else {
    // Tells draw_effect_rows to use the general editor instead; changed has not been touched.
    return false;
  }
  return true;
}

void draw_effect_rows(model::Instrument& inst, float bpm, RackPanelOutput& out) {
  std::optional<std::size_t> remove;
  const std::size_t count = inst.effects.size();
  for (std::size_t j = 0; j < count; ++j) {
    model::EffectModel& slot = inst.effects[j];
    // Widget ids such as "##mix" recur from row to row, so the row index keeps two effects of the
    // same kind apart.
    ImGui::PushID(static_cast<int>(j));
    if (ImGui::Checkbox("##enabled", &slot.enabled)) out.effects_changed = true;
    ImGui::SameLine();
    bool changed = false;
    if (!effect_row_editor(slot.kind, changed)) {
      // The group makes the editor count as one item, so the SameLine below puts the remove button
      // beside all of it, not beside its last widget.
      ImGui::BeginGroup();
      changed = panels::draw_effect_kind(slot.kind, bpm);
      ImGui::EndGroup();
    }
    if (changed) out.effects_changed = true;
    ImGui::SameLine();
    // Erasing at once would shift the later rows while the loop still runs to the old count, and
    // so past the end of the list.
    if (ImGui::SmallButton("×")) remove = j;
    ImGui::PopID();
  }
  if (remove) {
    inst.effects.erase(inst.effects.begin() + static_cast<std::ptrdiff_t>(*remove));
    out.effects_changed = true;
  }
}

// [Selected instrument] ----------------------------------------------------------

struct MidiModeText {
  // The key for finding an entry. Since lookups go by mode, the order of the table only sets the
  // order in the list.
  model::MicrotonalMidiMode mode;
  // The short text in the shut combo box; option is the longer one in the opened list.
  const char* closed;
  const char* option;
};
constexpr std::array<MidiModeText, 4> kMidiModes{{
    {model::MicrotonalMidiMode::PitchBend, "Pitch Bend", "Pitch Bend (shared channel)"},
    {model::MicrotonalMidiMode::Mts, "MTS SysEx", "MTS SysEx (CLAP best)"},
    {model::MicrotonalMidiMode::Mpe, "MPE", "MPE (poly, ch 2–16)"},
    {model::MicrotonalMidiMode::TwelveTetFallback, "12-TET Fallback", "12-TET Fallback"},
}};

void draw_midi_rows(model::Instrument& inst, RackPanelOutput& out) {
  ImGui::Separator();
  ImGui::TextUnformatted("Microtonal MIDI (plugin instrument):");
  // Stays empty when the instrument's mode is not in the table, and the combo then shows a blank
  // preview.
  const char* closed = "";
  for (const MidiModeText& m : kMidiModes) {
    if (m.mode == inst.microtonal_midi_mode) closed = m.closed;
  }
  const std::string combo_id = fmt::format("##midi_mode_{}", inst.id);
  ImGui::SetNextItemWidth(150.0f);
  if (ImGui::BeginCombo(combo_id.c_str(), closed)) {
    for (const MidiModeText& m : kMidiModes) {
      // Choosing the mode already set changes nothing and so asks for no reload.
      if (ImGui::Selectable(m.option, m.mode == inst.microtonal_midi_mode) && m.mode != inst.microtonal_midi_mode) {
        inst.microtonal_midi_mode = m.mode;
        out.effects_changed = true;
      }
    }
    // EndCombo may be called only when BeginCombo returned true.
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  // The value is in cents, 100 to a semitone, so the range runs from half a semitone to two
  // octaves. A new instrument starts at 200, two semitones.
  if (ImGui::DragFloat("##bend_range", &inst.midi_bend_range_cents, 1.0f, 50.0f, 2400.0f, "±bend ¢ %.0f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    out.effects_changed = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  // DragScalar reads its limits through untyped pointers, so they must have the same 8-bit type as
  // the value.
  const std::uint8_t root_min = 0;
  const std::uint8_t root_max = 127;
  if (ImGui::DragScalar("##midi_root", ImGuiDataType_U8, &inst.midi_root, 1.0f, &root_min, &root_max, "root %u",
                        ImGuiSliderFlags_AlwaysClamp)) {
    out.effects_changed = true;
  }
  ImGui::TextUnformatted("MPE avoids pitch-bend collisions; set synth bend range to match ±bend ¢.");
}

void draw_plugin_instrument_rows(model::Instrument& inst, const RackPanelContext& context, RackPanelOutput& out) {
  // The caller must have checked that a plug-in instrument is present; the optional is
  // dereferenced without a test.
  model::HostedPlugin& generator = *inst.plugin_instrument;
  // Names the instrument by id, so a request worked off later still means the same instrument
  // after a swap.
  const plugins::PluginEditorTarget target = plugins::PluginEditorTarget::InstrumentGenerator{inst.id};
  const std::string label = plugins::plugin_slot_label(generator);
  ImGui::Separator();
  const std::string heading = fmt::format("Plugin Instrument: {}", label);
  ImGui::TextUnformatted(heading.c_str());
  ImGui::SameLine();
  // The button comes first in the condition, so it is drawn even without request queues; a click
  // then has no effect.
  if (ImGui::Button("Open Editor") && context.requests != nullptr) context.requests->open.push_back(target);
  ImGui::SameLine();
  // Only recorded here: apply_rack_output copies the editor's state into the slot once the panel
  // has released the document.
  if (ImGui::Button("Apply to Audio")) out.apply_requests.push_back(target);
  hover_text("Copy the open editor patch to the audio engine");
  ImGui::SameLine();
  if (ImGui::SmallButton("Params") && context.requests != nullptr) context.requests->parameters.push_back(target);
  ImGui::SameLine();
  if (ImGui::SmallButton("Unload") && context.pending_unload != nullptr) {
    // A confirmation already waiting keeps its place (the first request wins).
    offer_plugin_unload(*context.pending_unload,
                        PluginUnloadConfirm{target, plugins::PluginSlotKey{plugins::PluginRackTarget::InstrumentSource{inst.id}, 0},
                                            unload_instrument_prompt(label), generator.descriptor_id});
  }
  const ImVec4 light_red{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};
  if (context.load_errors != nullptr) {
    if (const auto error = context.load_errors->instrument_error(inst.id)) {
      ImGui::TextColored(light_red, "%s", error->c_str());
    }
  }
  if (context.editors != nullptr) {
    if (const auto notice = context.editors->fallback_notice(target)) {
      ImGui::TextColored(ImVec4(1.0f, 1.0f, 0.0f, 1.0f), "%s", notice->c_str());
    }
    if (const auto error = context.editors->last_error(target)) {
      ImGui::TextColored(light_red, "Editor: %s", error->c_str());
    }
  }
  ImGui::TextUnformatted("Native GUI:");
  ImGui::SameLine();
  // Shows the value in effect. With a default of true and nothing stored the box is ticked;
  // unticking stores false, and ticking it again clears the stored value.
  bool prefer = generator.prefer_native_editor.value_or(context.native_editor_default);
  if (ImGui::Checkbox("prefer", &prefer)) {
    // Equal to the default: no preference of its own, so it follows the default.
    if (prefer == context.native_editor_default) {
      generator.prefer_native_editor.reset();
    } else {
      generator.prefer_native_editor = prefer;
    }
  }
}

void draw_selected(model::SequencerState& doc, const RackPanelContext& context, RackPanelOutput& out) {
  // The selection may be unset, or point past the end if the list has become shorter, so both are
  // ruled out before indexing.
  if (!doc.selected_instrument || *doc.selected_instrument >= doc.instruments.size()) return;
  model::Instrument& inst = doc.instruments[*doc.selected_instrument];
  const RackPanelHooks& hooks = context.hooks;
  // Keeps the ids below apart from those of the strips, which are drawn in the same child window.
  ImGui::PushID("rack_selected");
  ImGui::Separator();
  widgets::styled_text(widgets::TextStyle::heading(), fmt::format("{} — Effect Rack", inst.name));
  ImGui::SameLine();
  if (ImGui::SmallButton("Clear all")) {
    // Tested before the clear, so pressing the button on an empty chain causes no reload.
    if (!inst.effects.empty()) out.effects_changed = true;
    inst.effects.clear();
  }
  ImGui::TextUnformatted(
      "Built-in FX → VST3/CLAP inserts → fader. Load plugins from the Plugin Manager or drop onto this rack.");
  draw_effect_rows(inst, doc.bpm, out);
  ImGui::Separator();
  ImGui::TextUnformatted("Plugin Inserts (VST3 / CLAP):");
  // The hook returns true only when the chain must be rebuilt, hence rack_changed and not
  // effects_changed. Without a hook no insert rows are drawn.
  if (hooks.selected_inserts && hooks.selected_inserts(inst.plugin_inserts, inst.id)) out.rack_changed = true;
  if (inst.plugin_inserts.empty()) ImGui::TextUnformatted("(Plugins panel → Load as Effect)");
  if (inst.plugin_instrument) draw_plugin_instrument_rows(inst, context, out);
  if (inst.plugin_instrument) draw_midi_rows(inst, out);
  if (panels::draw_effect_add_row(panels::EffectAddHost::InstrumentRack, inst.effects)) out.effects_changed = true;
  ImGui::PopID();
}

}  // namespace

// [Panel] -------------------------------------------------------------------------

void draw_instrument_rack_body(model::SequencerState& doc, RackPanelContext& context, RackPanelOutput& out) {
  if (ImGui::Button("+ Add Instrument")) {
    // Must come before the strips are drawn: the append may move the instrument list in memory and
    // invalidate references into it. The new strip also shows in the same frame.
    out.pending_checkpoint = add_instrument(doc);
    out.rack_changed = true;
  }
  hover_text("Add a new instrument strip");
  ImGui::Separator();
  if (ImGui::BeginChild("##rack_body", ImVec2(0.0f, 0.0f), false)) {
    draw_strips(doc, context, out);
    draw_selected(doc, context, out);
  }
  // Unlike EndCombo, EndChild must be called whatever BeginChild returned.
  ImGui::EndChild();
}

void draw_instrument_rack_panel(const SharedDocument& document, RackPanelContext& context, RackPanelOutput& out) {
  if (!document) return;
  // Held until the whole panel is drawn and released on return, so nothing called from here, hooks
  // included, should lock the document again.
  auto doc = document->lock();
  draw_instrument_rack_body(*doc, context, out);
}

}  // namespace quorindel::ui::shell
