#pragma once
// Creating CLAP instances from catalogue entries, and the keepalive that holds
// a started instance for as long as the audio thread may use it.
//
//   auto inst = create_clap_instance(descriptor);   // Result<shared_ptr<ClapInstance>>
//   (*inst)->activate(engine_rate, 64, 64);
//   ClapInstanceKeepalive keep(*inst);              // beside the adapter
//   ...                                             // adapter destroyed
//   keep.teardown();                                // stops and deactivates: true

#include <memory>
#include <string>

#include "core/result.hpp"
#include "model/plugin_descriptor.hpp"
#include "plugins/clap_host.hpp"

namespace quorindel::plugins {

// The plug-in id to create from a file: the descriptor's clap_plugin_id when
// it has one; otherwise the id of the factory's descriptor at index 0 (the
// plug-in count is not consulted). Failure texts: "CLAP factory has no
// plugins", "CLAP plugin missing id", "CLAP plugin id is not valid UTF-8
// (invalid byte at index {n})".
core::Result<std::string> resolve_clap_id(const clap::PluginFactory& factory,
                                          const model::PluginDescriptor& descriptor);

// The common first steps of every CLAP load: open the descriptor's file, get
// "clap.plugin-factory" ("CLAP entry has no plugin factory" when absent),
// choose the plug-in id, refuse an id holding a NUL byte ("CLAP plugin id
// contains a NUL byte"), create and initialise the instance with our host.
// Other failure texts are those of load_clap_library and ClapInstance::create.
core::Result<std::shared_ptr<ClapInstance>> create_clap_instance(const model::PluginDescriptor& descriptor);

// A shared hold on a started instance. The chain and instrument builders
// return one beside every CLAP processor; the holder keeps it while the
// processor may run.
class ClapInstanceKeepalive {
 public:
  ClapInstanceKeepalive() = default;
  explicit ClapInstanceKeepalive(std::shared_ptr<ClapInstance> instance) : instance_(std::move(instance)) {}

  const std::shared_ptr<ClapInstance>& instance() const noexcept { return instance_; }
  explicit operator bool() const noexcept { return instance_ != nullptr; }

  // When this holds the only reference and the instance is activated: stops
  // processing when it runs, deactivates, and returns true. Otherwise false
  // and nothing changes (the audio thread may still be using it).
  bool teardown();

  // Drops this hold; the instance is destroyed with its last holder.
  void release() noexcept { instance_.reset(); }

 private:
  std::shared_ptr<ClapInstance> instance_;
};

}  // namespace quorindel::plugins
