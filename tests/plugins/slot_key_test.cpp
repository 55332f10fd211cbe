/*
 * Checks that a plug-in slot key, made of a rack target and a slot number, prints in a fixed text
 * form and tells near-identical keys apart in hashed containers. The first test compares to_text
 * with what fmt prints and pins the numeric tag of each target kind. The second puts keys that
 * differ in one part through a map, operator== and std::hash.
 */
#include "plugins/slot_key.hpp"

#include <gtest/gtest.h>

#include <unordered_map>
#include <unordered_set>

namespace quorindel::plugins {
namespace {

using T = PluginRackTarget;

TEST(PluginSlotKey, TextFormsAndTags) {
  struct Case {
    PluginRackTarget target;
    const char* text;
    std::uint8_t tag;
  };
  const Case cases[] = {
      {T::Instrument{3}, "Instrument(3)", 0}, {T::InstrumentSource{3}, "InstrumentSource(3)", 1},
      {T::Master{}, "Master", 2},             {T::Send{1}, "Send(1)", 3},
      {T::Bus{7}, "Bus(7)", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_text(c.target), c.text);
    EXPECT_EQ(fmt::format("{}", c.target), c.text);
    EXPECT_EQ(c.target.tag(), c.tag);
  }
  const PluginSlotKey key{T::Bus{7}, 2};
  EXPECT_EQ(to_text(key), "PluginSlotKey { target: Bus(7), slot: 2 }");
  EXPECT_EQ(fmt::format("[plugin-load] slot {}: {}", key, "boom"),
            "[plugin-load] slot PluginSlotKey { target: Bus(7), slot: 2 }: boom");
  // The largest unsigned 64-bit value shows that the payload is printed in full, neither narrowed
  // nor shown as -1.
  EXPECT_EQ(to_text(PluginSlotKey{T::Instrument{18446744073709551615ULL}, 0}),
            "PluginSlotKey { target: Instrument(18446744073709551615), slot: 0 }");
}

TEST(PluginSlotKey, EqualityAndHashingTellCasesApart) {
  // Same payload under different tags, same tag with different payload or slot.
  const PluginSlotKey keys[] = {
      {T::Instrument{3}, 0}, {T::InstrumentSource{3}, 0}, {T::Bus{3}, 0}, {T::Send{3}, 0},
      {T::Instrument{4}, 0}, {T::Instrument{3}, 1},       {T::Master{}, 0}, {T::Master{}, 3},
  };
  std::unordered_map<PluginSlotKey, int> map;
  // Keys that compared equal would share an entry, and the map would end with fewer than eight.
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) map[keys[i]] = i;
  ASSERT_EQ(map.size(), std::size(keys));
  for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) {
    EXPECT_EQ(map.at(keys[i]), i);
    for (int j = 0; j < static_cast<int>(std::size(keys)); ++j) EXPECT_EQ(keys[i] == keys[j], i == j);
  }
  EXPECT_EQ(std::hash<PluginSlotKey>{}({T::Bus{7}, 2}), std::hash<PluginSlotKey>{}({T::Bus{7}, 2}));
  std::unordered_set<std::size_t> hashes;
  for (const auto& k : keys) hashes.insert(std::hash<PluginSlotKey>{}(k));
  // Stricter than hashing requires: unequal keys may collide, so a changed hash function could
  // fail here while the map above still works.
  EXPECT_EQ(hashes.size(), std::size(keys));
}

}  // namespace
}  // namespace quorindel::plugins
