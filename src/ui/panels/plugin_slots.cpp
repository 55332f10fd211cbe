/*
 * Draws a rack's insert rows and edits the slots in place: a widget writes straight into the
 * HostedPlugin it shows, and the returned flags tell the host how far the change reaches. Work
 * that cannot happen while the list is being walked, such as unloading, is appended to the host's
 * lists instead. One slot key per row ties the mix cell, parameter values and load errors to the
 * slot, and the editor target derived from it does the same for editor requests and messages.
 */
#include "ui/panels/plugin_slots.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "plugins/effect_adapters.hpp"

namespace quorindel::ui::panels {

namespace {

const ImVec4 kLightRed{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};
const ImVec4 kYellow{1.0f, 1.0f, 0.0f, 1.0f};

// Takes the text unformatted, so a percent sign in a plug-in's message is shown as it is. The push
// and pop must stay paired, or the colour leaks into later widgets.
void coloured_text(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

std::string insert_unload_prompt(const model::HostedPlugin& slot, const plugins::PluginRackTarget& rack) {
  return fmt::format("Unload {} from {}?", plugins::plugin_slot_label(slot), plugins::to_text(rack));
}

// With a default of true, ticked gives none and unticked gives false. Storing none lets the slot
// follow a later change of the default.
std::optional<bool> stored_editor_preference(bool ticked, bool prefer_default) noexcept {
  if (ticked == prefer_default) return std::nullopt;
  return ticked;
}

PluginInsertsResult draw_plugin_inserts(std::vector<model::HostedPlugin>& inserts,
                                        const plugins::PluginRackTarget& rack, const PluginInsertContext& context) {
  PluginInsertsResult result;
  for (std::size_t s = 0; s < inserts.size(); ++s) {
    model::HostedPlugin& slot = inserts[s];
    const plugins::PluginSlotKey key{rack, s};
    const EditorTarget target = slot_editor_target(key);
    // The rows repeat labels such as "on" and "##wet"; the index in the ID stack keeps their
    // widgets apart.
    ImGui::PushID(static_cast<int>(s));

    // Header row.
    if (ImGui::Checkbox("on", &slot.enabled)) result.changed = result.rebuild_needed = true;
    ImGui::SameLine();
    if (ImGui::Checkbox("bypass", &slot.bypass)) result.changed = result.rebuild_needed = true;
    ImGui::SameLine();
    // The label counts from one, while the key and the unload request keep the zero-based
    // position: slot 0 reads "[1]".
    const std::string label = fmt::format("[{}] {}", s + 1, plugins::plugin_slot_label(slot));
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    if (ImGui::DragFloat("##wet", &slot.mix, 0.01f, 0.0f, 1.0f, "wet %.2f", ImGuiSliderFlags_AlwaysClamp)) {
      // The running adapter follows its mix cell; only a slot without one
      // (nothing built for it yet, or no registry) needs the rebuild.
      result.changed = true;
      // The drag has already stored the new mix. A false from set_mix means the running chain did
      // not take it, so a rebuild has to carry it over.
      if (context.controls == nullptr || !context.controls->set_mix(key, slot.mix)) result.rebuild_needed = true;
    }
    ImGui::SameLine();
    // The button comes first in the condition so that it is drawn even when the host supplies no
    // list.
    if (ImGui::Button("Open Editor") && context.editor_open != nullptr) context.editor_open->push_back(target);
    ImGui::SameLine();
    if (ImGui::SmallButton("Params") && context.parameter_views != nullptr) {
      context.parameter_views->push_back(target);
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("\xC3\x97") && context.unloads != nullptr) {  // ×
      context.unloads->push_back(PluginInsertUnload{rack, target, s, insert_unload_prompt(slot, rack)});
    }
    // Tests the last item submitted, so this must directly follow the unload button.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Unload plugin from this slot");

    // Messages.
    if (context.load_errors != nullptr) {
      if (std::optional<std::string> error = context.load_errors->slot_error(key)) coloured_text(kLightRed, *error);
    }
    if (context.editor_messages.notice) {
      if (std::optional<std::string> notice = context.editor_messages.notice(target)) coloured_text(kYellow, *notice);
    }
    if (context.editor_messages.last_error) {
      if (std::optional<std::string> error = context.editor_messages.last_error(target)) {
        coloured_text(kLightRed, fmt::format("Editor: {}", *error));
      }
    }

    // Native editor preference.
    ImGui::TextUnformatted("Native GUI:");
    ImGui::SameLine();
    bool prefer = slot.prefer_native_editor.value_or(context.prefer_native_default);
    if (ImGui::Checkbox("prefer", &prefer)) {
      slot.prefer_native_editor = stored_editor_preference(prefer, context.prefer_native_default);
      result.changed = true;
    }

    // The first saved parameters.
    const std::size_t shown = std::min(slot.params.size(), kInsertRowParameterCount);
    // Eleven saved parameters give eight sliders; an empty list gives none.
    for (std::size_t p = 0; p < shown; ++p) {
      model::PluginParamSnapshot& param = slot.params[p];
      ImGui::PushID(static_cast<int>(p));
      const std::string name = param.name.empty() ? fmt::format("p{}", param.id) : param.name;
      ImGui::TextUnformatted(name.c_str());
      ImGui::SameLine();
      // The slider works on a float copy, and the stored double is overwritten only on a move, so
      // drawing alone does not round it.
      float value = static_cast<float>(param.normalized);
      ImGui::SetNextItemWidth(140.0f);
      if (ImGui::SliderFloat("##value", &value, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_AlwaysClamp)) {
        param.normalized = static_cast<double>(value);
        result.changed = true;
        if (context.controls != nullptr) {
          context.controls->set_parameter(key, param.id, param.normalized);
        } else {
          result.rebuild_needed = true;
        }
      }
      if (param.display) {
        ImGui::SameLine();
        ImGui::TextUnformatted(param.display->c_str());
      }
      ImGui::PopID();
    }
    ImGui::PopID();
  }
  return result;
}

}  // namespace quorindel::ui::panels
