#pragma once
// ClapParamFeed: one CLAP slot's parameter values on their way from the
// control registry into the plug-in's input events, block by block. Both the
// insert adapter and the plug-in instrument source run one.
//
//   ClapParamFeed feed(PluginSlotKey{PluginRackTarget::InstrumentSource{3}, 0}, registry);
//   feed.append_changes(*instance, events);   // audio thread, before each process call
//
// Only values that changed since the last block go out: the registry keeps a
// slot's list in a stable order (new ids appended, known ids overwritten in
// place), so entry i is compared with the entry i sent before. The copy only
// tries the registry's lock: when it is busy nothing is sent and every
// change waits for the next block. Nothing allocates after construction.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/clap_events.hpp"
#include "plugins/clap_host.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/slot_key.hpp"

namespace quorindel::plugins {

class ClapParamFeed {
 public:
  // At most this many parameter values are tracked per slot.
  static constexpr std::size_t kParamCapacity = 1024;

  // Registers the slot's pending list (values set before stay pending for
  // it); without a registry the feed sends nothing.
  ClapParamFeed(PluginSlotKey key, SharedPluginControlRegistry registry);

  // Appends a parameter-value event at frame `time` for every value that
  // changed since the last block. Returns how many went in.
  std::size_t append_changes(const ClapInstance& instance, ClapInputEventList& events,
                             std::uint32_t time = 0) noexcept;

  const PluginSlotKey& key() const noexcept { return key_; }

 private:
  PluginSlotKey key_;
  SharedPluginControlRegistry registry_;
  std::vector<ClapParamValue> pending_;  // this block's copy of the slot's list
  std::vector<ClapParamValue> sent_;     // what the plug-in has been given
};

}  // namespace quorindel::plugins
