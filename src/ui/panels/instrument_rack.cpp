/*
 * Draws one instrument strip in immediate mode: draw_strip starts an empty StripAction each frame,
 * passes it by reference through the header and, when the strip is open, through the body rows,
 * and returns it. Volume, pan, sends, mute, solo and sample are written straight into the
 * Instrument and raise flags, while reordering, freezing, presets and plug-in loads are just
 * recorded for the caller to carry out. The set of collapsed ids is the state this code keeps
 * between frames. Widget scopes are built from the instrument's id, not its position, so ImGui's
 * state follows an instrument when the order changes.
 */
#include "ui/panels/instrument_rack.hpp"

// Sections: [Helpers] [Header] [Body] [Strip]

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "model/channel_range.hpp"
#include "ui/panels/ms_button.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {
namespace {

// [Helpers] ---------------------------------------------------------------------

void hover_text(const char* text) {
  // Tests the item submitted last, so the call must come directly after the widget it explains.
  // Passing the text through "%s" prints a percent sign in it instead of reading it as a format.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A selectable whose identity is `id` and whose visible text is `text` drawn
// as it stands (user text never becomes an identity or a format).
bool text_selectable(const char* id, std::string_view text, bool selected, float height = 0.0f) {
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // Selectable takes a width of 0 as "fill the rest of the row", so an empty text is given a width
  // of 1 to keep the buttons after it in place. A height smaller than the text is raised to the
  // text's height.
  const ImVec2 size{std::max(text_size.x, 1.0f), std::max(height, text_size.y)};
  const bool clicked = ImGui::Selectable(id, selected, 0, size);
  const ImVec2 min = ImGui::GetItemRectMin();
  // Centres the text vertically: in a row 22 px high, text 14 px high starts (22 - 14) * 0.5 = 4
  // px below the top.
  const float y = min.y + (ImGui::GetItemRectSize().y - text_size.y) * 0.5f;
  // The final false turns off the hiding of everything after "##", so a name like "Kick ##2" is
  // shown in full.
  ImGui::RenderText(ImVec2(min.x, y), text.data(), text.data() + text.size(), false);
  return clicked;
}

// Linear search that returns the first entry with this id, or nullptr when there is none. The
// pointer refers into the caller's catalogue, so whatever must outlive the frame has to copy the
// descriptor.
const model::PluginDescriptor* find_in_catalogue(std::span<const model::PluginDescriptor> catalogue,
                                                 std::string_view id) {
  for (const model::PluginDescriptor& d : catalogue) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// [Header] ----------------------------------------------------------------------

void draw_header(InstrumentRackUi& rack, model::Instrument& inst, bool selected, StripAction& action) {
  // Read once, before the toggle below can change it, so the header keeps one layout for the whole
  // frame.
  const bool collapsed = rack.is_collapsed(inst.id);
  // Colour swatch.
  ImGui::Dummy(ImVec2(10.0f, 22.0f));
  ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                            IM_COL32(inst.color[0], inst.color[1], inst.color[2], 255), 2.0f);
  ImGui::SameLine();
  const std::string shown = inst.is_frozen ? fmt::format("{} ❄", inst.name) : inst.name;
  if (text_selectable("###strip_name", shown, selected, 22.0f)) action.select = true;
  // The menu attaches to the item submitted last, the name, so no other widget may come between
  // the two. Its entries are plain buttons, which leave a popup open when clicked; hence the
  // explicit CloseCurrentPopup calls.
  if (ImGui::BeginPopupContextItem("strip_menu")) {
    if (inst.is_frozen) {
      if (ImGui::Button("Unfreeze track")) {
        action.unfreeze = true;
        ImGui::CloseCurrentPopup();
      }
    } else {
      if (ImGui::Button("Bounce to Audio")) {
        action.bounce = true;
        ImGui::CloseCurrentPopup();
      }
      if (ImGui::Button("Freeze Track")) {
        action.freeze = true;
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ms_button(inst.is_muted, "M", kMuteOnColour)) {
    inst.is_muted = !inst.is_muted;
    action.channel_changed = true;
  }
  ImGui::SameLine();
  if (ms_button(inst.is_solo, "S", kSoloOnColour)) {
    inst.is_solo = !inst.is_solo;
    action.channel_changed = true;
  }
  if (collapsed) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    if (ImGui::SliderFloat("##volume_compact", &inst.volume, 0.0f, 1.0f, "%.2f")) {
      inst.volume = model::clamp_channel_volume(inst.volume);  // a typed value
      action.channel_changed = true;
    }
  }
  ImGui::SameLine();
  // The part from "###" on is the button's identity, so it stays the same widget when the arrow
  // changes between the two states.
  if (ImGui::SmallButton(collapsed ? "▼###expand" : "▲###expand")) {
    if (collapsed) {
      rack.collapsed.erase(inst.id);
    } else {
      rack.collapsed.insert(inst.id);
    }
  }
  hover_text("Expand/collapse strip");
}

// [Body] ------------------------------------------------------------------------

void draw_channel_row(model::Instrument& inst, StripAction& action) {
  ImGui::SetNextItemWidth(120.0f);
  // Dragging covers 0..1; a typed value (Ctrl+click) is kept within the
  // stored range, and a larger stored value is drawn unchanged.
  if (ImGui::SliderFloat("Vol", &inst.volume, 0.0f, 1.0f, "%.2f")) {
    inst.volume = model::clamp_channel_volume(inst.volume);
    action.channel_changed = true;
  }
  hover_text("Channel fader");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120.0f);
  if (ImGui::SliderFloat("Pan", &inst.pan, -1.0f, 1.0f, "%.2f")) {
    inst.pan = model::clamp_channel_pan(inst.pan);
    action.channel_changed = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  // AlwaysClamp limits typed values as well as dragged ones to 0..1, which is why the sends have
  // no clamp call afterwards as volume and pan do.
  if (ImGui::DragFloat("##S1", &inst.send_levels[model::kSendA], 0.01f, 0.0f, 1.0f, "S1 %.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    action.channel_changed = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(70.0f);
  if (ImGui::DragFloat("##S2", &inst.send_levels[model::kSendB], 0.01f, 0.0f, 1.0f, "S2 %.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    action.channel_changed = true;
  }
}

void draw_sample_combo(model::Instrument& inst, std::span<const std::string> sample_names, StripAction& action) {
  const std::string preview = strip_sample_text(inst.sample_id, sample_names);
  const std::string id = fmt::format("##rack_sample_{}", inst.id);
  ImGui::SetNextItemWidth(120.0f);
  if (!ImGui::BeginCombo(id.c_str(), preview.c_str())) return;
  // Selected only when no sample is set. With an id past the end of the list the closed combo
  // reads "None", yet this entry is not highlighted, because the stale id is still stored until
  // the user picks something.
  if (text_selectable("##sample_none", "None", !inst.sample_id.has_value())) {
    inst.sample_id.reset();
    action.channel_changed = true;
    action.chain_changed = true;
  }
  ImGuiListClipper clipper;
  // The clipper submits just the rows in view, so a large sample library costs little per frame.
  // It relies on rows of equal height.
  clipper.Begin(static_cast<int>(sample_names.size()));
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      const auto index = static_cast<std::size_t>(row);
      // Every row uses the label "##sample"; the row number in the id scope keeps them apart, even
      // when two samples share a name. The row is also the sample's id, so sample_names must be in
      // id order.
      ImGui::PushID(row);
      if (text_selectable("##sample", sample_names[index], inst.sample_id == model::SampleId{index})) {
        inst.sample_id = model::SampleId{index};
        action.channel_changed = true;
        action.chain_changed = true;
      }
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

void draw_tools_row(std::size_t position, model::Instrument& inst, std::span<const std::string> sample_names,
                    std::size_t instrument_count, std::span<const model::PluginDescriptor> catalogue,
                    const StripPluginHooks* hooks, StripAction& action) {
  // The button is tested first so that it is drawn at the ends of the list too, where a click does
  // nothing. The position check also keeps position - 1 from wrapping round at 0. With three
  // instruments, position 2 can ask for the swap {2, 1} but not for a move down, since 2 + 1 < 3
  // is false.
  if (ImGui::SmallButton("▲") && position > 0) action.swap = std::pair{position, position - 1};
  hover_text("Move up");
  ImGui::SameLine();
  if (ImGui::SmallButton("▼") && position + 1 < instrument_count) action.swap = std::pair{position, position + 1};
  hover_text("Move down");
  ImGui::SameLine();
  if (ImGui::Button("Scale…")) action.edit_scale = position;
  ImGui::SameLine();
  if (ImGui::Button("Save preset")) action.save_preset = true;
  hover_text("Save strip settings to JSON");
  ImGui::SameLine();
  if (ImGui::Button("Load preset")) action.load_preset = true;
  ImGui::SameLine();
  draw_sample_combo(inst, sample_names, action);
  if (inst.plugin_instrument) {
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(64.0f / 255.0f, 140.0f / 255.0f, 1.0f, 1.0f), "Plugin Inst");
  }
  if (hooks != nullptr && hooks->quick_load) {
    ImGui::SameLine();
    ImGui::PushID("rack_ql");
    if (auto pick = hooks->quick_load()) {
      // Both roles target the instrument; the loader puts an instrument-role
      // plug-in into the generator slot.
      action.plugin_load = StripPluginLoad{std::move(pick->first), pick->second,
                                           plugins::PluginRackTarget::Instrument{inst.id}};
    }
    ImGui::PopID();
  }
  if (hooks != nullptr && hooks->drop_zone) {
    ImGui::SameLine();
    ImGui::PushID("rack_drop");
    if (auto dropped = hooks->drop_zone()) {
      // A dropped id that the catalogue does not hold is ignored. Otherwise the drop replaces a
      // quick-load pick made in the same frame, since both write the one plugin_load field. Shift
      // is read in the frame the drop is reported.
      if (const model::PluginDescriptor* d = find_in_catalogue(catalogue, *dropped)) {
        action.plugin_load = strip_drop_load(*d, inst.id, ImGui::GetIO().KeyShift);
      }
    }
    ImGui::PopID();
  }
}

void draw_inserts(model::Instrument& inst, const StripPluginHooks& hooks, StripAction& action) {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextUnformatted("FX Inserts (VST3 / CLAP):");
  // The caller has checked that this hook is set; calling an empty std::function throws. The rows
  // come before the empty test, so the hint below reflects any change the hook made to the list.
  if (hooks.insert_rows(inst.plugin_inserts, inst.id)) action.chain_changed = true;
  if (inst.plugin_inserts.empty()) {
    widgets::styled_text(widgets::TextStyle::small(), kEmptyInsertsHint, widgets::weak_text_colour());
  }
}

}  // namespace

// [Strip] -----------------------------------------------------------------------

StripPluginLoad strip_drop_load(const model::PluginDescriptor& descriptor, std::uint64_t instrument_id,
                                bool shift_held) {
  const bool instrument_role = shift_held || descriptor.category == model::PluginCategory::Instrument;
  if (instrument_role) {
    return StripPluginLoad{descriptor, plugins::PluginLoadRole::Instrument,
                           plugins::PluginRackTarget::InstrumentSource{instrument_id}};
  }
  return StripPluginLoad{descriptor, plugins::PluginLoadRole::Effect,
                         plugins::PluginRackTarget::Instrument{instrument_id}};
}

std::string strip_sample_text(const std::optional<model::SampleId>& sample_id,
                              std::span<const std::string> sample_names) {
  // The empty test must come first, as the comparison reads the stored id. With three names, id 2
  // gives the last name and id 3 gives "None".
  if (!sample_id || *sample_id >= sample_names.size()) return "None";
  return sample_names[static_cast<std::size_t>(*sample_id)];
}

StripAction InstrumentRackUi::draw_strip(std::size_t position, model::Instrument& instrument, bool selected,
                                         std::span<const std::string> sample_names, std::size_t instrument_count,
                                         std::span<const model::PluginDescriptor> catalogue,
                                         const StripPluginHooks* hooks) {
  StripAction action;
  const std::string scope = fmt::format("strip_{}", instrument.id);
  ImGui::PushID(scope.c_str());
  draw_header(*this, instrument, selected, action);
  ImGui::PopID();
  // Asked again after the header, so a click on the arrow shows or hides the body in the same
  // frame; the header's compact volume slider follows in the next one.
  if (!is_collapsed(instrument.id)) {
    // A second scope, opened after the header's is closed, so body widgets cannot clash with
    // header widgets of the same label.
    const std::string detail = fmt::format("inst_detail_{}", instrument.id);
    ImGui::Indent();
    ImGui::PushID(detail.c_str());
    draw_channel_row(instrument, action);
    draw_tools_row(position, instrument, sample_names, instrument_count, catalogue, hooks, action);
    if (hooks != nullptr && hooks->insert_rows) draw_inserts(instrument, *hooks, action);
    ImGui::PopID();
    ImGui::Unindent();
  }
  return action;
}

}  // namespace quorindel::ui::panels
