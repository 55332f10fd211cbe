/*
 * Gives editor targets their order, hash, control key and text. The functions test slot() first
 * and otherwise dereference generator_instrument(), which relies on the variant having exactly
 * these two cases. A third case would need a branch in each of them.
 */
#include "plugins/editor_target.hpp"

#include <tuple>

#include <fmt/format.h>

namespace quorindel::plugins {

std::optional<std::uint64_t> PluginEditorTarget::generator_instrument() const noexcept {
  if (const auto* g = std::get_if<InstrumentGenerator>(this)) return g->instrument;
  return std::nullopt;
}

namespace {

// Tuples compare from left to right, so the leading 0 or 1 puts every slot before every generator.
// Slot(Bus(7), 2) therefore sorts before InstrumentGenerator(3), whatever the ids are.
std::tuple<std::size_t, std::uint8_t, std::uint64_t, std::uint64_t> order_key(const PluginEditorTarget& t) noexcept {
  if (const auto* s = t.slot()) return {0, s->key.target.tag(), s->key.target.payload(), s->key.slot};
  return {1, 0, *t.generator_instrument(), 0};
}

}  // namespace

bool operator<(const PluginEditorTarget& a, const PluginEditorTarget& b) noexcept {
  return order_key(a) < order_key(b);
}

PluginSlotKey control_slot_key(const PluginEditorTarget& target) noexcept {
  if (const auto* s = target.slot()) return s->key;
  return PluginSlotKey{PluginRackTarget::InstrumentSource{*target.generator_instrument()}, 0};
}

std::string to_text(const PluginEditorTarget& target) {
  if (const auto* s = target.slot()) return fmt::format("Slot({}, {})", to_text(s->key.target), s->key.slot);
  return fmt::format("InstrumentGenerator({})", *target.generator_instrument());
}

}  // namespace quorindel::plugins

std::size_t std::hash<quorindel::plugins::PluginEditorTarget>::operator()(
    const quorindel::plugins::PluginEditorTarget& target) const noexcept {
  if (const auto* s = target.slot()) {
    // Slots get even hashes and generators odd ones, even when the doubling wraps. An inner hash
    // of 5 becomes 10 for a slot and 11 for a generator, so the two cases never share a value.
    return std::hash<quorindel::plugins::PluginSlotKey>{}(s->key) * 2;
  }
  return std::hash<std::uint64_t>{}(*target.generator_instrument()) * 2 + 1;
}
