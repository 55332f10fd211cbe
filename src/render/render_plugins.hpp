#pragma once
// RenderPlugins: how a render pass gets its own plug-in processors and
// plug-in instrument sources. A pass never uses the live instances: it asks
// this builder for fresh ones, bound to the pass's private control registry
// and transport, and owns them until the pass ends.
//
//   auto plugins = hosted_render_plugins();
//   render_mixdown(doc, library, path, std::nullopt, 0.0f, false, progress.get(), {}, *plugins);
//   progress->left_out();   // {"Gone"}: the slot labels of what could not be loaded
//
// The program renders with hosted_render_plugins: the same probe-then-load
// rule as live playback, in the pass's own instances. The plain builder
// (builtin_render_plugins) builds no plug-ins: insert slots pass audio
// through and plug-in instruments stay silent, and every enabled slot it
// leaves out is recorded as failed, so the pass can say what it rendered
// without. A builder is shared by render threads: its operations must be
// safe to call from several threads at once.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dsp/effect.hpp"
#include "model/hosted_plugin.hpp"
#include "model/plugin_descriptor.hpp"
#include "model/plugin_manager_state.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/instrument_source.hpp"
#include "plugins/load_error_registry.hpp"
#include "plugins/probe.hpp"
#include "plugins/slot_key.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::render {

// What a pass hands the builder: the document's plug-in manager state (its
// catalogue and probe setting), and the pass's private registries and
// transport. The load-error registry is the pass's own (load failures during
// a render reach no panel): a builder records there every enabled insert slot
// it could not load, and the pass reads it back to name what it left out.
struct RenderPluginContext {
  const model::PluginManagerState& manager;
  plugins::SharedPluginControlRegistry controls;
  plugins::SharedPluginTransportState transport;
  plugins::SharedPluginLoadErrorRegistry errors;
};

class RenderPlugins {
 public:
  virtual ~RenderPlugins() = default;

  // The processors for one rack's plug-in insert slots (in slot order); an
  // enabled slot that gets no working processor has its error recorded under
  // its key {target, index}.
  virtual std::vector<dsp::EffectPtr> build_inserts(std::span<const model::HostedPlugin> slots,
                                                    const plugins::PluginRackTarget& target,
                                                    const RenderPluginContext& context) const;

  // The source of an instrument's plug-in instrument slot, whose catalogue
  // descriptor has been found; nullptr leaves the instrument's notes silent
  // (the pass counts it as left out when the slot is enabled).
  virtual plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin& slot,
                                                              const model::PluginDescriptor& descriptor,
                                                              std::uint64_t instrument_id,
                                                              const RenderPluginContext& context) const;

 protected:
  RenderPlugins() = default;
  RenderPlugins(const RenderPlugins&) = default;
  RenderPlugins& operator=(const RenderPlugins&) = default;
};

// The builder without plug-in hosting (see the header comment).
std::shared_ptr<const RenderPlugins> builtin_render_plugins();

// The builder with plug-in hosting: fresh plug-in instances for every pass,
// through the effect chain builder and the plug-in instrument sources (a
// slot whose plug-in fails to load passes audio through; an instrument whose
// plug-in fails stays silent). `probe` chooses the program the probe child
// runs when the document asks for probing (default: this one), as the live
// engine's does.
std::shared_ptr<const RenderPlugins> hosted_render_plugins(plugins::ProbeOptions probe = {});

}  // namespace quorindel::render
