/*
 * Supplies plug-in processors and instrument sources to a render in one of two ways. The base
 * class methods build nothing: they record an error for each enabled insert slot and give back an
 * empty list or a null source. The hosted variant overrides both and forwards to the plug-in
 * builders with the registries and transport from the caller's context. Neither variant changes
 * state of its own during a build, and what is built belongs to the caller.
 */
#include "render/render_plugins.hpp"

#include "plugins/effect_chain.hpp"
#include "plugins/instrument_sources.hpp"

namespace quorindel::render {

inline constexpr const char* kNotHostedText = "plug-in hosting is not available in this render";

std::vector<dsp::EffectPtr> RenderPlugins::build_inserts(std::span<const model::HostedPlugin> slots,
                                                         const plugins::PluginRackTarget& target,
                                                         const RenderPluginContext& context) const {
  if (context.errors) {
    // The key uses the position in the whole span, disabled slots included: with slots enabled,
    // disabled, enabled, errors land at indexes 0 and 2.
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].enabled) context.errors->set_slot_error({target, i}, kNotHostedText);
    }
  }
  return {};
}

plugins::PluginInstrumentSourcePtr RenderPlugins::build_instrument(const model::HostedPlugin&,
                                                                   const model::PluginDescriptor&, std::uint64_t,
                                                                   const RenderPluginContext&) const {
  // Nothing is written to the error registry here; the null source itself tells the caller that
  // the instrument has no plug-in.
  return nullptr;
}

namespace {
class BuiltinRenderPlugins final : public RenderPlugins {};
}  // namespace

std::shared_ptr<const RenderPlugins> builtin_render_plugins() {
  // One instance serves every caller. Initialisation of a function-local static is thread-safe, so
  // render threads may make the first call together.
  static const auto instance = std::make_shared<const BuiltinRenderPlugins>();
  return instance;
}

}  // namespace quorindel::render

// ---------------------------------------------------------------------------------------

namespace quorindel::render {

namespace {

// Each pass builds its own instances; a CLAP adapter or source holds its
// instance for as long as it lives, so the chain's keepalives need not be kept.
class HostedRenderPlugins final : public RenderPlugins {
 public:
  explicit HostedRenderPlugins(plugins::ProbeOptions probe) : probe_(std::move(probe)) {}

  std::vector<dsp::EffectPtr> build_inserts(std::span<const model::HostedPlugin> slots,
                                            const plugins::PluginRackTarget& target,
                                            const RenderPluginContext& context) const override {
    if (slots.empty()) return {};
    auto chain = plugins::build_effect_chain(slots, context.manager, target, context.controls, context.errors,
                                             context.transport, probe_);
    // The move is explicit because a member of a local object is not moved implicitly on return.
    return std::move(chain.processors);
  }

  plugins::PluginInstrumentSourcePtr build_instrument(const model::HostedPlugin& slot,
                                                      const model::PluginDescriptor& descriptor,
                                                      std::uint64_t instrument_id,
                                                      const RenderPluginContext& context) const override {
    auto built = plugins::build_plugin_instrument(slot, descriptor, instrument_id, context.controls,
                                                  context.transport, context.manager.use_subprocess_probe, nullptr,
                                                  probe_);
    // A failed build becomes a null source, so the caller sees the failure but not its text.
    if (!built) return nullptr;
    return std::move(built->source);
  }

 private:
  plugins::ProbeOptions probe_;
};

}  // namespace

std::shared_ptr<const RenderPlugins> hosted_render_plugins(plugins::ProbeOptions probe) {
  return std::make_shared<const HostedRenderPlugins>(std::move(probe));
}

}  // namespace quorindel::render
