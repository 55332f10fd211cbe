#pragma once
// The mixer: a header row, one horizontally scrolling row of channel strips
// (every instrument, every bus, send returns A and B, the master) and, under
// it, the effect detail area of the selected strip.
//
//   MixerPanelUi mixer;                               // the shell keeps one
//   // each frame, with the document locked:
//   MixerDrawOutput out = mixer.draw(*doc, meters, catalogue, doc->bpm, "mixer_overlay");
//   // unlocked: out.plugin_loads go through load_plugin_unlocked (apply_pending_loads)
//   // then: SetInstrumentChannel per changed instrument, SetBusChannel per changed
//   // bus, Reload 0x04 for effects_changed, 0x0C for reload_needed, ...
//
// The panel edits simple fields in place and reports by cost what the engine
// must learn: a channel (changed_instruments, changed_buses), the master
// volume, built-in chains and routing (effects_changed: Reload 0x04), or
// attached plug-ins (reload_needed: Reload 0x0C). It never loads a plug-in:
// every load it is asked for comes back in plugin_loads.
//
// Meters. Each frame, with dt the frame interval and c = clamp(1 − 3.5 dt, 0, 1),
// every level moves toward the snapshot's peak once: level := peak (1 − c) +
// level c. A constant full-scale signal therefore settles at full scale on
// every strip. An instrument missing from the snapshot decays by c; a bus
// missing from it keeps its level.
//
// Sections: [Selection and output] [Strips] [Detail area] [Panel]

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "audio/meters.hpp"
#include "model/sequencer_state.hpp"
#include "ui/panels/editor_target.hpp"
#include "ui/panels/plugin_loading.hpp"
#include "ui/panels/plugin_slots.hpp"
#include "ui/panels/shared_document.hpp"

namespace quorindel::ui::panels {

// [Selection and output] ------------------------------------------------------------

// A strip by position: instrument i, bus j, send 0/1 or the master.
struct StripSelection {
  enum class Kind : std::uint8_t { Instrument, Bus, Send, Master };
  Kind kind = Kind::Master;
  std::size_t index = 0;

