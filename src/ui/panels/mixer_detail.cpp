/*
 * Draws the detail area for the selected mixer strip, branching on the kind of selection. Each
 * branch opens a collapsing section, lets effect_list edit the built-in chain in place, offers the
 * add buttons, and then lists the plug-in inserts. Changes to built-in effects are made directly
 * in the document and raise effects_changed, whereas opening an editor, loading and unloading are
 * appended to MixerDrawOutput as requests, so the insert lists are not altered while they are
 * drawn. For instruments and buses, lists of ids and names are gathered first to fill the ducker's
 * side-chain combo.
 */
#include "ui/panels/mixer_panel.hpp"

// The effect detail area under the strip row: the selected strip's built-in
// effects with their editors, add buttons and side-chain choice, its plug-in
// inserts, and (bus and master) a row to load plug-ins.
//
// Sections: [Side-chain choice] [Pieces] [Sections]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <variant>

#include "plugins/effect_adapters.hpp"
#include "ui/panels/builtin_fx.hpp"

namespace quorindel::ui::panels {

// [Side-chain choice] ----------------------------------------------------------------

namespace {

// Returns a pointer into the list, good for as long as the list is unchanged, or nullptr when no
// entry has this id. Callers treat nullptr as a source that is no longer there.
const std::string* name_of(const NamedIds& list, std::uint64_t id) {
  for (const auto& [entry_id, name] : list) {
    if (entry_id == id) return &name;
  }
  return nullptr;
}

// A selectable entry whose identity is its position, not its text.
bool entry(int position, const std::string& text, bool selected) {
  ImGui::PushID(position);
  // The position has to be taken before the Selectable moves the cursor; the text is then painted
  // over the unlabelled row. AddText draws the string as it stands, so "##" in a name stays
  // visible.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(0.0f, ImGui::GetTextLineHeight()));
  ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
  ImGui::PopID();
  return clicked;
}

}  // namespace

// A source whose instrument or bus is not in the lists is shown by number, for example "SC: Inst
// #7", and the stored choice is left as it is. An empty source falls through to the dash at the
// end.
std::string sidechain_closed_text(const model::SidechainSource& source, const NamedIds& instruments,
                                  const NamedIds& buses) {
  using S = model::SidechainSource;
  if (const auto* inst = std::get_if<S::Instrument>(&source)) {
    const std::string* name = name_of(instruments, inst->id);
    return name ? fmt::format("SC: {}", *name) : fmt::format("SC: Inst #{}", inst->id);
  }
  if (const auto* bus = std::get_if<S::Bus>(&source)) {
    const std::string* name = name_of(buses, bus->id);
    return name ? fmt::format("SC: {}", *name) : fmt::format("SC: Bus #{}", bus->id);
  }
  if (std::holds_alternative<S::Master>(source)) return "SC: Master";
  return "SC: \xE2\x80\x94";  // —
}

// Returns true on a click on any entry, including the one already chosen, so true does not prove
// that the value differs. The closed text is made before the list is drawn and therefore shows a
// new choice from the next frame on.
bool sidechain_source_combo(model::SidechainSource& source, const NamedIds& instruments, const NamedIds& buses,
                            const char* id) {
  using S = model::SidechainSource;
  bool clicked = false;
  ImGui::PushID(id);
  ImGui::SetNextItemWidth(120.0f);
  const std::string closed = sidechain_closed_text(source, instruments, buses);
  if (ImGui::BeginCombo("##sidechain", closed.c_str())) {
    int position = 0;
    auto offer = [&](const std::string& text, const S& value) {
      if (entry(position++, text, source == value)) {
        source = value;
        clicked = true;
      }
    };
    // The position counter runs on through all the groups, so every entry has its own identity
    // even when names repeat: None is 0, the master sum 1, and with two instruments at 2 and 3 the
    // first bus is 4.
    offer("\xE2\x80\x94 None \xE2\x80\x94", S::None{});
    offer("Master sum", S::Master{});
    for (const auto& [inst_id, name] : instruments) offer(fmt::format("Inst: {}", name), S::Instrument{inst_id});
    for (const auto& [bus_id, name] : buses) offer(fmt::format("Bus: {}", name), S::Bus{bus_id});
    ImGui::EndCombo();
  }
  ImGui::PopID();
  return clicked;
}

// [Pieces] ----------------------------------------------------------------------------

namespace {

using Rack = plugins::PluginRackTarget;

// Tells effect_list whether and from what to offer side-chain sources. The list pointers are not
// owned, and when prefix is set both must point to lists that live through the call, because they
// are dereferenced without a test. A default value, as sends and the master pass, leaves the
// choice out.
struct SidechainLists {
  const char* prefix = nullptr;  // "inst_sc" or "bus_sc"; none: no side-chain choice
  std::uint64_t owner = 0;
  const NamedIds* instruments = nullptr;
  const NamedIds* buses = nullptr;
};

// The chain's slots with header, side-chain choice and editor; true when
// anything changed (the enable box and a removal included).
bool effect_list(model::EffectChain& chain, const SidechainLists& sc, float bpm) {
  bool changed = false;
  // A removal is noted here and done after the loop, so the slot reference and the indices stay
  // valid while the remaining slots are drawn. With three slots and a click on the second, all
  // three are drawn once more, then index 1 is erased and the third moves into its place.
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    model::EffectModel& slot = chain[i];
    // Slots repeat the same widget labels, so the index scope is what separates two effects of the
    // same kind.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    if (ImGui::Checkbox("##enabled", &slot.enabled)) changed = true;
    ImGui::SameLine();
    const std::string_view name = effect_kind_display_name(slot.kind);
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::SameLine();
    if (ImGui::SmallButton("\xC3\x97")) remove = i;  // ×
    if (sc.prefix != nullptr && std::holds_alternative<model::EffectKind::SidechainDucker>(slot.kind)) {
      // Slot 0 of instrument 7 gets "inst_sc_7_0". The prefix keeps an instrument and a bus with
      // equal ids apart.
      const std::string id = fmt::format("{}_{}_{}", sc.prefix, sc.owner, i);
      if (sidechain_source_combo(slot.sidechain_source, *sc.instruments, *sc.buses, id.c_str())) changed = true;
    }
    if (draw_effect_kind(slot.kind, bpm)) changed = true;
    ImGui::EndGroup();
    ImGui::PopID();
  }
  if (remove && *remove < chain.size()) {
    chain.erase(chain.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  return changed;
}

// Lists the hosted plug-ins with their buttons and records what was clicked, without changing the
// list. A null owner_name stands for the master, which has no name of its own to show.
void insert_rows(std::vector<model::HostedPlugin>& inserts, const Rack& rack, const std::string* owner_name,
                 MixerDrawOutput& out) {
  for (std::size_t s = 0; s < inserts.size(); ++s) {
    ImGui::PushID(static_cast<int>(s));
    const std::string label = plugins::plugin_slot_label(inserts[s]);
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    // The slot is named by its rack and index, so the request means this plug-in only while the
    // order of the inserts stays the same.
    const EditorTarget target = slot_editor_target({rack, s});
    if (ImGui::Button("Open Editor")) out.editor_requests.push_back(target);
    ImGui::SameLine();
    if (ImGui::SmallButton("Unload")) {
      // The prompt is built at the click and stored as its own string, so it does not depend on
      // the label or owner name afterwards. Label "Verb" and owner "Drums" give "Unload Verb from
      // Drums?".
      std::string prompt = owner_name != nullptr ? fmt::format("Unload {} from {}?", label, *owner_name)
                                                 : fmt::format("Unload {} from Master?", label);
      out.unload_requests.push_back(PluginUnloadRequest{rack, target, s, std::move(prompt)});
    }
    ImGui::PopID();
  }
}

void load_row(const PluginDropTarget& target, std::span<const model::PluginDescriptor> catalogue,
              MixerDrawOutput& out) {
  // The button and the drop zone feed the same queue with the same target; an empty result from
  // either adds nothing.
  if (std::optional<QuickLoadChoice> pick = quick_load_button(catalogue)) {
    out.plugin_loads.push_back(PendingPluginLoad{std::move(pick->descriptor), pick->role, target});
  }
  ImGui::SameLine();
  if (auto load = pending_load_for_drop(plugin_drop_zone("detail_drop", "Drop plugin here", "FX insert"), catalogue,
                                        false, false, target)) {
    out.plugin_loads.push_back(std::move(*load));
  }
}

// A collapsing section whose open state belongs to `id`, whatever its heading.
bool section(const std::string& id, const std::string& heading, bool default_open) {
  // The CollapsingHeader flag includes NoTreePushOnOpen, so an open section needs no TreePop and
  // callers can return at any point. The heading goes through "%s" because it may hold a user's
  // name with percent signs in it.
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_CollapsingHeader;
  if (default_open) flags |= ImGuiTreeNodeFlags_DefaultOpen;
  return ImGui::TreeNodeEx(id.c_str(), flags, "%s", heading.c_str());
}

}  // namespace

// [Sections] ----------------------------------------------------------------------------

void draw_mixer_detail(const StripSelection& selection, model::SequencerState& doc,
                       std::span<const model::PluginDescriptor> catalogue, float bpm, MixerDrawOutput& out) {
  NamedIds instruments;
  NamedIds buses;
  // These two kinds are the ones whose effect lists offer a side-chain choice; for the others the
  // lists stay empty and no names are copied.
  const bool side_chains = selection.kind == StripSelection::Kind::Instrument ||
                           selection.kind == StripSelection::Kind::Bus;
  if (side_chains) {
    instruments.reserve(doc.instruments.size());
    for (const model::Instrument& i : doc.instruments) instruments.emplace_back(i.id, i.name);
    buses.reserve(doc.buses.size());
    for (const model::Bus& b : doc.buses) buses.emplace_back(b.id, b.name);
  }
  switch (selection.kind) {
    case StripSelection::Kind::Instrument: {
      // The selection is an index that can outlast the instrument it was made for; past the end,
      // nothing is drawn.
      if (selection.index >= doc.instruments.size()) return;
      model::Instrument& inst = doc.instruments[selection.index];
      if (!section(fmt::format("inst_fx_{}", inst.id), fmt::format("{} \xE2\x80\x94 Inserts & FX", inst.name), false)) {
        return;
      }
      ImGui::TextUnformatted("Built-in insert FX:");
      if (effect_list(inst.effects, {"inst_sc", inst.id, &instruments, &buses}, bpm)) out.effects_changed = true;
      if (draw_effect_add_row(EffectAddHost::InstrumentStrip, inst.effects)) out.effects_changed = true;
      spaced_separator();
      ImGui::TextUnformatted("Plugin inserts \xE2\x80\x94 click badge on strip or:");
      insert_rows(inst.plugin_inserts, Rack::Instrument{inst.id}, &inst.name, out);
      return;
    }
    case StripSelection::Kind::Bus: {
      // Unlike an instrument, a bus index past the end still gets its section, with a fixed id and
      // the heading "Bus", while everything that needs a real bus is skipped through this null
      // pointer.
      model::Bus* bus = selection.index < doc.buses.size() ? &doc.buses[selection.index] : nullptr;
      const std::string id = bus ? fmt::format("bus_fx_{}", bus->id) : std::string("bus_fx_missing");
      if (!section(id, fmt::format("{} \xE2\x80\x94 Group FX", bus ? bus->name : std::string("Bus")), true)) return;
      ImGui::TextUnformatted("Built-in bus inserts (shared FX for routed instruments):");
      if (bus) {
        // The list and the add row are separate statements, not joined by ||, so both are drawn
        // even in a frame where the first reports a change. A slot added by the row appears in the
        // list from the next frame.
        if (effect_list(bus->effects, {"bus_sc", bus->id, &instruments, &buses}, bpm)) out.effects_changed = true;
        if (draw_effect_add_row(EffectAddHost::Bus, bus->effects)) out.effects_changed = true;
      }
      spaced_separator();
      ImGui::TextUnformatted("Plugin inserts \xE2\x80\x94 use \xE2\x8A\x95 on the strip, or:");
      // A selection past the bus list has no bus to load onto.
      if (bus) {
        load_row(PluginDropTarget::Bus{bus->id}, catalogue, out);
        insert_rows(bus->plugin_inserts, Rack::Bus{bus->id}, &bus->name, out);
      }
      return;
    }
    case StripSelection::Kind::Send: {
      // This one check guards both the send effects and the send plug-in inserts, which are
      // indexed by the same number below.
      if (selection.index >= model::kSendCount) return;
      const std::string name = selection.index == 0 ? "Send A" : "Send B";
      if (!section(fmt::format("send_fx_{}", selection.index), fmt::format("{} \xE2\x80\x94 Return FX", name), false)) {
        return;
      }
      // The empty braces mean no prefix, so a ducker in a send chain is drawn without a source
      // combo.
      if (effect_list(doc.send_effects[selection.index], {}, bpm)) out.effects_changed = true;
      if (draw_effect_add_row(EffectAddHost::Send, doc.send_effects[selection.index])) out.effects_changed = true;
      spaced_separator();
      insert_rows(doc.send_plugin_inserts[selection.index], Rack::Send{selection.index}, &name, out);
      return;
    }
    case StripSelection::Kind::Master: {
      if (!section("master_fx", "Master \xE2\x80\x94 FX Rack", true)) return;
      if (effect_list(doc.master_effects, {}, bpm)) out.effects_changed = true;
      if (draw_effect_add_row(EffectAddHost::Master, doc.master_effects)) out.effects_changed = true;
      spaced_separator();
      ImGui::TextUnformatted("Plugin inserts \xE2\x80\x94 use \xE2\x8A\x95 on the strip, or:");
      load_row(PluginDropTarget::Master{}, catalogue, out);
      // The null name makes the unload prompt end in "from Master?".
      insert_rows(doc.master_plugin_inserts, Rack::Master{}, nullptr, out);
      return;
    }
  }
}

}  // namespace quorindel::ui::panels
