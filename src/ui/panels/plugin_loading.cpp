/*
 * Turns a dragged or picked catalogue entry into a plug-in record attached to the document. A grip
 * publishes the entry's id in the registry and ImGui carries only a serial; the drop zone trades
 * that serial back for the id, which is looked up in the catalogue to form a pending load. Loading
 * checks the target, builds the record and attaches it, and the attach step checks again because
 * it dereferences its lookups directly. On a shared document the build runs between two separate
 * locks, so nothing found under the first may be kept for the second.
 */
#include "ui/panels/plugin_loading.hpp"

// Sections: [Targets and roles] [Drags] [Loading] [Widgets]

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>

#include "plugins/compat.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

using model::PluginCategory;

// [Targets and roles] -----------------------------------------------------------------

PluginLoadRole instrument_channel_drop_role(PluginCategory category, bool shift_held) noexcept {
  // Shift works in one direction only: it gives an effect the Instrument role, while an instrument
  // plug-in gets that role with or without it.
  return shift_held || category == PluginCategory::Instrument ? PluginLoadRole::Instrument : PluginLoadRole::Effect;
}

PluginLoadRole effect_rack_drop_role(PluginCategory category) noexcept {
  return category == PluginCategory::Instrument ? PluginLoadRole::Instrument : PluginLoadRole::Effect;
}

