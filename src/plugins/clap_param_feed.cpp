/*
 * Turns one slot's list of values in the registry into parameter events for the next process call,
 * with pending_ taking a fresh copy of the list and sent_ keeping the earlier copy to compare it
 * with.
 */
#include "plugins/clap_param_feed.hpp"

#include <utility>

namespace quorindel::plugins {

ClapParamFeed::ClapParamFeed(PluginSlotKey key, SharedPluginControlRegistry registry)
    : key_(std::move(key)), registry_(std::move(registry)) {
  // try_peek_clap_pending_into refuses a list longer than the room already in its output, so
  // without this reserve the first non-empty list would not be read.
  pending_.reserve(kParamCapacity);
  sent_.reserve(kParamCapacity);
  if (registry_) registry_->register_clap_slot(key_);
}

std::size_t ClapParamFeed::append_changes(const ClapInstance& instance, ClapInputEventList& events,
                                          std::uint32_t time) noexcept {
  if (!registry_ || !registry_->try_peek_clap_pending_into(key_, pending_)) return 0;
  std::size_t appended = 0;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const ClapParamValue& v = pending_[i];
    if (i < sent_.size() && sent_[i] == v) continue;
    clap::EventParamValue e{};
    e.header.size = sizeof e;
    e.header.time = time;
    e.header.space_id = clap::kCoreEventSpaceId;
    e.header.type = clap::kEventParamValue;
    e.param_id = v.param_id;
    const ClapParamRange* range = instance.find_param_range(v.param_id);
    // An id without a known range goes out with its 0..1 value unscaled and a null cookie.
    e.cookie = range != nullptr ? range->cookie : nullptr;
    e.value = range != nullptr ? clap_plain_value(*range, v.value) : v.value;
    if (!events.push(e.header)) break;
    ++appended;
  }
  if (pending_.size() <= sent_.capacity()) sent_.assign(pending_.begin(), pending_.end());
  return appended;
}

}  // namespace quorindel::plugins
