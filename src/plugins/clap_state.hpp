#pragma once
// A CLAP plug-in's saved state ("clap.state") and its parameters
// ("clap.params"), as the slot records keep them.
//
// Parameter values in snapshots, sliders and automation are 0..1; the
// plug-in's own value is min..max of its parameter info (clap_host.hpp maps
// between them). A gain whose range is -60..12 dB and whose value is 0 dB is
// saved as 60/72 = 0.8333...
//
//   std::vector<std::uint8_t> bytes = save_clap_state(inst);      // empty: none
//   load_clap_state(inst, bytes);                                 // Result<void>
//   apply_clap_param_snapshots(inst, record.params);              // after a load
//   auto params = clap_param_snapshots(inst);                     // at most 64
//
// All of these run on the instance's main thread, while it is not processing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "model/hosted_plugin.hpp"
#include "plugins/clap_host.hpp"

namespace quorindel::plugins {

// At most this many parameters are snapshot.
inline constexpr std::uint32_t kMaxClapParamSnapshots = 64;

// Restores state bytes. Empty bytes, or a plug-in without "clap.state":
// success, nothing done. A plug-in whose state has no load function, or whose
// load returns false (or reads past a failed stream): failure
// "CLAP state load failed (plugin refused the saved state)". The plug-in reads
// min(n, bytes left) per read and 0 at the end.
core::Result<void> load_clap_state(ClapInstance& instance, std::span<const std::uint8_t> state);

// The plug-in's state bytes; empty without "clap.state" or a save function,
// and when save returns false. Every write is appended whole.
std::vector<std::uint8_t> save_clap_state(ClapInstance& instance);

// The first min(count, 64) parameters, in the plug-in's order: id, name (empty
// when not UTF-8), value as 0..1 of the parameter's range, and the plug-in's
// text for the value (asked with a 64-byte buffer; absent when refused or not
// UTF-8). A parameter without info or whose value cannot be read is skipped.
std::vector<model::PluginParamSnapshot> clap_param_snapshots(ClapInstance& instance);

// Sends saved 0..1 values to the plug-in as parameter events in its own
// ranges, through the parameter extension's flush (the plug-in must not be
// processing). Ids the plug-in does not know are skipped; nothing happens
// without "clap.params" or its flush. Returns the number of values sent.
std::size_t apply_clap_param_snapshots(ClapInstance& instance,
                                       std::span<const model::PluginParamSnapshot> params);

// A slot record's saved plug-in state, then its saved parameter values on top
// (a slider or automation value set after the last state save survives a
// reload). Fails only as load_clap_state does; the values go on top of
// whatever state the plug-in has then, also when it refused the saved one.
core::Result<void> restore_clap_slot(ClapInstance& instance, const model::HostedPlugin& record);

// Runs one silent 64-frame block (every port, no events) on an active
// instance that is not processing: starts processing, processes, stops. A
// temporary or editor instance runs it after a state was loaded and before
// its state is read, for plug-ins that apply a loaded state on their audio
// thread. Does nothing on an inactive or processing instance.
void process_clap_silent_block(ClapInstance& instance);

}  // namespace quorindel::plugins
