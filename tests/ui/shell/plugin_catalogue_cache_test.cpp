// The shell's catalogue copy follows the catalogue's revision, not its shape.

#include <gtest/gtest.h>

#include "model/plugin_manager_state.hpp"
#include "ui/shell/plugin_catalogue_cache.hpp"

namespace quorindel::ui::shell {
namespace {

model::PluginDescriptor descriptor(const char* id) {
  model::PluginDescriptor d;
  d.id = d.path = id;
  d.name = id;
  return d;
}

TEST(PluginCatalogueCache, RenewsOnEveryRevisionAndOnlyThen) {
  PluginCatalogueCache cache;
  ASSERT_NE(cache.catalogue(), nullptr);
  EXPECT_TRUE(cache.catalogue()->empty());

  model::PluginManagerState manager;
  EXPECT_TRUE(cache.sync(manager)) << "the first sync always copies";
  EXPECT_FALSE(cache.sync(manager));

  manager.descriptors = {descriptor("/a.clap"), descriptor("/b.clap")};
  model::mark_catalogue_changed(manager);
  EXPECT_TRUE(cache.sync(manager));
  const SharedCatalogue first = cache.catalogue();
  EXPECT_EQ(*first, manager.descriptors);

  // Same length, same first entry, another second entry: still picked up.
  manager.descriptors[1] = descriptor("/c.clap");
  model::mark_catalogue_changed(manager);
  EXPECT_TRUE(cache.sync(manager));
  EXPECT_EQ(cache.catalogue()->at(1).id, "/c.clap");
  EXPECT_EQ(first->at(1).id, "/b.clap") << "a copy handed out earlier stays as it was";

  // A document swapped in whole with an older catalogue is a change as well.
  model::PluginManagerState other;
  other.descriptors = {descriptor("/a.clap")};
  model::mark_catalogue_changed(other);
  EXPECT_TRUE(cache.sync(other));
  EXPECT_EQ(cache.revision(), other.catalogue_revision);
  EXPECT_TRUE(cache.sync(manager));
  EXPECT_FALSE(cache.sync(manager));
}

}  // namespace
}  // namespace quorindel::ui::shell
