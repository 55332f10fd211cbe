#pragma once
// One instrument of the Instrument Rack as a collapsible strip: a header with
// colour, name, mute and solo, and, when expanded, the channel controls,
// ordering, scale, presets, sample choice, plug-in loading and the plug-in
// inserts. The strip edits the Instrument in place and returns a StripAction
// that tells the rack panel what else to do.
//
//   InstrumentRackUi rack;                       // every strip starts expanded
//   StripAction a = rack.draw_strip(i, doc.instruments[i], doc.selected_instrument == i,
//                                   sample_names, doc.instruments.size(), catalogue, &hooks);
//   if (a.channel_changed) push_instrument_channel(doc.instruments[i]);
//
// The strip never loads a plug-in, opens a dialog or reads a file: a drop or a
// quick-load pick comes back as `plugin_load`, the preset buttons as
// `save_preset` / `load_preset`, carried out by the host once the document
// is unlocked.
//
// Plug-in widgets come in through StripPluginHooks (the quick-load menu, the
// drop zone and the insert rows belong to the plug-in loading panels); a
// missing hook leaves its widget out, and without `insert_rows` the whole
// insert section is left out.
//
// Sections: [Actions] [Hooks] [Strip]

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/instrument.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/slot_records.hpp"

namespace quorindel::ui::panels {

// [Actions] ---------------------------------------------------------------------

// A plug-in the user dropped or picked, to be loaded by the host.
struct StripPluginLoad {
  model::PluginDescriptor descriptor;           // a copy of the catalogue entry
  plugins::PluginLoadRole role = plugins::PluginLoadRole::Effect;
  plugins::PluginRackTarget target{plugins::PluginRackTarget::Master{}};

  bool operator==(const StripPluginLoad&) const = default;
};

// What one strip asks for in one frame; everything empty or false unless set.
struct StripAction {
  bool select = false;                                           // the name was clicked
  std::optional<std::size_t> edit_scale;                         // "Scale…": this position
  std::optional<std::pair<std::size_t, std::size_t>> swap;       // move up / down
  std::optional<StripPluginLoad> plugin_load;
  std::optional<std::string> message;                            // left empty by the strip
  // Volume, pan, sends, mute, solo or the sample changed: re-send the channel.
  bool channel_changed = false;
  // The sample or a plug-in insert setting that needs a rebuild changed.
  bool chain_changed = false;
  bool bounce = false;    // "Bounce to Audio"
  bool freeze = false;    // "Freeze Track"
  bool unfreeze = false;  // "Unfreeze track"
  bool save_preset = false;  // "Save preset": the host asks where and writes it
  bool load_preset = false;  // "Load preset": the host asks which file and applies it
};

// [Hooks] -----------------------------------------------------------------------

// The plug-in widgets a strip shows, supplied by the host.
struct StripPluginHooks {
  // The quick-load button; gives the pick (descriptor copy and role) in the
  // frame the user makes one. Drawn inside the strip's id scope.
  std::function<std::optional<std::pair<model::PluginDescriptor, plugins::PluginLoadRole>>()> quick_load;
  // The drop zone labelled "Drop plugin"; gives the dropped payload's
  // descriptor id in the frame a plug-in is released over it.
  std::function<std::optional<std::string>()> drop_zone;
  // The instrument's insert rows; true when a change needs the chain rebuilt.
  std::function<bool(std::vector<model::HostedPlugin>& inserts, std::uint64_t instrument_id)> insert_rows;
};

// [Strip] -----------------------------------------------------------------------

inline constexpr const char* kEmptyInsertsHint = "Drop plugin here or use ⊕ (Shift = instrument)";

// Role and target of a plug-in dropped on the strip of `instrument_id`: the
// instrument role (into the generator slot) when Shift is held or the plug-in
// is an instrument, else an insert effect.
StripPluginLoad strip_drop_load(const model::PluginDescriptor& descriptor, std::uint64_t instrument_id,
                                bool shift_held);

// The sample combo's closed text: the sample's name, or "None" when there is
// none or its id is past the end of the list.
std::string strip_sample_text(const std::optional<model::SampleId>& sample_id,
                              std::span<const std::string> sample_names);

struct InstrumentRackUi {
  // Ids of the collapsed strips (not saved; a stale id is harmless).
  std::unordered_set<std::uint64_t> collapsed;
  // Height each strip took when last drawn (by instrument id): the rack panel
  // lays strips outside the view out as space of this height.
  std::unordered_map<std::uint64_t, float> strip_heights;

  bool is_collapsed(std::uint64_t id) const { return collapsed.count(id) != 0; }

  // Draws the strip of the instrument at `position` of `instrument_count`.
  // `sample_names` are the sample library's names in id order.
  StripAction draw_strip(std::size_t position, model::Instrument& instrument, bool selected,
                         std::span<const std::string> sample_names, std::size_t instrument_count,
                         std::span<const model::PluginDescriptor> catalogue, const StripPluginHooks* hooks);
};

}  // namespace quorindel::ui::panels
