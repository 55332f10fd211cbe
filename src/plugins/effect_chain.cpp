/*
 * Builds a rack's processors by taking each enabled record through descriptor lookup, an optional
 * probe in a child process, the load in this process and the crash guard. slot_descriptor settles
 * which catalogue entry a saved id stands for, and load_effect picks the CLAP or VST3 path from
 * that entry. Failures travel back as results, so one bad slot ends as a recorded error and the
 * loop goes on to the next. The control registry and transport are handed to each load and so
 * shared by the whole rack.
 */
#include "plugins/effect_chain.hpp"

#include <fmt/format.h>

#include "core/result.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/crash_guard.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/effect_adapters.hpp"
#include "plugins/vst3_effect.hpp"

namespace quorindel::plugins {

namespace {

// The keepalive stays empty for a VST3 plug-in; build_effect_chain tests it before storing it.
struct LoadedEffect {
  dsp::EffectPtr adapter;
  ClapInstanceKeepalive keepalive;
};

// Creates, restores, activates and starts the slot's CLAP plug-in. A state
// the plug-in refuses is skipped: it loads with whatever state it then has.
// The slot's saved parameter values go on top, with or without a state.
core::Result<LoadedEffect> load_clap_effect(const model::PluginDescriptor& entry, const model::HostedPlugin& record,
                                            const PluginSlotKey& key, const SharedPluginControlRegistry& registry,
                                            const SharedPluginTransportState& transport) {
  auto created = create_clap_instance(entry);
  if (!created) return core::Failure{created.error()};
  std::shared_ptr<ClapInstance> instance = std::move(created).value();
  // The port layout is checked before any state is restored or the plug-in activated, so a refused
  // instance gets no further than creation.
  if (auto refused = clap_layout_refusal(instance->port_layout())) {
    return core::Failure{fmt::format("cannot be used as an insert effect: {}", *refused)};
  }
  static_cast<void>(restore_clap_slot(*instance, record));
  // Both frame counts are the block size because the adapter runs the plug-in on full blocks
  // alone.
  if (auto active = instance->activate(plugin_activation_rate(transport), kPluginBlockFrames, kPluginBlockFrames); !active) {
    return core::Failure{active.error()};
  }
  // Processing must have started before the adapter is built: ClapBlockEffect expects a running
  // instance and only stops it.
  if (!instance->start_processing()) return core::Failure{"Failed to start plugin processing"};
  LoadedEffect out;
  // Takes its share of the instance before the next statement moves the pointer away; in the other
  // order it would be given an empty one.
  out.keepalive = ClapInstanceKeepalive(instance);
  out.adapter = std::make_unique<ClapBlockEffect>(std::move(instance), record.mix, record.bypass, key, registry,
                                                  transport);
  return out;
}

// Turns whatever a load throws into a Failure, so the caller has a single error path. `registry`
// must not be null, since the VST3 branch dereferences it.
core::Result<LoadedEffect> load_effect(const model::PluginDescriptor& entry, const model::HostedPlugin& record,
                                       const PluginSlotKey& key, const SharedPluginControlRegistry& registry,
                                       const SharedPluginTransportState& transport) {
  try {
    if (model::is_clap(entry)) return load_clap_effect(entry, record, key, registry, transport);
    auto loaded = load_vst3_effect(entry.path, record, key, *registry, plugin_activation_rate(transport), transport,
                                   vst3_class_of(entry));
    if (!loaded) return core::Failure{loaded.error()};
    LoadedEffect out;
    out.adapter = std::make_unique<Vst3BlockEffect>(std::move(loaded).value(), registry->mix_cell(key, record.mix));
    return out;
  } catch (const std::exception& e) {
    return core::Failure{fmt::format("plug-in failed while loading: {}", e.what())};
  } catch (...) {
    return core::Failure{"plug-in failed while loading"};
  }
}

}  // namespace

namespace {

// True when `id` is "{path}#{class}" with a non-empty class.
bool names_class_of(std::string_view id, std::string_view path) noexcept {
  // The length test keeps the index in range and demands a character after the '#'. With the
  // 9-character path "/p/A.vst3", "/p/A.vst3#1" (11) passes and "/p/A.vst3#" (10) does not.
  return id.size() > path.size() + 1 && id.starts_with(path) && id[path.size()] == '#';
}

}  // namespace

// Each rule gets its own pass, so an exact id late in the catalogue beats a path match earlier on.
// The result points into `catalogue` and is valid only as long as its storage.
const model::PluginDescriptor* find_descriptor(std::span<const model::PluginDescriptor> catalogue,
                                               std::string_view id) noexcept {
  for (const auto& d : catalogue) {
    if (d.id == id) return &d;
  }
  for (const auto& d : catalogue) {
    if (d.path == id) return &d;
  }
  // The first entry of the file is only remembered, because the file's own entry may come later
  // and wins.
  const model::PluginDescriptor* first_of_file = nullptr;
  for (const auto& d : catalogue) {
    if (!names_class_of(id, d.path)) continue;
    if (d.id == d.path) return &d;
    if (first_of_file == nullptr) first_of_file = &d;
  }
  return first_of_file;
}

std::optional<model::PluginDescriptor> slot_descriptor(std::span<const model::PluginDescriptor> catalogue,
                                                       std::string_view id) {
  const model::PluginDescriptor* found = find_descriptor(catalogue, id);
  if (found == nullptr) return std::nullopt;
  model::PluginDescriptor entry = *found;
  // An id without a class part also returns here, and the copy then keeps the id of the entry
  // found, not the slot's.
  if (entry.id == id || !names_class_of(id, entry.path)) return entry;
  entry.id = std::string(id);
  // Skips the path and its '#': "/p/A.clap#x.y" gives "x.y".
  if (model::is_clap(entry)) entry.clap_plugin_id = std::string(id.substr(entry.path.size() + 1));
  return entry;
}

EffectChain build_effect_chain(std::span<const model::HostedPlugin> records, const model::PluginManagerState& manager,
                               const PluginRackTarget& target, SharedPluginControlRegistry registry,
                               SharedPluginLoadErrorRegistry errors, SharedPluginTransportState transport,
                               const ProbeOptions& probe) {
  // load_effect needs a registry, so a caller without one gets a fresh one for this chain.
  if (!registry) registry = PluginControlRegistry::create();
  EffectChain chain;
  chain.processors.reserve(records.size());
  chain.latencies.reserve(records.size());
  const auto fail = [&](const PluginSlotKey& key, std::string text) {
    if (errors) errors->set_slot_error(key, std::move(text));
  };
  // Reads the latency before the move empties the pointer, and keeps both vectors the same length.
  const auto add = [&](dsp::EffectPtr processor) {
    chain.latencies.push_back(plugin_effect_latency(*processor));
    chain.processors.push_back(std::move(processor));
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const model::HostedPlugin& record = records[i];
    if (!record.enabled) continue;
    // The key uses the record's index, not the processor's: with record 0 disabled, record 1 has
    // key 1 but becomes processor 0.
    const PluginSlotKey key{target, static_cast<std::uint64_t>(i)};
    const std::optional<model::PluginDescriptor> entry = slot_descriptor(manager.descriptors, record.descriptor_id);
    if (!entry) {
      std::string text = fmt::format("Descriptor not found: {}", record.descriptor_id);
      // Written out first, as the next line moves the text away.
      write_stderr_line(text);
      fail(key, std::move(text));
      continue;
    }
    const std::string label = model::display_name(*entry);
    if (manager.use_subprocess_probe) {
      if (auto probed = probe_plugin_in_subprocess(*entry, probe); !probed) {
        log_plugin_stage(*entry, kStageSubprocessProbe, probed.error());
        fail(key, fmt::format("Subprocess probe failed for {}: {}", label, probed.error()));
        add(make_stub_effect(record));
        continue;
      }
    }
    auto loaded = load_effect(*entry, record, key, registry, transport);
    if (!loaded) {
      log_plugin_stage(*entry, kStageEffectLoad, loaded.error());
      fail(key, fmt::format("{}: {}", label, loaded.error()));
      add(make_stub_effect(record));
      continue;
    }
    // Only CLAP slots add one, so positions here need not match those in `processors`.
    if (loaded->keepalive) chain.keepalives.push_back(std::move(loaded->keepalive));
    add(CrashGuardEffect::wrap(label, std::move(loaded->adapter)));
  }
  return chain;
}

}  // namespace quorindel::plugins
