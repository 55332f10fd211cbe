#pragma once
// The effect chain builder: turns one rack's hosted plug-in records (an
// instrument's inserts, the master's, a send's or a bus's) into the
// processors the mixer runs there, plus a keepalive for every CLAP instance
// it started. It never fails as a whole: every slot yields a processor or
// records why it did not.
//
//   auto chain = build_effect_chain(inserts, manager, PluginRackTarget::Master{}, controls, errors, transport);
//   // chain.processors: crash-guarded adapters (and stubs) in slot order
//   // chain.keepalives: one per CLAP processor, held until the rack is rebuilt
//
// Per record i (its key: {target, i}, counting disabled records too):
//   disabled                      -> nothing
//   descriptor not in catalogue   -> nothing; "Descriptor not found: {id}"
//     (its file there: the slot's class of that file, see slot_descriptor)
//   probe child failed            -> stub; "Subprocess probe failed for {label}: {error}"
//   load failed                   -> stub; "{label}: {error}"
//   loaded                        -> the adapter inside a crash guard
// Texts are written to standard error and recorded in the error registry
// when one is given. A stub passes audio through, so a project whose
// plug-in is missing still opens and plays.
//
// Runs on the scheduler thread or an offline render thread; it blocks that
// thread while plug-ins load and the probe child runs. The audio thread sees
// the processors only once the caller hands them over.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/effect.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_manager_state.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/probe.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::plugins {

// The rate the builders activate plug-ins with when no transport names one
// (offline work without a transport, the probe).
inline constexpr double kPluginHostSampleRate = 48000.0;

// The rate a builder activates a plug-in with: the transport's plug-in rate
// (the running stream's live, 48000 in a render), else kPluginHostSampleRate.
inline double plugin_activation_rate(const SharedPluginTransportState& transport) noexcept {
  return transport ? static_cast<double>(transport->plugin_sample_rate()) : kPluginHostSampleRate;
}

struct EffectChain {
  std::vector<dsp::EffectPtr> processors;            // in slot order
  std::vector<std::uint32_t> latencies;              // frames, one per processor
  std::vector<ClapInstanceKeepalive> keepalives;     // one per CLAP processor
};

// `probe` chooses the program the probe child runs (default: this one).
EffectChain build_effect_chain(std::span<const model::HostedPlugin> records, const model::PluginManagerState& manager,
                               const PluginRackTarget& target, SharedPluginControlRegistry registry,
                               SharedPluginLoadErrorRegistry errors = nullptr,
                               SharedPluginTransportState transport = nullptr, const ProbeOptions& probe = {});

// The catalogue entry with exactly that id (the first in catalogue order).
// An id without a class part ("/p/Bundle.vst3", as stored before every
// class had its own entry) means the file's first class: the first entry
// whose path is that text. An id "{path}#{class}" that is not in the
// catalogue falls back to its file when the file is there: the file's own
// entry (id == path, a file the describe child could not read), else the
// first entry whose path is that file.
//   find_descriptor({"/p/A.vst3"}, "/p/A.vst3#84E8...")   -> the "/p/A.vst3" entry
//   find_descriptor({"/p/A.vst3#1", "/p/A.vst3#2"}, "/p/A.vst3#3") -> the "#1" entry
const model::PluginDescriptor* find_descriptor(std::span<const model::PluginDescriptor> catalogue,
                                               std::string_view id) noexcept;

// The entry a slot saved with `id` loads: find_descriptor's, and when that
// is a fallback to the file, a copy that names the slot's own class (its id
// the slot's, a CLAP entry's clap_plugin_id the class part), so the probe
// child and the load take the class the slot was saved with. None when
// find_descriptor finds nothing.
std::optional<model::PluginDescriptor> slot_descriptor(std::span<const model::PluginDescriptor> catalogue,
                                                       std::string_view id);

}  // namespace quorindel::plugins
