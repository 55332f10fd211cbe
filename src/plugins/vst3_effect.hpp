#pragma once
// How the program loads VST3 plug-ins: one loading routine with the fixed
// host settings (64-frame real-time blocks, two outputs, the caller's rate
// and input count) and a retry with two inputs, the restore of a slot's
// saved state and parameters, the snapshot of state and parameters for slot
// records, the probe child's check, and an insert effect's plug-in with its
// real-time runner, registered in the control registry.
//
//   auto p = load_vst3_plugin_with_layout("/p/Synth.vst3", 48000, 0);
//   // a plug-in that refuses to run without inputs is loaded again with 2;
//   // when both fail: "<first error>; effect layout retry: <second error>"
//
// Messages on standard error name the plug-in by its file label (the path's
// last component when it is valid UTF-8, else the whole path):
//   "[plugin] Gain.vst3 — state restore failed: <error>"
//   "[plugin] Gain.vst3 — set_parameter 7 failed: <error>"
//   "[plugin] Gain.vst3 — snapshot state restore: <error>"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/transport_state.hpp"
#include "plugins/vst3_plugin.hpp"
#include "plugins/vst3_runner.hpp"

namespace quorindel::plugins {

// At most this many parameters go into a snapshot.
inline constexpr std::size_t kMaxVst3ParamSnapshots = 256;

// The file label of a path, as the messages use it.
std::string vst3_file_label(std::string_view path);

// The class a catalogue entry names (its id's class part), or nullopt for
// the file's first class.
std::optional<vst3::Tuid> vst3_class_of(const model::PluginDescriptor& entry);

// Loads with the host settings; a failure reads "<label>: load_plugin —
// <error>". With 0 input channels a failure is retried with 2, and when both
// fail the texts are joined by "; effect layout retry: ".
core::Result<std::unique_ptr<Vst3Plugin>> load_vst3_plugin_with_layout(
    std::string_view path, double sample_rate, int input_channels,
    const std::optional<vst3::Tuid>& class_id = std::nullopt);

// Loads the plug-in as the probe child does (48000 Hz, no inputs, with the
// retry) and releases it at once.
core::Result<void> probe_vst3_plugin(std::string_view path, const std::optional<vst3::Tuid>& class_id = std::nullopt);

// The VST3 part of the probe child (--plugin-probe): loads as
// probe_vst3_plugin does, guarding against errors that propagate out of the
// plug-in. Returns the child's exit code: 0 loaded (and released); 3 the
// load returned an error ("VST3 probe load failed: <error>" on standard
// error); 2 an error propagated out of it ("VST3 probe panicked while
// loading <path>").
int run_vst3_probe_child(std::string_view path, const std::optional<vst3::Tuid>& class_id = std::nullopt);

// Restores the record's state bytes (when any), then sets every saved
// parameter in list order, so saved values win over those in the state.
// Failures go to standard error and never stop the rest.
void apply_hosted_vst3_state(std::string_view path, Vst3Plugin& plugin, const model::HostedPlugin& record);

// Up to kMaxVst3ParamSnapshots parameters in the plug-in's order: id, name,
// current normalized value and the plug-in's text for it (absent when it
// gives none). A plug-in without parameters gives an empty list.
std::vector<model::PluginParamSnapshot> collect_vst3_param_snapshots(Vst3Plugin& plugin);

struct Vst3Snapshot {
  std::vector<std::uint8_t> state;
  std::vector<model::PluginParamSnapshot> params;
};

// Loads the file (with the retry), restores `state` when it is not empty
// (a failure is reported and skipped), then reads back the state (empty on
// an error) and the parameters.
// `values`, when given, are set after the state, before the block.
core::Result<Vst3Snapshot> snapshot_vst3_plugin(std::string_view path, const std::vector<std::uint8_t>& state,
                                                double sample_rate, int input_channels,
                                                const std::optional<vst3::Tuid>& class_id = std::nullopt,
                                                std::span<const model::PluginParamSnapshot> values = {});

// An insert effect's running plug-in, ready for the block adapter: the
// started runner (whose control handle is registered under the slot key),
// audio buffers of max(2, plug-in inputs) x max(2, plug-in outputs)
// channels and 64 frames, and the record's mix (clamped to 0..1) and bypass.
struct Vst3LoadedEffect {
  std::unique_ptr<Vst3RealtimeRunner> runner;
  Vst3AudioBuffers buffers;
  float mix = 1.0f;
  bool bypass = false;
};

// Loads the slot's plug-in with two inputs at `sample_rate` (one attempt),
// applies the record's state and parameters, starts a runner with a queue
// of 256 messages and registers its control under `key`. The runner fills
// each block's process context from `transport` when one is given. Errors:
// "<label>: load_plugin — <error>" or "<label>: RT runner start — <error>".
core::Result<Vst3LoadedEffect> load_vst3_effect(std::string_view path, const model::HostedPlugin& record,
                                                const PluginSlotKey& key, PluginControlRegistry& registry,
                                                double sample_rate, SharedPluginTransportState transport = nullptr,
                                                const std::optional<vst3::Tuid>& class_id = std::nullopt);

}  // namespace quorindel::plugins
