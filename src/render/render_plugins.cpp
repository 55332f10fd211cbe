#include "render/render_plugins.hpp"

namespace quorindel::render {

std::vector<dsp::EffectPtr> RenderPlugins::build_inserts(std::span<const model::HostedPlugin>,
                                                         const plugins::PluginRackTarget&,
                                                         const RenderPluginContext&) const {
  return {};
}

plugins::PluginInstrumentSourcePtr RenderPlugins::build_instrument(const model::HostedPlugin&,
                                                                   const model::PluginDescriptor&, std::uint64_t,
                                                                   const RenderPluginContext&) const {
  return nullptr;
}

namespace {
class BuiltinRenderPlugins final : public RenderPlugins {};
}  // namespace

std::shared_ptr<const RenderPlugins> builtin_render_plugins() {
  static const auto instance = std::make_shared<const BuiltinRenderPlugins>();
  return instance;
}

}  // namespace quorindel::render