// The result points into the caller's catalogue, so it is valid only while that storage stays
// unchanged; copy the descriptor to keep it longer.
const model::PluginDescriptor* find_descriptor_in(std::span<const model::PluginDescriptor> catalogue,
                                                  std::string_view id) noexcept {
  for (const model::PluginDescriptor& d : catalogue) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// [Drags] ---------------------------------------------------------------------------

PluginDragPayload PluginDragRegistry::publish(DraggedPlugin plugin) {
  // Numbering starts at 1, which leaves 0 free to mean no drag. If one drag got serial 1 and the
  // next gets 2, a payload still carrying 1 no longer matches and finds nothing.
  serial_ = next_serial_++;
  plugin_ = std::move(plugin);
  return PluginDragPayload{serial_};
}

// Looks without ending the drag. The pointer refers to the registry's own member, so a later
// publish or take changes what it shows.
const DraggedPlugin* PluginDragRegistry::peek(PluginDragPayload payload) const noexcept {
  return payload.serial != 0 && payload.serial == serial_ ? &plugin_ : nullptr;
}

std::optional<DraggedPlugin> PluginDragRegistry::take(PluginDragPayload payload) {
  // The zero test is needed on its own: an idle registry also holds serial 0, so a default payload
  // would otherwise match it and yield an empty plug-in.
  if (payload.serial == 0 || payload.serial != serial_) return std::nullopt;
  // Clearing the serial makes a second take with the same payload return nothing, so one drag is
  // delivered at most once.
  serial_ = 0;
  return std::exchange(plugin_, {});
}

PluginDragRegistry& plugin_drag_registry() {
  static PluginDragRegistry registry;
  return registry;
}

// [Loading] -------------------------------------------------------------------------

namespace {

using Target = PluginDropTarget;

// Adds no newline, so the text passed in must end with its own.
void print_stderr_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The kind of target is judged before the id is looked up, so a bus or the master gets the general
// message whether or not it exists. Both instrument variants need only an existing id.
std::optional<std::string> instrument_role_refusal(const model::SequencerState& doc, const Target& target) {
  std::uint64_t id = 0;
  if (const auto* inst = std::get_if<Target::Instrument>(&target)) {
    id = inst->id;
  } else if (const auto* source = std::get_if<Target::InstrumentSource>(&target)) {
    id = source->id;
  } else {
    return "Instruments can only be loaded on instrument channels";
  }
  if (doc.instrument_by_id(id) == nullptr) return fmt::format("Instrument #{} not found", id);
  return std::nullopt;
}

// Master matches none of the branches and is accepted as it stands, since it has neither an id nor
// an index that could be wrong.
std::optional<std::string> effect_role_refusal(const model::SequencerState& doc, const Target& target) {
  if (const auto* inst = std::get_if<Target::Instrument>(&target)) {
    if (doc.instrument_by_id(inst->id) == nullptr) return fmt::format("Instrument #{} not found", inst->id);
  } else if (std::holds_alternative<Target::InstrumentSource>(target)) {
    return "Use Instrument role for generator plugins";
  } else if (const auto* send = std::get_if<Target::Send>(&target)) {
    // The attach step indexes the send inserts with this number unchecked, so the bound has to be
    // enforced here.
    if (send->index >= model::kSendCount) return "Invalid send bus";
  } else if (const auto* bus = std::get_if<Target::Bus>(&target)) {
    if (doc.bus_by_id(bus->id) == nullptr) return fmt::format("Bus #{} not found", bus->id);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> plugin_load_refusal(const model::SequencerState& doc, const PluginDropTarget& target,
                                               PluginLoadRole role) {
  return role == PluginLoadRole::Instrument ? instrument_role_refusal(doc, target) : effect_role_refusal(doc, target);
}

model::HostedPlugin build_plugin_record(const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                        const plugins::ProbeOptions& probe) {
  model::HostedPlugin record = plugins::new_from_descriptor_with_role(descriptor, role, probe);
  // An empty parameter list is no failure: the record is returned and attached all the same, and
  // only a line on standard error tells of it.
  if (record.params.empty()) {
    const std::string name = model::display_name(descriptor);
    // Every instrument without parameters is announced, but an effect only when its match text
    // fits none of the deferred patterns.
    if (role == PluginLoadRole::Instrument) {
      print_stderr_line(fmt::format(
          "[plugin] Loaded instrument {} \xE2\x80\x94 parameter scan deferred until audio load or Params view.\n",
          name));
    } else if (!plugins::path_matches_any(plugins::descriptor_match_text(descriptor),
                                          plugins::kDeferredSnapshotPatterns)) {
      print_stderr_line(
          fmt::format("[plugin] Loaded {} without parameter cache \xE2\x80\x94 open Params to scan.\n", name));
    }
  }
  return record;
}

PluginLoadResult attach_plugin_record(model::SequencerState& doc, const model::PluginDescriptor& descriptor,
                                      const PluginDropTarget& target, PluginLoadRole role,
                                      model::HostedPlugin record) {
  // Repeated even when the caller has checked already, because the document may have changed
  // since. The unguarded dereferences and the send index below rely on this check passing under
  // the same hold on the document.
  if (std::optional<std::string> refusal = plugin_load_refusal(doc, target, role)) return {std::move(*refusal), false};
  const std::string name = model::display_name(descriptor);
  if (role == PluginLoadRole::Instrument) {
    // The instrument check lets through only Instrument and InstrumentSource targets, so a single
    // lookup by id serves both.
    model::Instrument& inst = *doc.instrument_by_id(target.payload());
    inst.plugin_instrument = std::move(record);
    return {fmt::format("Loaded {} as instrument on {}", name, inst.name), true};
  }
  if (const auto* i = std::get_if<Target::Instrument>(&target)) {
    model::Instrument& inst = *doc.instrument_by_id(i->id);
    // Inserts are appended, so loading the same plug-in twice gives two slots, unlike the
    // generator slot above, which holds one record.
    inst.plugin_inserts.push_back(std::move(record));
    return {fmt::format("Loaded {} as insert on {}", name, inst.name), true};
  }
  if (std::holds_alternative<Target::Master>(target)) {
    doc.master_plugin_inserts.push_back(std::move(record));
    return {fmt::format("Loaded {} on Master", name), true};
  }
  if (const auto* s = std::get_if<Target::Send>(&target)) {
    doc.send_plugin_inserts[s->index].push_back(std::move(record));
    return {fmt::format("Loaded {} on Send {}", name, s->index == 0 ? "A" : "B"), true};
  }
  // Only a bus can reach this point: the other effect targets have returned above, and
  // InstrumentSource was refused by the check.
  model::Bus& bus = *doc.bus_by_id(target.payload());
  bus.plugin_inserts.push_back(std::move(record));
  return {fmt::format("Loaded {} on bus {}", name, bus.name), true};
}

PluginLoadResult load_plugin(model::SequencerState& doc, const model::PluginDescriptor& descriptor,
                             const PluginDropTarget& target, PluginLoadRole role, const plugins::ProbeOptions& probe) {
  // Checked before the call below because its arguments are evaluated first: the record would be
  // built, and the plug-in started, before the attach step could refuse.
  if (std::optional<std::string> refusal = plugin_load_refusal(doc, target, role)) return {std::move(*refusal), false};
  return attach_plugin_record(doc, descriptor, target, role, build_plugin_record(descriptor, role, probe));
}

PluginLoadResult load_plugin_unlocked(const SharedSequencerState& document, const PendingPluginLoad& load,
                                      const plugins::ProbeOptions& probe) {
  if (!document) return {};
  // A copy, so that the document's setting can be combined with the caller's options without
  // changing them.
  plugins::ProbeOptions options = probe;
  {
    // The inner scope releases this lock before the build. Holding it any longer would keep other
    // users of the document waiting while the plug-in starts.
    auto doc = document->lock();
    if (std::optional<std::string> refusal = plugin_load_refusal(*doc, load.target, load.role)) {
      return {std::move(*refusal), false};
    }
    // The manager's setting: off, the plug-in starts in process.
    options.run = options.run && doc->plugin_manager.use_subprocess_probe;
  }
  model::HostedPlugin record = build_plugin_record(load.descriptor, load.role, options);
  auto doc = document->lock();
  // The target is found again: it may have gone while the plug-in started.
  return attach_plugin_record(*doc, load.descriptor, load.target, load.role, std::move(record));
}

// [Widgets] -------------------------------------------------------------------------

std::optional<PendingPluginLoad> pending_load_for_drop(const std::optional<DraggedPlugin>& dropped,
                                                       std::span<const model::PluginDescriptor> catalogue,
                                                       bool instrument_channel, bool shift_held,
                                                       const PluginDropTarget& target) {
  // An empty drop is the normal case, so a panel can pass the zone's result straight in on every
  // frame.
  if (!dropped) return std::nullopt;
  const model::PluginDescriptor* d = find_descriptor_in(catalogue, dropped->descriptor_id);
  if (d == nullptr) return std::nullopt;  // rescanned while it was dragged
  const PluginLoadRole role =
      instrument_channel ? instrument_channel_drop_role(d->category, shift_held) : effect_rack_drop_role(d->category);
  // The descriptor is copied into the load, which may therefore outlive the catalogue it was found
  // in.
  return PendingPluginLoad{*d, role, target};
}

// ImGui's item spacing adds to each 1 px dummy, so the gap follows the style's ItemSpacing.y.
void spaced_separator() {
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0.0f, 1.0f));
}

// The frame's size is known only once the text has been laid out, yet the frame must lie behind
// it. The text is therefore drawn first into the upper channel, the background afterwards into the
// lower one, and merging puts them in the right order.
std::optional<DraggedPlugin> plugin_drop_zone(const char* id, std::string_view label, std::string_view hint) {
  constexpr float kMargin = 4.0f;
  ImGui::PushID(id);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImDrawListSplitter splitter;
  splitter.Split(draw, 2);
  splitter.SetCurrentChannel(draw, 1);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + kMargin, start.y + kMargin));
  ImGui::BeginGroup();
  const widgets::TextStyle small = widgets::TextStyle::small();
  widgets::styled_text(small, label, widgets::weak_text_colour());
  ImGui::SameLine();
  widgets::styled_text(small, hint, widgets::weak_text_colour());
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group. Text of 100 x 14 px placed 4 px inside the
  // start gives a zone of 108 x 22 px.
  const ImVec2 content_max = ImGui::GetItemRectMax();
  const ImRect zone(start, ImVec2(content_max.x + kMargin, content_max.y + kMargin));

  const ImGuiPayload* dragged = ImGui::GetDragDropPayload();
  const bool plugin_drag = dragged != nullptr && dragged->IsDataType(kPluginDragPayloadType);
  const bool other_drag = dragged != nullptr && !plugin_drag;
  // A plain rectangle test is used because the dragged grip is the active item, which keeps
  // ordinary hover queries on other items from answering.
  const bool over = plugin_drag && ImGui::IsMouseHoveringRect(zone.Min, zone.Max);
  // The zone brightens under a plug-in drag and fades to 35% while something else is dragged,
  // which shows that it will not accept it.
  ImU32 fill = ImGui::GetColorU32(over ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBg, other_drag ? 0.35f : 1.0f);
  splitter.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(zone.Min, zone.Max, fill, ImGui::GetStyle().FrameRounding);
  // Merging must come before further drawing in this window, or later items would land in the
  // lower channel.
  splitter.Merge(draw);

  // The cursor goes back to the corner so that margin and text together are laid out as one item.
  // Without this only the text would count, and the next widget would overlap the lower margin.
  ImGui::SetCursorScreenPos(zone.Min);
  ImGui::ItemSize(zone.GetSize());
  std::optional<DraggedPlugin> dropped;
  // ItemAdd makes the zone the last item, which BeginDragDropTarget refers to. It returns false
  // for a clipped zone, which then takes no drop.
  if (ImGui::ItemAdd(zone, ImGui::GetID("##zone")) && ImGui::BeginDragDropTarget()) {
    // Called without flags, this returns a payload only in the frame the mouse is released, so
    // hovering does not use up the drag.
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPluginDragPayloadType)) {
      if (payload->DataSize == static_cast<int>(sizeof(PluginDragPayload))) {
        PluginDragPayload serial;
        // Copied byte by byte, since ImGui hands the data over as untyped memory.
        std::memcpy(&serial, payload->Data, sizeof serial);
        dropped = plugin_drag_registry().take(serial);
      }
    }
    ImGui::EndDragDropTarget();
  }
  ImGui::PopID();
  return dropped;
}

