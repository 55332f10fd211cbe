/*
 * Draws one frame of the mixer and gathers what the caller must pass on to the engine. A draw
 * first steps the smoothed levels, then draws the header, the strip row and, when a strip is
 * selected, its detail area, with edits written straight into the document. Strips answer with
 * small result structs, which the row merges into one output. Levels, selection and measured strip
 * heights live in the panel between frames, so the layout of one frame rests on sizes taken in the
 * one before. Plug-in loads are only queued while drawing; a separate function carries them out
 * once the document is unlocked.
 */
#include "ui/panels/mixer_panel.hpp"

// Sections: [Meters] [Loads] [Panel] [Strip row]

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/widgets/text.hpp"

namespace quorindel::ui::panels {

// [Meters] ----------------------------------------------------------------------------

void MixerPanelUi::smooth_meters(const audio::MeterSnapshot& meters, float dt) {
  // The share of the old level that is kept. At 60 frames a second dt is about 0.0167, so c is
  // about 0.942 and a level covers 5.8 % of the distance to its peak. From dt of about 0.286 s
  // upward c is 0 and levels jump straight to the peak.
  const float c = std::fmin(std::fmax(1.0f - 3.5f * dt, 0.0f), 1.0f);  // NaN gives 0
  const float k = 1.0f - c;
  master_level = meters.master_peak * k + master_level * c;
  for (std::size_t i = 0; i < send_return_levels.size(); ++i) {
    send_return_levels[i] = meters.send_levels[i] * k + send_return_levels[i] * c;
  }
  // Instruments: toward the snapshot's level, or toward 0 when it has none.
  for (auto& [id, level] : instrument_levels) {
    const float* peak = meters.instrument_levels.find(id);
    level = (peak != nullptr ? *peak * k : 0.0f) + level * c;
  }
  for (const auto& [id, peak] : meters.instrument_levels) {
    // Only ids new to the map get a value here: they take one step up from 0. Known ids were
    // already stepped in the loop above, and writing them again would move them twice in one
    // frame.
    if (const auto [it, inserted] = instrument_levels.try_emplace(id, 0.0f); inserted) it->second = peak * k;
  }
  // Buses: a bus missing from the snapshot keeps its level.
  for (const auto& [id, peak] : meters.bus_levels) {
    // A bus seen for the first time starts from 0 and takes the same step as the others.
    float& level = bus_levels.try_emplace(id, 0.0f).first->second;
    level = peak * k + level * c;
  }
}

// [Loads] -----------------------------------------------------------------------------

void apply_pending_loads(const SharedSequencerState& document, MixerDrawOutput& out,
                         const plugins::ProbeOptions& probe) {
  for (const PendingPluginLoad& load : out.plugin_loads) {
    PluginLoadResult result = load_plugin_unlocked(document, load, probe);
    if (!document) continue;
    // With an empty document the loop has already moved on, so that load leaves neither a message
    // nor a reload flag.
    out.messages.push_back(std::move(result.message));
    if (result.changed) out.reload_needed = true;
  }
  // Emptied so that a second call with the same output does not repeat the loads.
  out.plugin_loads.clear();
}

// [Panel] -----------------------------------------------------------------------------

MixerDrawOutput MixerPanelUi::draw(model::SequencerState& doc, const audio::MeterSnapshot& meters,
                                   std::span<const model::PluginDescriptor> catalogue, float bpm, const char* salt) {
  // One call makes one smoothing step, so drawing the same object twice in a frame would move its
  // meters twice.
  smooth_meters(meters, ImGui::GetIO().DeltaTime);
  MixerDrawOutput out;
  // The salt keeps widget ids apart when more than one host draws the panel.
  ImGui::PushID(salt);
  draw_scoped(doc, catalogue, bpm, out);
  ImGui::PopID();
  return out;
}

// Does neither the smoothing nor the id scope; a caller that skips draw() has to supply both.
void MixerPanelUi::draw_scoped(model::SequencerState& doc, std::span<const model::PluginDescriptor> catalogue,
                               float bpm, MixerDrawOutput& out) {
  // Header.
  widgets::styled_text(widgets::TextStyle::heading(), "Mixer");
  ImGui::SameLine(0.0f, 3.0f);
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine(0.0f, 3.0f);
  if (ImGui::Button("+ Bus")) {
    // The id comes from a counter in the document, and the name counts from one: with next_bus_id
    // 4 the bus gets id 4 and the name "Bus 5". The append happens before the strip row takes
    // references into doc.buses, so growing the vector cannot leave one dangling, and the new
    // strip already appears in this frame.
    model::Bus bus;
    bus.id = doc.next_bus_id;
    bus.name = fmt::format("Bus {}", doc.next_bus_id + 1);
    bus.color = model::Rgb{140, 120, 200};
    bus.volume = 1.0f;
    bus.pan = 0.0f;
    doc.buses.push_back(std::move(bus));
    doc.next_bus_id += 1;
    out.effects_changed = true;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Add a mixer group bus for routing");
  ImGui::SameLine();
  if (ImGui::SmallButton("Clear selection")) selected_strip.reset();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Deselect strip FX detail");
  spaced_separator();

  // Strip row.
  const float row = row_height_ + ImGui::GetStyle().ScrollbarSize + ImGui::GetStyle().WindowPadding.y * 2.0f;
  // The height is that of the tallest strip in the previous frame (440 at first) plus the
  // scrollbar and both paddings: with a scrollbar of 14 and padding of 8 that is 440 + 14 + 16 =
  // 470.
  if (ImGui::BeginChild("##strip_row", ImVec2(0.0f, row), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    draw_strip_row(doc, catalogue, out);
  }
  // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
  ImGui::EndChild();

  // Detail area.
  if (!selected_strip) return;
  spaced_separator();
  // Takes the space left in the window within limits: 80 px left gives 120, 900 px left gives 360.
  const float height = std::clamp(ImGui::GetContentRegionAvail().y, 120.0f, 360.0f);
  if (ImGui::BeginChild("##strip_detail", ImVec2(0.0f, height))) {
    // Runs after the strip row, so a strip clicked in this frame shows its detail at once.
    draw_mixer_detail(*selected_strip, doc, catalogue, bpm, out);
  }
  ImGui::EndChild();
}

// Compares the position with the list sizes, not ids: with 3 instruments index 3 is dropped and
// index 2 stays. Sends and the master are fixed strips and need no check.
void MixerPanelUi::forget_stale_selection(std::size_t instrument_count, std::size_t bus_count) {
  if (!selected_strip) return;
  if ((selected_strip->kind == StripSelection::Kind::Instrument && selected_strip->index >= instrument_count) ||
      (selected_strip->kind == StripSelection::Kind::Bus && selected_strip->index >= bus_count)) {
    selected_strip.reset();
  }
}

// [Strip row] -------------------------------------------------------------------------

namespace {

// The values index strip_heights_, so their order must match its initial values. The enum is
// unscoped so that it converts to an index without a cast.
enum StripKind : std::size_t { kInstrumentKind = 0, kBusKind = 1, kSendKind = 2, kMasterKind = 3 };

}  // namespace

void MixerPanelUi::draw_strip_row(model::SequencerState& doc, std::span<const model::PluginDescriptor> catalogue,
                                  MixerDrawOutput& out) {
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  bool first = true;
  // ImGui reads a negative spacing in SameLine as the style's default.
  float gap = -1.0f;  // before the next strip: the default spacing, 3 px after a separator
  float tallest = 0.0f;
  // A separator with 6 px of space, between the strip groups.
  auto row_separator = [&] {
    // Without instruments the separator is the first item of the row, and there is nothing to stay
    // on the line with.
    if (!first) ImGui::SameLine(0.0f, 3.0f);
    first = false;
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    gap = 3.0f;
  };
  // Runs one strip, or lays it out as space when it is scrolled out of view.
  auto strip = [&](StripKind kind, const char* scope, std::uint64_t id, auto&& draw) {
    if (!first) ImGui::SameLine(0.0f, gap);
    first = false;
    gap = -1.0f;
    const float x = ImGui::GetCursorScreenPos().x;
    // Skips only strips wholly outside the clip: with a clip from 0 to 800, a strip at x = -88 is
    // still drawn and one at -89 is not. The placeholder has the same width, so the scroll range
    // does not change, and its remembered height still counts toward the row.
    if (x > clip.Max.x || x + kStripWidth < clip.Min.x) {
      ImGui::Dummy(ImVec2(kStripWidth, strip_heights_[kind]));
      tallest = std::max(tallest, strip_heights_[kind]);
      return;
    }
    ImGui::PushID(scope);
    // ImGui takes int ids, so the 64-bit id is pushed in two parts: the low 31 bits, then the bits
    // above. Id 0 gives (0, 0) and id 2^31 gives (0, 1). The scope string keeps an instrument and
    // a bus with equal ids apart.
    ImGui::PushID(static_cast<int>(id & 0x7fffffffu));
    ImGui::PushID(static_cast<int>(id >> 31));
    draw();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    // Measures the last item, which is the whole frame because the strip functions finish with
    // StripFrame::end(). An item added after that call would be measured instead.
    strip_heights_[kind] = ImGui::GetItemRectSize().y;
    tallest = std::max(tallest, strip_heights_[kind]);
  };
  auto selected = [&](StripSelection s) { return selected_strip == s; };

  for (std::size_t i = 0; i < doc.instruments.size(); ++i) {
    model::Instrument& inst = doc.instruments[i];
    strip(kInstrumentKind, "inst", inst.id, [&] {
      const auto it = instrument_levels.find(inst.id);
      StripOutput s = draw_instrument_strip(i, inst, doc.buses, it == instrument_levels.end() ? 0.0f : it->second,
                                            selected(StripSelection::instrument(i)), catalogue);
      // The fill was chosen before the click was known, so the highlight follows in the next
      // frame.
      if (s.clicked) selected_strip = StripSelection::instrument(i);
      if (s.channel_changed) out.changed_instruments.push_back(inst);
      if (s.effects_changed) out.effects_changed = true;
      if (s.plugin_load) out.plugin_loads.push_back(std::move(*s.plugin_load));
      std::move(s.editor_requests.begin(), s.editor_requests.end(), std::back_inserter(out.editor_requests));
    });
  }
  if (!doc.buses.empty()) row_separator();
  for (std::size_t j = 0; j < doc.buses.size(); ++j) {
    model::Bus& bus = doc.buses[j];
    strip(kBusKind, "bus", bus.id, [&] {
      const auto it = bus_levels.find(bus.id);
      StripOutput s = draw_bus_strip(j, bus, it == bus_levels.end() ? 0.0f : it->second,
                                     selected(StripSelection::bus(j)), catalogue);
      if (s.clicked) selected_strip = StripSelection::bus(j);
      if (s.bus_channel_changed) {
        const BusChannelChange change{bus.id, bus.volume, bus.pan};
        auto same = std::find_if(out.changed_buses.begin(), out.changed_buses.end(),
                                 [&](const BusChannelChange& c) { return c.bus == bus.id; });
        // A bus already listed has its entry overwritten, which keeps the newest volume and pan.
        if (same != out.changed_buses.end()) *same = change; else out.changed_buses.push_back(change);
      }
      if (s.plugin_load) out.plugin_loads.push_back(std::move(*s.plugin_load));
      std::move(s.editor_requests.begin(), s.editor_requests.end(), std::back_inserter(out.editor_requests));
    });
  }
  row_separator();
  for (std::size_t k = 0; k < model::kSendCount; ++k) {
    strip(kSendKind, "send", k, [&] {
      // Send strips have no fader and no loader, so only clicks and editor requests are taken
      // over.
      StripOutput s = draw_send_strip(k, k == 0 ? "Send A" : "Send B", send_return_levels[k],
                                      selected(StripSelection::send(k)), doc.send_plugin_inserts[k]);
      if (s.clicked) selected_strip = StripSelection::send(k);
      std::move(s.editor_requests.begin(), s.editor_requests.end(), std::back_inserter(out.editor_requests));
    });
  }
  row_separator();
  strip(kMasterKind, "master", 0, [&] {
    StripOutput s = draw_master_strip(doc.master_volume, master_level, selected(StripSelection::master()),
                                      doc.master_plugin_inserts, doc.master_effects.size(), catalogue);
    if (s.clicked) selected_strip = StripSelection::master();
    if (s.master_volume_changed) out.master_volume_changed = true;
    if (s.plugin_load) out.plugin_loads.push_back(std::move(*s.plugin_load));
    std::move(s.editor_requests.begin(), s.editor_requests.end(), std::back_inserter(out.editor_requests));
  });
  // Read by draw_scoped in the next frame to size the scrolling child.
  row_height_ = tallest;
}

}  // namespace quorindel::ui::panels
