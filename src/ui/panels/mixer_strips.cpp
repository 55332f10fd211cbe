/*
 * Draws the channel strips and the small widgets they are made of. A strip opens a StripFrame,
 * places its controls from top to bottom and closes the frame, which paints the background behind
 * them and tells whether the bare area was clicked. Faders, switches and routes change the model
 * through references, while the returned StripOutput says what kind of change it was. Editor
 * requests and plug-in loads are only reported there, for the panel to collect. Nothing is kept
 * between frames, so selection and level come in as arguments.
 */
#include "ui/panels/mixer_panel.hpp"

// The four strip kinds and their pieces.
//
// Sections: [Pieces] [Strip frame] [Instrument strip] [Bus strip] [Send and master strips]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/panels/ms_button.hpp"
#include "ui/widgets/sliders.hpp"
#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

// [Pieces] -----------------------------------------------------------------------------

ImU32 meter_fill_colour(float level) noexcept {
  // Both comparisons are strict: exactly 0.95 is still amber and exactly 0.7 still green. NaN
  // fails both and gives green, but its filled height is 0, so the colour is not painted.
  if (level > 0.95f) return IM_COL32(220, 60, 60, 255);
  if (level > 0.7f) return IM_COL32(255, 200, 60, 255);
  return IM_COL32(72, 180, 96, 255);
}

float meter_fill_height(float level, float height) noexcept {
  const float clamped = std::fmin(std::fmax(level, 0.0f), 1.0f);  // NaN gives 0
  // With a height of 72, level 0.5 gives 36 and level 1.5 gives the full 72. The outer fmax turns
  // a negative or NaN height into 0.
  return std::fmax(height * clamped, 0.0f);
}

std::string truncate_name(std::string_view text, std::size_t max_chars) {
  return widgets::truncate_label(text, max_chars);
}

std::string route_closed_text(const std::optional<std::uint64_t>& output_bus) {
  return output_bus ? fmt::format("Bus {}", *output_bus) : std::string("Master");
}

void draw_peak_meter(float level) {
  // Taken before Dummy, which reserves the space and moves the cursor on.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(kMeterSize);
  const ImVec2 max(min.x + kMeterSize.x, min.y + kMeterSize.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, IM_COL32(24, 24, 24, 255), 2.0f);
  const float h = meter_fill_height(level, kMeterSize.y);
  // Screen y grows downward, so the bar rises from max.y: level 0.25 fills 18 of the 72 px,
  // starting at max.y - 18. The colour gets the raw level, the height the clamped one.
  if (h > 0.5f) draw->AddRectFilled(ImVec2(min.x, max.y - h), max, meter_fill_colour(level), 2.0f);
}

bool plugin_badge_button(const char* label, bool highlighted) {
  ImGui::PushStyleColor(ImGuiCol_Button, highlighted ? IM_COL32(64, 140, 255, 255) : IM_COL32(56, 64, 80, 255));
  const bool clicked = widgets::min_size_button(label, ImVec2(28.0f, 18.0f));
  // Popped right after the button so that the colour does not carry over to later widgets.
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Open plugin editor");
  return clicked;
}

void draw_plugin_badges(std::span<const model::HostedPlugin> inserts, const plugins::PluginRackTarget& rack,
                        std::vector<EditorTarget>& requests) {
  if (inserts.empty()) return;
  widgets::WrappingRow row(2.0f);
  for (std::size_t s = 0; s < inserts.size(); ++s) {
    const std::string label = fmt::format("P{}", s + 1);
    // The row needs the width before the badge is drawn to decide whether to wrap. It is computed
    // as text plus padding on both sides, with the badge's minimum of 28: text 14 wide with
    // padding 4 makes 22, so 28 is used.
    row.place(std::max(28.0f, ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f));
    // Labels count from one and slots from zero, so "P1" opens slot 0.
    if (plugin_badge_button(label.c_str(), false)) requests.push_back(slot_editor_target({rack, s}));
  }
}

namespace {

// Unformatted output shows a percent sign in a name as it is, instead of reading it as a format.
void text(const std::string& s) { ImGui::TextUnformatted(s.c_str()); }

void swatch(ImU32 colour) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // Reserves the same 8 by 28 px that are painted, so a following SameLine continues to the right
  // of the colour bar.
  ImGui::Dummy(ImVec2(8.0f, 28.0f));
  ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + 8.0f, min.y + 28.0f), colour, 2.0f);
}

