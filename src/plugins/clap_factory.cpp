/*
 * Turns a catalogue entry into an initialised CLAP instance: load the library, get its factory,
 * settle the plug-in id, create. The first step that fails ends the chain and its text is passed
 * on. The keepalive at the end shuts down an instance once nobody else holds it.
 */
#include "plugins/clap_factory.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/paths.hpp"

namespace quorindel::plugins {

core::Result<std::string> resolve_clap_id(const clap::PluginFactory& factory,
                                          const model::PluginDescriptor& descriptor) {
  if (descriptor.clap_plugin_id) return *descriptor.clap_plugin_id;
  // A factory without this function is treated like one that lists no plug-ins.
  const clap::PluginDescriptor* first =
      factory.get_plugin_descriptor != nullptr ? factory.get_plugin_descriptor(&factory, 0) : nullptr;
  if (first == nullptr) return core::Failure{"CLAP factory has no plugins"};
  if (first->id == nullptr) return core::Failure{"CLAP plugin missing id"};
  const std::string_view id(first->id);
  if (const auto bad = core::first_invalid_utf8(id)) {
    return core::Failure{fmt::format("CLAP plugin id is not valid UTF-8 (invalid byte at index {})", *bad)};
  }
  return std::string(id);
}

core::Result<std::shared_ptr<ClapInstance>> create_clap_instance(const model::PluginDescriptor& descriptor) {
  auto library = load_clap_library(platform::path_from_utf8(descriptor.path));
  if (!library.ok()) return core::Failure{library.error()};
  const clap::PluginFactory* factory = (*library)->plugin_factory();
  if (factory == nullptr) return core::Failure{"CLAP entry has no plugin factory"};
  auto id = resolve_clap_id(*factory, descriptor);
  if (!id.ok()) return core::Failure{id.error()};
  // The id is handed to the plug-in as a C string, which would end at the NUL and name a different
  // plug-in.
  if (id->find('\0') != std::string::npos) return core::Failure{"CLAP plugin id contains a NUL byte"};
  // The factory belongs to the loaded library, so the instance takes over the library handle and
  // keeps that code loaded.
  return ClapInstance::create(std::move(*library), *factory, *id);
}

bool ClapInstanceKeepalive::teardown() {
  // A use count of 1 means no other shared owner is left.
  if (!instance_ || instance_.use_count() != 1 || !instance_->is_active()) return false;
  instance_->stop_processing();
  instance_->deactivate();
  return true;
}

}  // namespace quorindel::plugins
