#pragma once
// The shell's copy of the document's plug-in catalogue, handed to the mixer
// and the other panels that list plug-ins, so they never read the catalogue
// itself while it may change. The copy is renewed when the catalogue's
// revision (PluginManagerState::catalogue_revision, raised by every change)
// differs from the one it was taken at, so a catalogue that changes without
// changing its length or its first entry is picked up too.
//
//   PluginCatalogueCache cache;
//   cache.sync(doc.plugin_manager);          // copies (first time)
//   cache.sync(doc.plugin_manager);          // same revision: nothing
//   rescan_catalogue(doc.plugin_manager);    // new revision
//   cache.sync(doc.plugin_manager);          // copies again
//   draw(*cache.catalogue());
//
// GUI thread only; sync expects the caller to hold the document lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/plugin_manager_state.hpp"

namespace quorindel::ui::shell {

using SharedCatalogue = std::shared_ptr<const std::vector<model::PluginDescriptor>>;

class PluginCatalogueCache {
 public:
  PluginCatalogueCache();

  // Copies the catalogue when its revision differs from the copy's (or no
  // copy was taken yet); true when it copied. A copy handed out earlier
  // stays valid and unchanged.
  bool sync(const model::PluginManagerState& manager);

  // The copy; an empty list before the first sync. Never null.
  const SharedCatalogue& catalogue() const noexcept { return catalogue_; }
  // The revision the copy was taken at; none before the first sync.
  std::optional<std::uint64_t> revision() const noexcept { return revision_; }

 private:
  SharedCatalogue catalogue_;
  std::optional<std::uint64_t> revision_;
};

}  // namespace quorindel::ui::shell
