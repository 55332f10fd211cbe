#include "ui/panels/plugin_manager_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins/catalogue.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

namespace {

// What the panel shows, copied under the lock.
struct ManagerView {
  std::vector<model::PluginDescriptor> catalogue;
  std::size_t blacklisted = 0;
  bool prefer_native = true;
  std::optional<std::uint64_t> selected_instrument;  // its id, when the selection is inside the list
  bool selection_set = false;
};

ManagerView copy_view(const model::SequencerState& doc) {
  ManagerView view;
  view.catalogue = doc.plugin_manager.descriptors;
  view.blacklisted = doc.plugin_manager.blacklist.size();
  view.prefer_native = doc.plugin_manager.prefer_native_editor_default;
  view.selection_set = doc.selected_instrument.has_value();
  if (const model::Instrument* inst = doc.selected_instrument_entry()) view.selected_instrument = inst->id;
  return view;
}

void print_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void draw_plugin_manager_panel(const SharedSequencerState* document, bool& plugins_changed,
                               const PluginManagerHooks& hooks) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(
      "Scan for VST3 / CLAP plugins, blacklist, favorites. Load as Effect (insert on bus/instrument) or as "
      "Instrument (MIDI-driven, audio output routed through the mixer graph).");
  ImGui::PopTextWrapPos();
  if (document == nullptr || !*document) return;
  const SharedSequencerState& doc_handle = *document;

  bool prefer = doc_handle->lock()->plugin_manager.prefer_native_editor_default;
  if (ImGui::Checkbox("Prefer native plugin editor (fallback to parameters on failure)", &prefer)) {
    doc_handle->lock()->plugin_manager.prefer_native_editor_default = prefer;
  }

  // Scan row.
  if (ImGui::Button("Scan / Rescan")) {
    model::PluginManagerState copy = doc_handle->lock()->plugin_manager;
    if (hooks.rescan) hooks.rescan(copy); else plugins::rescan_catalogue(copy);
    auto doc = doc_handle->lock();
    doc->plugin_manager.descriptors = std::move(copy.descriptors);
    doc->plugin_manager.catalogue_revision = copy.catalogue_revision;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Discover VST3/CLAP plugins in standard and custom folders");
  ImGui::SameLine();
  if (ImGui::Button("Add Scan Folder...") && hooks.pick_folder) {
    if (std::optional<std::filesystem::path> picked = hooks.pick_folder()) {
      plugins::add_scan_folder(doc_handle->lock()->plugin_manager, *picked);
    }
  }

  const ManagerView view = copy_view(*doc_handle->lock());
  const std::string found = fmt::format("Found {} plugins ({} blacklisted)", view.catalogue.size(), view.blacklisted);
  ImGui::TextUnformatted(found.c_str());

  std::optional<std::size_t> effect_request;
  std::optional<std::size_t> instrument_request;
  const float hint_height = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginChild("##plugin_catalogue", ImVec2(0.0f, -hint_height))) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(view.catalogue.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const std::size_t row = static_cast<std::size_t>(i);
        const model::PluginDescriptor& d = view.catalogue[row];
        ImGui::PushID(i);
        draw_plugin_drag_row(row, d);
        ImGui::SameLine();
        const std::string name = model::display_name(d);
        ImGui::TextUnformatted(name.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Load as Effect")) effect_request = row;
        ImGui::SameLine();
        if (ImGui::SmallButton("Load as Instrument")) instrument_request = row;
        ImGui::SameLine();
        if (ImGui::SmallButton("Blacklist")) doc_handle->lock()->plugin_manager.blacklist.push_back(d.id);
        ImGui::PopID();
      }
    }
  }
  ImGui::EndChild();
  widgets::styled_text(widgets::TextStyle::small(),
                       "Drag \xE2\xA0\xBF onto mixer strips or instrument rack. Shift+drop = instrument role.",
                       widgets::weak_text_colour());

  // Loads: the target is decided from the copy, the record built unlocked and
  // attached under a short lock, finding the instrument again by id.
  if (effect_request) {
    const model::PluginDescriptor& d = view.catalogue[*effect_request];
    if (view.selected_instrument || !view.selection_set) {
      model::HostedPlugin record = plugins::new_from_descriptor_with_role(d, PluginLoadRole::Effect, hooks.probe);
      bool attached = false;
      {
        auto doc = doc_handle->lock();
        if (!view.selected_instrument) {
          doc->master_plugin_inserts.push_back(std::move(record));
          attached = true;
        } else if (model::Instrument* inst = doc->instrument_by_id(*view.selected_instrument)) {
          inst->plugin_inserts.push_back(std::move(record));
          attached = true;
        }
      }
      if (attached) {
        print_stdout_line(fmt::format("Loaded {} as plugin effect insert\n", d.name));
        plugins_changed = true;
      }
    }
  }
  if (instrument_request && view.selected_instrument) {
    const model::PluginDescriptor& d = view.catalogue[*instrument_request];
    model::HostedPlugin record = plugins::new_from_descriptor_with_role(d, PluginLoadRole::Instrument, hooks.probe);
    bool attached = false;
    {
      auto doc = doc_handle->lock();
      if (model::Instrument* inst = doc->instrument_by_id(*view.selected_instrument)) {
        inst->plugin_instrument = std::move(record);
        attached = true;
      }
    }
    if (attached) {
      print_stdout_line(fmt::format("Loaded {} as plugin instrument source (MIDI-driven)\n", d.name));
      plugins_changed = true;
    }
  }
}

}  // namespace quorindel::ui::panels