  static StripSelection instrument(std::size_t i) { return {Kind::Instrument, i}; }
  static StripSelection bus(std::size_t j) { return {Kind::Bus, j}; }
  static StripSelection send(std::size_t k) { return {Kind::Send, k}; }
  static StripSelection master() { return {Kind::Master, 0}; }
  friend bool operator==(const StripSelection&, const StripSelection&) = default;
};

// A bus fader move, for SetBusChannel.
struct BusChannelChange {
  std::uint64_t bus = 0;
  float volume = 1.0f;
  float pan = 0.0f;
  friend bool operator==(const BusChannelChange&, const BusChannelChange&) = default;
};

struct MixerDrawOutput {
  // Copies, taken after the edit, of each instrument whose channel changed.
  std::vector<model::Instrument> changed_instruments;
  // Each bus whose fader moved (one entry per bus, the last value).
  std::vector<BusChannelChange> changed_buses;
  // Badge and "Open Editor" clicks, in click order.
  std::vector<EditorTarget> editor_requests;
  // One per plug-in load carried out (apply_pending_loads), in order.
  std::vector<std::string> messages;
  // "Unload" clicks, in order.
  std::vector<PluginUnloadRequest> unload_requests;
  // Loads asked for this frame, in strip order, then the detail area's.
  std::vector<PendingPluginLoad> plugin_loads;
  bool master_volume_changed = false;
  // Built-in effects added, removed, edited or switched, a side-chain source,
  // an output bus or a new bus: Reload 0x04 (channels and built-in chains).
  bool effects_changed = false;
  // A plug-in was attached: Reload 0x0C (plug-ins rebuilt).
  bool reload_needed = false;
};

struct StripOutput {
  std::vector<EditorTarget> editor_requests;
  std::optional<PendingPluginLoad> plugin_load;
  bool channel_changed = false;        // instrument volume, pan, mute, solo, sends
  bool bus_channel_changed = false;    // bus fader
  bool master_volume_changed = false;
  bool effects_changed = false;        // routing
  bool clicked = false;                // the strip's own area was clicked
};

// Carries out the frame's loads (unlocked; each locks the document briefly):
// messages appended, reload_needed set when one attached. Call after the
// document lock of the draw is released.
void apply_pending_loads(const SharedSequencerState& document, MixerDrawOutput& out,
                         const plugins::ProbeOptions& probe = {});

// [Strips] ---------------------------------------------------------------------------

inline constexpr float kStripWidth = 88.0f;
inline constexpr float kStripMargin = 6.0f;
inline const ImVec2 kMeterSize{18.0f, 72.0f};
inline constexpr std::size_t kStripNameChars = 10;

// Meter colour from the unclamped level: red above 0.95, amber above 0.7,
// else green.
ImU32 meter_fill_colour(float level) noexcept;
// Filled height: height × clamp(level, 0, 1); nothing is painted at 0.5 px or less.
float meter_fill_height(float level, float height) noexcept;
// The text shortened to `max_chars` characters ("…" as the last).
std::string truncate_name(std::string_view text, std::size_t max_chars);
// The route combo's closed text: "Master", or "Bus {id}".
std::string route_closed_text(const std::optional<std::uint64_t>& output_bus);

void draw_peak_meter(float level);
bool plugin_badge_button(const char* label, bool highlighted);
void draw_plugin_badges(std::span<const model::HostedPlugin> inserts, const plugins::PluginRackTarget& rack,
                        std::vector<EditorTarget>& requests);

StripOutput draw_instrument_strip(std::size_t position, model::Instrument& instrument,
                                  std::span<const model::Bus> buses, float level, bool selected,
                                  std::span<const model::PluginDescriptor> catalogue);
StripOutput draw_bus_strip(std::size_t position, model::Bus& bus, float level, bool selected,
                           std::span<const model::PluginDescriptor> catalogue);
StripOutput draw_send_strip(std::size_t index, std::string_view name, float level, bool selected,
                            std::span<const model::HostedPlugin> inserts);
StripOutput draw_master_strip(float& master_volume, float level, bool selected,
                              std::span<const model::HostedPlugin> inserts, std::size_t builtin_effect_count,
                              std::span<const model::PluginDescriptor> catalogue);

// [Detail area] ----------------------------------------------------------------------

using NamedIds = std::vector<std::pair<std::uint64_t, std::string>>;

// "SC: —", "SC: Master", "SC: {instrument}" / "SC: Inst #{id}", "SC: {bus}" / "SC: Bus #{id}".
std::string sidechain_closed_text(const model::SidechainSource& source, const NamedIds& instruments,
                                  const NamedIds& buses);

bool sidechain_source_combo(model::SidechainSource& source, const NamedIds& instruments, const NamedIds& buses,
                            const char* id);

void draw_mixer_detail(const StripSelection& selection, model::SequencerState& doc,
                       std::span<const model::PluginDescriptor> catalogue, float bpm, MixerDrawOutput& out);

// [Panel] ----------------------------------------------------------------------------

class MixerPanelUi {
 public:
  std::optional<StripSelection> selected_strip;
  std::unordered_map<std::uint64_t, float> instrument_levels;
  std::unordered_map<std::uint64_t, float> bus_levels;
  std::array<float, 2> send_return_levels{0.0f, 0.0f};
  float master_level = 0.0f;

  // One smoothing step (see the header comment); dt in seconds.
  void smooth_meters(const audio::MeterSnapshot& meters, float dt);

  // Smooths the meters with the toolkit's frame interval, then draws the
  // panel inside a child scope named by `salt` (one per host).
  MixerDrawOutput draw(model::SequencerState& doc, const audio::MeterSnapshot& meters,
                       std::span<const model::PluginDescriptor> catalogue, float bpm, const char* salt);
  void draw_scoped(model::SequencerState& doc, std::span<const model::PluginDescriptor> catalogue, float bpm,
                   MixerDrawOutput& out);

  // After an undo, redo or project load: forgets a selection past its list.
  void forget_stale_selection(std::size_t instrument_count, std::size_t bus_count);

 private:
  void draw_strip_row(model::SequencerState& doc, std::span<const model::PluginDescriptor> catalogue,
                      MixerDrawOutput& out);

  // Heights of the strip kinds as last drawn (strips scrolled out of view
  // are laid out as space of this size).
  std::array<float, 4> strip_heights_{420.0f, 360.0f, 200.0f, 360.0f};
  float row_height_ = 440.0f;
};

}  // namespace quorindel::ui::panels
