#pragma once
// The state and parameter snapshot of a catalogue entry, taken when a slot
// record is created or refreshed: the plug-in is created, given the saved
// state, activated (not started), and read back.
//
//   auto [state, params] = snapshot_params_for_descriptor(d, record.state, false);
//   // on any failure: (record.state unchanged, {}) and one "param snapshot" line
//
// Runs on the UI thread (or wherever records are created); creates and
// destroys its own instance.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"

namespace quorindel::plugins {

inline constexpr double kSnapshotSampleRate = 48000.0;

using PluginSnapshot = std::pair<std::vector<std::uint8_t>, std::vector<model::PluginParamSnapshot>>;

// CLAP (model::is_clap): creation, load of non-empty state ("CLAP state load
// failed (...)" on refusal), activation at `sample_rate` with 64-frame blocks,
// then (save_clap_state, clap_param_snapshots). VST3: the VST3 snapshot with
// no inputs for the instrument role, else max(2, audio inputs).
core::Result<PluginSnapshot> snapshot_params_for_descriptor_result(const model::PluginDescriptor& descriptor,
                                                                   std::span<const std::uint8_t> state,
                                                                   bool instrument_role,
                                                                   double sample_rate = kSnapshotSampleRate);

// The same for a slot whose parameter values were set after its state was
// taken (a parameter window): the state is restored, then `values` are set
// (CLAP: one parameter flush before activation; VST3: on the plug-in), and
// the state and parameters read back agree with those values, each with the
// plug-in's own text for it.
core::Result<PluginSnapshot> snapshot_with_values_result(const model::PluginDescriptor& descriptor,
                                                         std::span<const std::uint8_t> state,
                                                         std::span<const model::PluginParamSnapshot> values,
                                                         bool instrument_role,
                                                         double sample_rate = kSnapshotSampleRate);

// The same, never failing: on an error logs the stage "param snapshot" and
// returns (a copy of `state`, no parameters).
PluginSnapshot snapshot_params_for_descriptor(const model::PluginDescriptor& descriptor,
                                              std::span<const std::uint8_t> state, bool instrument_role,
                                              double sample_rate = kSnapshotSampleRate);

}  // namespace quorindel::plugins
