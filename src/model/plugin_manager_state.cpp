/*
 * Draws catalogue revisions from one atomic counter; fetch_add returns the old value, so the first
 * revision is 1.
 */
#include "model/plugin_manager_state.hpp"

#include <atomic>

namespace quorindel::model {

void mark_catalogue_changed(PluginManagerState& state) noexcept {
  static std::atomic<std::uint64_t> last_revision{0};
  state.catalogue_revision = last_revision.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace quorindel::model