ImU32 rgb(const model::Rgb& c) { return IM_COL32(c[0], c[1], c[2], 255); }

// [Strip frame] --------------------------------------------------------------------------

// The strip's frame: fill painted behind the content once its height is
// known; a press on the frame that no control inside takes is a click.
class StripFrame {
 public:
  // Splits the drawing into two layers and sends the content to the upper one, since the fill can
  // be sized only after the content. Group, item width and split stay open until end(), and there
  // is no destructor to close them, so end() must be called exactly once, after the last control.
  explicit StripFrame(ImU32 fill) : fill_(fill) {
    draw_ = ImGui::GetWindowDrawList();
    // A splitter of its own leaves the draw list's built-in channels free for widgets inside the
    // strip.
    splitter_.Split(draw_, 2);
    splitter_.SetCurrentChannel(draw_, 1);
    start_ = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start_.x + kStripMargin, start_.y + kStripMargin));
    ImGui::BeginGroup();
    // The inner width is 88 - 2 * 6 = 76 px.
    ImGui::PushItemWidth(kStripWidth - 2.0f * kStripMargin);
  }

  // Ends the frame; true when it was clicked.
  bool end() {
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so its lower edge is the end of the
    // content: 300 px of controls give a frame of 6 + 300 + 6 = 312. The width is fixed at 88
    // whatever the content measures.
    const ImRect rect(start_, ImVec2(start_.x + kStripWidth, ImGui::GetItemRectMax().y + kStripMargin));
    // Layer 0 lies under layer 1 after the merge, which puts the fill behind controls that were
    // drawn before it.
    splitter_.SetCurrentChannel(draw_, 0);
    draw_->AddRectFilled(rect.Min, rect.Max, fill_, 4.0f);
    splitter_.Merge(draw_);
    // Goes back to the corner and registers the full rectangle as one item. SameLine then
    // continues after the frame, margins included, and draw_strip_row can read its height as the
    // last item's size.
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::ItemSize(rect.GetSize());
    ImGui::ItemAdd(rect, ImGui::GetID("strip"));
    const ImGuiContext& g = *GImGui;
    // A control under the mouse sets HoveredId, and one being held sets ActiveId, so either keeps
    // the press from also selecting the strip. IsWindowHovered rules out presses that belong to
    // another window or an open popup.
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) && ImGui::IsWindowHovered() && g.HoveredId == 0 &&
           g.ActiveId == 0 && ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
  }

 private:
  ImDrawList* draw_ = nullptr;
  ImDrawListSplitter splitter_;
  ImVec2 start_;
  ImU32 fill_;
};

// The name row: swatch, then the shortened name.
void name_row(ImU32 colour, std::string_view name) {
  swatch(colour);
  ImGui::SameLine();
  text(truncate_name(name, kStripNameChars));
}

std::optional<PendingPluginLoad> dropped_load(const std::optional<DraggedPlugin>& dropped,
                                              std::span<const model::PluginDescriptor> catalogue, bool instrument_channel,
                                              const PluginDropTarget& target) {
  // Shift is read here, in the frame that handles the drop, not when the drag began.
  return pending_load_for_drop(dropped, catalogue, instrument_channel, ImGui::GetIO().KeyShift, target);
}

}  // namespace

// [Instrument strip] ------------------------------------------------------------------------