void draw_plugin_drag_row(std::uint64_t key, const model::PluginDescriptor& descriptor) {
  static constexpr const char* kGrip = "\xE2\xA0\xBF";  // ⠿
  // PushID takes an int, so the 64-bit key goes in as two parts: key 5 gives 5 and 0, key
  // 0x80000005 gives 5 and 1, and the two rows keep different ids.
  ImGui::PushID(static_cast<int>(key & 0x7fffffffu));
  ImGui::PushID(static_cast<int>(key >> 31));
  const ImVec2 size = ImGui::CalcTextSize(kGrip);
  // Read before the button, which moves the cursor on; the glyph is then painted over its own hit
  // area.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##grip", size);
  ImGui::GetWindowDrawList()->AddText(pos, widgets::weak_text_colour(), kGrip);
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoDisableHover)) {
    const ImGuiPayload* current = ImGui::GetDragDropPayload();
    const ImGuiID source = ImGui::GetItemID();
    // This block runs in each frame of the drag. The payload in flight is kept only if its type
    // and source item match and the registry still knows its serial; otherwise the row publishes
    // again under a new one.
    bool published = current != nullptr && current->IsDataType(kPluginDragPayloadType) && current->SourceId == source;
    if (published) {
      PluginDragPayload serial;
      std::memcpy(&serial, current->Data, sizeof serial);
      published = plugin_drag_registry().peek(serial) != nullptr;
    }
    if (!published) {
      const PluginDragPayload serial =
          plugin_drag_registry().publish(DraggedPlugin{descriptor.id, model::display_name(descriptor)});
      ImGui::SetDragDropPayload(kPluginDragPayloadType, &serial, sizeof serial);
    }
    ImGui::TextUnformatted(kGrip);  // the grip follows the pointer
    ImGui::EndDragDropSource();
  }
  ImGui::PopID();
  ImGui::PopID();
}

