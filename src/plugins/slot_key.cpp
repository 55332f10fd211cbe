/*
 * Gives rack targets and slot keys their text form and gives keys their hash. Both start from the
 * target's variant: one visitor extracts the number it carries, the other its printed form, and
 * the key versions add the slot. The hash chains tag, payload and slot through one mixer.
 */
#include "plugins/slot_key.hpp"

#include <fmt/format.h>

namespace quorindel::plugins {

namespace {

struct PayloadOf {
  std::uint64_t operator()(const rack_targets::Instrument& t) const noexcept { return t.id; }
  std::uint64_t operator()(const rack_targets::InstrumentSource& t) const noexcept { return t.id; }
  // Send 0 also yields 0, so a payload identifies a target only together with its tag.
  std::uint64_t operator()(const rack_targets::Master&) const noexcept { return 0; }
  std::uint64_t operator()(const rack_targets::Send& t) const noexcept { return t.index; }
  std::uint64_t operator()(const rack_targets::Bus& t) const noexcept { return t.id; }
};

struct TextOf {
  std::string operator()(const rack_targets::Instrument& t) const { return fmt::format("Instrument({})", t.id); }
  std::string operator()(const rack_targets::InstrumentSource& t) const {
    return fmt::format("InstrumentSource({})", t.id);
  }
  std::string operator()(const rack_targets::Master&) const { return "Master"; }
  std::string operator()(const rack_targets::Send& t) const { return fmt::format("Send({})", t.index); }
  std::string operator()(const rack_targets::Bus& t) const { return fmt::format("Bus({})", t.id); }
};

}  // namespace

std::uint64_t PluginRackTarget::payload() const noexcept {
  return std::visit(PayloadOf{}, static_cast<const PluginRackTargetVariant&>(*this));
}

std::string to_text(const PluginRackTarget& target) {
  return std::visit(TextOf{}, static_cast<const PluginRackTargetVariant&>(target));
}

std::string to_text(const PluginSlotKey& key) {
  return fmt::format("PluginSlotKey {{ target: {}, slot: {} }}", to_text(key.target), key.slot);
}

}  // namespace quorindel::plugins

std::size_t std::hash<quorindel::plugins::PluginSlotKey>::operator()(
    const quorindel::plugins::PluginSlotKey& key) const noexcept {
  // 64-bit mix of tag, payload and slot (splitmix64 finaliser per step).
  auto mix = [](std::uint64_t h, std::uint64_t v) {
    // The added constant makes even a zero value change h, so mix(0, 0) is not 0.
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
  };
  // The tag separates targets with equal payloads, such as Instrument 7 and Bus 7. Each step feeds
  // the next, so Bus 7 slot 2 and Bus 2 slot 7 are mixed differently.
  std::uint64_t h = mix(0, key.target.tag());
  h = mix(h, key.target.payload());
  h = mix(h, key.slot);
  return static_cast<std::size_t>(h);
}
