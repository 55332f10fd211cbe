/*
 * Creates a temporary plug-in instance, gives it a saved state and optional parameter values, and
 * reads back the state and parameters it then holds. The two result-returning entry points choose
 * the CLAP or VST3 path from the descriptor and differ only in whether they pass values. The
 * non-failing form wraps the first of them and turns an error into a log line plus the caller's
 * own state.
 */
#include "plugins/descriptor_snapshot.hpp"

#include <algorithm>

#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/vst3_effect.hpp"

namespace quorindel::plugins {

namespace {

// The order matters: the values go in after the state, because loading the state last could put
// older values back over them. An error from creation, state loading or activation ends the
// snapshot at once, and nothing partly read is returned.
core::Result<PluginSnapshot> snapshot_clap(const model::PluginDescriptor& descriptor,
                                           std::span<const std::uint8_t> state,
                                           std::span<const model::PluginParamSnapshot> values, double sample_rate) {
  auto instance = create_clap_instance(descriptor);
  if (!instance.ok()) return core::Failure{instance.error()};
  ClapInstance& inst = **instance;
  if (auto loaded = load_clap_state(inst, state); !loaded.ok()) return core::Failure{loaded.error()};
  apply_clap_param_snapshots(inst, values);
  if (auto active = inst.activate(sample_rate, 64, 64); !active.ok()) return core::Failure{active.error()};
  // The state is read once the plug-in has processed what was loaded.
  process_clap_silent_block(inst);
  // Braced initialisers run left to right, so the state is saved before the parameters are listed,
  // both from the same instance after its silent block.
  return PluginSnapshot{save_clap_state(inst), clap_param_snapshots(inst)};
}

// The VST3 snapshot: no inputs for the instrument role, else
// max(2, the entry's audio inputs), with the loader's retry on two inputs.
core::Result<PluginSnapshot> snapshot_vst3(const model::PluginDescriptor& descriptor,
                                           std::span<const std::uint8_t> state,
                                           std::span<const model::PluginParamSnapshot> values, bool instrument_role,
                                           double sample_rate) {
  // The entry's count is capped at 64 before the lower bound of 2 applies, which also keeps the
  // cast to int in range: 0 or 1 gives 2, 6 stays 6, and 100 gives 64.
  const int inputs =
      instrument_role ? 0 : static_cast<int>(std::max<std::uint32_t>(2, std::min<std::uint32_t>(descriptor.audio_inputs, 64)));
  auto snapshot = snapshot_vst3_plugin(descriptor.path, std::vector<std::uint8_t>(state.begin(), state.end()),
                                       sample_rate, inputs, vst3_class_of(descriptor), values);
  if (!snapshot.ok()) return core::Failure{snapshot.error()};
  return PluginSnapshot{std::move(snapshot->state), std::move(snapshot->params)};
}

}  // namespace

// Passes an empty value list, so the parameters read back reflect the loaded state alone.
core::Result<PluginSnapshot> snapshot_params_for_descriptor_result(const model::PluginDescriptor& descriptor,
                                                                   std::span<const std::uint8_t> state,
                                                                   bool instrument_role, double sample_rate) {
  if (model::is_clap(descriptor)) return snapshot_clap(descriptor, state, {}, sample_rate);
  return snapshot_vst3(descriptor, state, {}, instrument_role, sample_rate);
}

core::Result<PluginSnapshot> snapshot_with_values_result(const model::PluginDescriptor& descriptor,
                                                         std::span<const std::uint8_t> state,
                                                         std::span<const model::PluginParamSnapshot> values,
                                                         bool instrument_role, double sample_rate) {
  if (model::is_clap(descriptor)) return snapshot_clap(descriptor, state, values, sample_rate);
  return snapshot_vst3(descriptor, state, values, instrument_role, sample_rate);
}

PluginSnapshot snapshot_params_for_descriptor(const model::PluginDescriptor& descriptor,
                                              std::span<const std::uint8_t> state, bool instrument_role,
                                              double sample_rate) {
  auto result = snapshot_params_for_descriptor_result(descriptor, state, instrument_role, sample_rate);
  if (result.ok()) return std::move(*result);
  log_plugin_stage(descriptor, kStageParamSnapshot, result.error());
  // The span does not own its bytes, so the fallback copies them. The caller keeps the state it
  // passed in, and the empty parameter list goes with the logged error.
  return PluginSnapshot{std::vector<std::uint8_t>(state.begin(), state.end()), {}};
}

}  // namespace quorindel::plugins
