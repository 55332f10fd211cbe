#pragma once
// Creating slot records: a new HostedPlugin for a catalogue entry the user
// loads into a slot, and the re-reading of state and parameters for a record
// that has none yet.
//
//   model::HostedPlugin r = new_from_descriptor_with_role(entry, PluginLoadRole::Instrument);
//   // enabled, not bypassed, mix 1.0, the plug-in's default state and parameters
//   if (auto done = refresh_params_from_descriptor(r, entry, PluginLoadRole::Effect); !done)
//     show(done.error());
//
// Reading loads a temporary instance on the calling thread (the UI thread,
// with the document lock held), after the probe child has loaded the same
// class or plug-in once on its own ("{path}#{class id}"): one that crashes
// while loading fails the reading instead of ending the program. Plug-ins whose first reading is deferred
// (see compat.hpp) are not loaded at creation.

#include "core/result.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/probe.hpp"

namespace quorindel::plugins {

// What a record is created for. Only the temporary instance differs: a VST3
// plug-in read for the instrument role gets no audio inputs.
enum class PluginLoadRole : std::uint8_t { Effect, Instrument };

// A new record for the entry. Never fails: a failed reading prints
// "[plugin] {name} ({path}) — param snapshot: {error}" and leaves state and
// params empty.
model::HostedPlugin new_from_descriptor_with_role(const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                  const ProbeOptions& probe = {});

// The same for the effect role.
model::HostedPlugin new_from_descriptor(const model::PluginDescriptor& descriptor, const ProbeOptions& probe = {});

// Re-reads state and parameters, starting from the record's state. On
// success a non-empty state replaces the record's, a non-empty parameter
// list replaces its parameters; on failure the record is unchanged and the
// error text is returned (nothing is printed).
core::Result<void> refresh_params_from_descriptor(model::HostedPlugin& record,
                                                  const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                  const ProbeOptions& probe = {});

// After parameter values were set in the record (a parameter window): reads
// state and parameters again from the record's state with its values set
// (snapshot_with_values_result), so each value carries the plug-in's own
// text. On failure the record is unchanged and the error text is returned.
core::Result<void> refresh_record_after_value_edit(model::HostedPlugin& record,
                                                   const model::PluginDescriptor& descriptor, PluginLoadRole role,
                                                   const ProbeOptions& probe = {});

}  // namespace quorindel::plugins
