/*
 * Swaps in a whole new shared list when the revision moves, never editing the one that panels may
 * still hold.
 */
#include "ui/shell/plugin_catalogue_cache.hpp"

namespace quorindel::ui::shell {

PluginCatalogueCache::PluginCatalogueCache()
    : catalogue_(std::make_shared<const std::vector<model::PluginDescriptor>>()) {}

bool PluginCatalogueCache::sync(const model::PluginManagerState& manager) {
  // An empty revision_ equals no number, so the first sync copies even at revision 0.
  if (revision_ == manager.catalogue_revision) return false;
  catalogue_ = std::make_shared<const std::vector<model::PluginDescriptor>>(manager.descriptors);
  revision_ = manager.catalogue_revision;
  return true;
}

}  // namespace quorindel::ui::shell