StripOutput draw_instrument_strip(std::size_t position, model::Instrument& instrument,
                                  std::span<const model::Bus> buses, float level, bool selected,
                                  std::span<const model::PluginDescriptor> catalogue) {
  StripOutput out;
  StripFrame frame(selected ? IM_COL32(44, 50, 62, 255) : IM_COL32(32, 36, 44, 255));
  name_row(rgb(instrument.color), instrument.name);
  draw_peak_meter(level);
  // Volume, pan, mute, solo and both sends share one flag, because the panel reports the change as
  // a copy of the whole instrument.
  if (widgets::vertical_fader(instrument.volume, 0.0f, 1.0f, 1.0f,
                              "Channel fader \xE2\x80\x94 double-click reset, Ctrl+wheel fine adjust")
          .changed) {
    out.channel_changed = true;
  }
  ImGui::PushID("pan");
  if (widgets::fine_slider(instrument.pan, -1.0f, 1.0f, 0.0f,
                           "Stereo pan \xE2\x80\x94 double-click center, Ctrl+wheel fine adjust", instrument.id)
          .changed) {
    out.channel_changed = true;
  }
  ImGui::PopID();
  if (ms_button(instrument.is_muted, "M", kMuteOnColour)) {
    instrument.is_muted = !instrument.is_muted;
    out.channel_changed = true;
  }
  ImGui::SameLine();
  if (ms_button(instrument.is_solo, "S", kSoloOnColour)) {
    instrument.is_solo = !instrument.is_solo;
    out.channel_changed = true;
  }
  // Two boxes and the gap between them fill the inner width: with a spacing of 8 each is (88 - 12
  // - 8) / 2 = 34 px.
  const float half = (kStripWidth - 2.0f * kStripMargin - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
  ImGui::SetNextItemWidth(half);
  // AlwaysClamp also limits values typed in after Ctrl+click; a plain drag range would let a typed
  // 5 through.
  if (ImGui::DragFloat("##send_a", &instrument.send_levels[0], 0.01f, 0.0f, 1.0f, "A %.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    out.channel_changed = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Send A level");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(half);
  if (ImGui::DragFloat("##send_b", &instrument.send_levels[1], 0.01f, 0.0f, 1.0f, "B %.2f",
                       ImGuiSliderFlags_AlwaysClamp)) {
    out.channel_changed = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Send B level");

  ImGui::SetNextItemWidth(76.0f);
  const std::string closed = route_closed_text(instrument.output_bus);
  if (ImGui::BeginCombo("##route", closed.c_str())) {
    // An empty output_bus means the master, so choosing it clears the optional. Routing raises
    // effects_changed, not channel_changed, because it needs the reload and not just a channel
    // update.
    if (ImGui::Selectable("Master", !instrument.output_bus.has_value())) {
      instrument.output_bus.reset();
      out.effects_changed = true;
    }
    for (std::size_t j = 0; j < buses.size(); ++j) {
      // The row gets its id from the position, and the name is painted over a blank selectable.
      // Two buses with the same name, an empty name or one containing "##" therefore still work as
      // separate rows.
      ImGui::PushID(static_cast<int>(j));
      const bool chosen = instrument.output_bus == buses[j].id;
      // Saved before Selectable moves the cursor, so that the name lands on its own row.
      const ImVec2 pos = ImGui::GetCursorScreenPos();
      if (ImGui::Selectable("##route_bus", chosen, 0, ImVec2(0.0f, ImGui::GetTextLineHeight()))) {
        instrument.output_bus = buses[j].id;
        out.effects_changed = true;
      }
      ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), buses[j].name.c_str());
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }

  draw_plugin_badges(instrument.plugin_inserts, plugins::PluginRackTarget::Instrument{instrument.id},
                     out.editor_requests);
  if (instrument.plugin_instrument) {
    if (plugin_badge_button("Inst", true)) out.editor_requests.push_back(generator_editor_target(instrument.id));
  }
  // The target carries the instrument's id, not its position, so the load, which runs later and
  // unlocked, does not depend on the list order.
  const PluginDropTarget target = PluginDropTarget::Instrument{instrument.id};
  if (std::optional<QuickLoadChoice> pick = quick_load_button(catalogue)) {
    out.plugin_load = PendingPluginLoad{std::move(pick->descriptor), pick->role, target};
  }
  // A strip reports at most one load per frame; if a pick and a drop came together, the drop would
  // replace the pick. The argument true marks this as an instrument channel; the bus and master
  // strips pass false.
  if (auto load = dropped_load(plugin_drop_zone("drop", "Drop plugin", "FX/Inst"), catalogue, true, target)) {
    out.plugin_load = std::move(load);
  }
  // The position counts from zero, so the first strip shows "#0".
  text(fmt::format("#{}", position));
  out.clicked = frame.end();
  return out;
}

// [Bus strip] -----------------------------------------------------------------------------

StripOutput draw_bus_strip(std::size_t position, model::Bus& bus, float level, bool selected,
                           std::span<const model::PluginDescriptor> catalogue) {
  StripOutput out;
  StripFrame frame(selected ? IM_COL32(48, 44, 62, 255) : IM_COL32(34, 32, 44, 255));
  name_row(rgb(bus.color), bus.name);
  draw_peak_meter(level);
  // Sets the bus flag, not channel_changed: the panel reports a bus as id, volume and pan, without
  // a copy of the whole bus.
  if (widgets::vertical_fader(bus.volume, 0.0f, 1.0f, 1.0f, "Bus fader").changed) out.bus_channel_changed = true;
  // Counts the built-in effects only; hosted plug-ins appear as badges below.
  text(fmt::format("{} FX", bus.effects.size()));
  draw_plugin_badges(bus.plugin_inserts, plugins::PluginRackTarget::Bus{bus.id}, out.editor_requests);
  const PluginDropTarget target = PluginDropTarget::Bus{bus.id};
  if (std::optional<QuickLoadChoice> pick = quick_load_button(catalogue)) {
    out.plugin_load = PendingPluginLoad{std::move(pick->descriptor), pick->role, target};
  }
  if (auto load = dropped_load(plugin_drop_zone("drop", "Drop FX", "FX"), catalogue, false, target)) {
    out.plugin_load = std::move(load);
  }
  text(fmt::format("G{}", position));
  out.clicked = frame.end();
  return out;
}

// [Send and master strips] ------------------------------------------------------------------

StripOutput draw_send_strip(std::size_t index, std::string_view name, float level, bool selected,
                            std::span<const model::HostedPlugin> inserts) {
  StripOutput out;
  StripFrame frame(selected ? IM_COL32(44, 50, 62, 255) : IM_COL32(32, 36, 44, 255));
  swatch(index == 0 ? IM_COL32(100, 180, 255, 255) : IM_COL32(180, 140, 255, 255));
  // A string_view need not end in a zero byte, so the end is passed explicitly.
  ImGui::TextUnformatted(name.data(), name.data() + name.size());
  draw_peak_meter(level);
  ImGui::TextUnformatted("Return");
  // Sends are addressed by index, as they have no id of their own here.
  draw_plugin_badges(inserts, plugins::PluginRackTarget::Send{index}, out.editor_requests);
  out.clicked = frame.end();
  return out;
}

StripOutput draw_master_strip(float& master_volume, float level, bool selected,
                              std::span<const model::HostedPlugin> inserts, std::size_t builtin_effect_count,
                              std::span<const model::PluginDescriptor> catalogue) {
  StripOutput out;
  StripFrame frame(selected ? IM_COL32(52, 48, 38, 255) : IM_COL32(36, 34, 30, 255));
  swatch(IM_COL32(220, 180, 80, 255));
  ImGui::SameLine();
  ImGui::TextUnformatted("Master");
  draw_peak_meter(level);
  // The reference leads into the document, so the new volume is already stored when the flag is
  // set.
  if (widgets::vertical_fader(master_volume, 0.0f, 1.0f, 1.0f,
                              "Master fader \xE2\x80\x94 double-click unity, Ctrl+wheel fine adjust")
          .changed) {
    out.master_volume_changed = true;
  }
  // Built-in effects come first, then hosted plug-ins: 3 and 2 give "3 FX · 2 plug". The escaped
  // bytes are the middle dot in UTF-8.
  text(fmt::format("{} FX \xC2\xB7 {} plug", builtin_effect_count, inserts.size()));
  draw_plugin_badges(inserts, plugins::PluginRackTarget::Master{}, out.editor_requests);
  const PluginDropTarget target = PluginDropTarget::Master{};
  if (std::optional<QuickLoadChoice> pick = quick_load_button(catalogue)) {
    out.plugin_load = PendingPluginLoad{std::move(pick->descriptor), pick->role, target};
  }
  if (auto load = dropped_load(plugin_drop_zone("drop", "Drop FX", "FX"), catalogue, false, target)) {
    out.plugin_load = std::move(load);
  }
  // Must stay last: the frame's height and the click test both depend on the controls before it.
  out.clicked = frame.end();
  return out;
}

}  // namespace quorindel::ui::panels