namespace {

// Wide enough for the longest row's name and both its buttons (a long name
// must not push "Inst" out of view), at least 320 and at most the window's
// width less a margin.
float quick_load_list_width(std::span<const model::PluginDescriptor> catalogue) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Two buttons have four padded sides, and the name and two buttons on one row have two gaps
  // between them.
  const float buttons = ImGui::CalcTextSize("FX").x + ImGui::CalcTextSize("Inst").x + 4.0f * style.FramePadding.x +
                        2.0f * style.ItemSpacing.x;
  float widest = 0.0f;
  for (const model::PluginDescriptor& d : catalogue) {
    widest = std::max(widest, ImGui::CalcTextSize(model::display_name(d).c_str()).x);
  }
  const float wanted = widest + buttons + style.ScrollbarSize + 2.0f * style.WindowPadding.x;
  // The floor of 320 also keeps the clamp's bounds in order: a 300 px viewport would leave 260,
  // below the minimum. With 800 px the room is 760, so a wanted width of 900 becomes 760.
  const float room = std::max(320.0f, ImGui::GetMainViewport()->WorkSize.x - 40.0f);
  return std::clamp(wanted, 320.0f, room);
}

std::optional<QuickLoadChoice> quick_load_menu(std::span<const model::PluginDescriptor> catalogue) {
  std::optional<QuickLoadChoice> choice;
  ImGui::TextUnformatted("Quick Load plugin");
  spaced_separator();
  const float row = ImGui::GetFrameHeightWithSpacing();
  // With rows of 23 px, three entries give 69 px and ten stop at 200 and scroll. An empty
  // catalogue still gets the height of one row.
  const float height = std::min(200.0f, row * static_cast<float>(std::max<std::size_t>(catalogue.size(), 1)));
  // Measured when the list opens, not every frame it stays open.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID width_key = ImGui::GetID("##quick_load_width");
  // Zero stands for not yet measured, which covers a first draw where the window does not count as
  // appearing.
  if (ImGui::IsWindowAppearing() || storage->GetFloat(width_key, 0.0f) <= 0.0f) {
    storage->SetFloat(width_key, quick_load_list_width(catalogue));
  }
  ImGui::BeginChild("##quick_load_list", ImVec2(storage->GetFloat(width_key, 320.0f), height));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(catalogue.size()));
  // Only the visible rows are submitted, which relies on all rows having the same height.
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const model::PluginDescriptor& d = catalogue[static_cast<std::size_t>(i)];
      // The button labels repeat on each row, so the index is what tells their ids apart.
      ImGui::PushID(i);
      const std::string name = model::display_name(d);
      ImGui::TextUnformatted(name.c_str());
      ImGui::SameLine();
      if (ImGui::SmallButton("FX")) choice = QuickLoadChoice{d, PluginLoadRole::Effect};
      // Only a plain effect lacks the second button; an instrument is offered both roles.
      if (d.category != model::PluginCategory::Effect) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Inst")) choice = QuickLoadChoice{d, PluginLoadRole::Instrument};
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  // A button does not close its popup by itself as a menu item does, so a pick has to do it.
  if (choice) ImGui::CloseCurrentPopup();
  return choice;
}

}  // namespace

std::optional<QuickLoadChoice> quick_load_button(std::span<const model::PluginDescriptor> catalogue) {
  static constexpr const char* kButton = "\xE2\x8A\x95";  // ⊕
  static constexpr const char* kHover = "Quick load plugin onto this channel";
  std::optional<QuickLoadChoice> choice;
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Inside a popup, or a window with a menu bar, the list opens as a submenu; elsewhere a button
  // opens its own popup.
  if ((window->Flags & ImGuiWindowFlags_Popup) != 0 || (window->Flags & ImGuiWindowFlags_MenuBar) != 0) {
    if (ImGui::BeginMenu(kButton)) {
      choice = quick_load_menu(catalogue);
      ImGui::EndMenu();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kHover);
    return choice;
  }
  // OpenPopup and BeginPopup must run at the same id stack level, or the name would resolve to two
  // different popups.
  if (ImGui::Button(kButton)) ImGui::OpenPopup("##quick_load");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kHover);
  if (ImGui::BeginPopup("##quick_load")) {
    choice = quick_load_menu(catalogue);
    ImGui::EndPopup();
  }
  return choice;
}

}  // namespace quorindel::ui::panels
