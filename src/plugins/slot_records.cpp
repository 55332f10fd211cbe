/*
 * Fills slot records with the state and parameters that a temporary plug-in instance reports. A
 * reading first runs the probe child when the options ask for it, then loads in process with
 * exceptions turned into Failure values. Creation logs a failed reading and still returns a
 * record, while the two refresh functions hand the error to the caller. They write to the record
 * once the whole reading has succeeded.
 */
#include "plugins/slot_records.hpp"

#include "plugins/compat.hpp"
#include "plugins/descriptor_snapshot.hpp"
#include "plugins/diagnostics.hpp"

namespace quorindel::plugins {

namespace {

core::Result<PluginSnapshot> read_snapshot(const model::PluginDescriptor& descriptor,
                                           std::span<const std::uint8_t> state, PluginLoadRole role,
                                           const ProbeOptions& probe) {
  if (probe.run) {
    // A failed probe must return here, before the snapshot call below loads the plug-in into this
    // process.
    if (auto probed = probe_plugin_in_subprocess(descriptor, probe); !probed) {
      return core::Failure{probed.error()};
    }
  }
  try {
    return snapshot_params_for_descriptor_result(descriptor, state, role == PluginLoadRole::Instrument);
  } catch (const std::exception& e) {
    // Thrown errors join the returned ones, so callers check one Result; the catch-all below
    // covers types not derived from std::exception.
    return core::Failure{std::string("plug-in failed while loading: ") + e.what()};
  } catch (...) {
    return core::Failure{"plug-in failed while loading"};
  }
}

}  // namespace

core::Result<void> refresh_record_after_value_edit(model::HostedPlugin& record,
                                                   const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                   const ProbeOptions& probe) {
  if (probe.run) {
    if (auto probed = probe_plugin_in_subprocess(descriptor.path, probe); !probed) {
      return core::Failure{probed.error()};
    }
  }
  auto snapshot = [&]() -> core::Result<PluginSnapshot> {
    try {
      return snapshot_with_values_result(descriptor, record.state, record.params, role == PluginLoadRole::Instrument);
    } catch (const std::exception& e) {
      return core::Failure{std::string("plug-in failed while loading: ") + e.what()};
    } catch (...) {
      return core::Failure{"plug-in failed while loading"};
    }
  }();
  if (!snapshot) return core::Failure{snapshot.error()};
  // State and parameters are judged separately: an empty state with 12 parameters keeps the old
  // state and replaces the parameters.
  if (!snapshot->first.empty()) record.state = std::move(snapshot->first);
  if (!snapshot->second.empty()) record.params = std::move(snapshot->second);
  return core::success();
}

model::HostedPlugin new_from_descriptor_with_role(const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                  const ProbeOptions& probe) {
  model::HostedPlugin record;
  record.descriptor_id = descriptor.id;
  record.enabled = true;
  record.bypass = false;
  record.mix = 1.0f;
  if (descriptor_prefers_parameter_panel(descriptor)) record.prefer_native_editor = false;
  // Returns ahead of read_snapshot, so a deferred plug-in starts no probe child either.
  if (descriptor_defer_initial_snapshot(descriptor)) return record;
  auto snapshot = read_snapshot(descriptor, {}, role, probe);
  if (!snapshot) {
    log_plugin_stage(descriptor, kStageParamSnapshot, snapshot.error());
    return record;
  }
  // Moved without the emptiness checks of the refresh functions, because a new record has no
  // earlier values to keep.
  record.state = std::move(snapshot->first);
  record.params = std::move(snapshot->second);
  return record;
}

model::HostedPlugin new_from_descriptor(const model::PluginDescriptor& descriptor, const ProbeOptions& probe) {
  return new_from_descriptor_with_role(descriptor, PluginLoadRole::Effect, probe);
}

core::Result<void> refresh_params_from_descriptor(model::HostedPlugin& record,
                                                  const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                  const ProbeOptions& probe) {
  auto snapshot = read_snapshot(descriptor, record.state, role, probe);
  if (!snapshot) return core::Failure{snapshot.error()};
  if (!snapshot->first.empty()) record.state = std::move(snapshot->first);
  if (!snapshot->second.empty()) record.params = std::move(snapshot->second);
  return core::success();
}

}  // namespace quorindel::plugins
