// Bus: defaults, lookups, copies of a bus list, the strict JSON record and the
// project file's lenient reading.
#include "model/bus.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Checks the bus record on three fronts: finding a bus in a list, copying a list, and passing
// through the strict and lenient JSON readers. The builder below gives each field a value other
// than its default, so a field lost in a copy or a round trip shows up as an inequality. Tests
// call it again for the expected value, which keeps the expectation apart from the object being
// changed.
Bus full_bus() {
  Bus b;
  b.id = 4;
  b.name = "Drums";
  b.color = {140, 120, 200};
  b.volume = 0.8f;
  b.pan = 0.25f;
  b.effects = {EffectModel{EffectKind::Compressor{}, true, SidechainSource::Instrument{1}}};
  HostedPlugin h;
  h.descriptor_id = "/p/Glue.clap";
  h.state = {3, 1, 4};
  h.mix = 0.5f;
  b.plugin_inserts = {h};
  return b;
}

TEST(Bus, DefaultsAndLookup) {
  const Bus b;
  EXPECT_EQ(b.id, 0u);
  EXPECT_EQ(b.name, "Bus");
  EXPECT_EQ(b.color, (Rgb{100, 150, 200}));
  EXPECT_EQ(b.volume, 1.0f);
  EXPECT_EQ(b.pan, 0.0f);
  EXPECT_TRUE(b.effects.empty());
  EXPECT_TRUE(b.plugin_inserts.empty());

  std::vector<Bus> buses(3);
  // Two buses share id 2, so the lookups must give the first match, index 1; id 3 matches none.
  buses[0].id = 1;
  buses[1].id = 2;
  buses[2].id = 2;
  EXPECT_EQ(bus_by_id(buses, 2), &buses[1]);
  EXPECT_EQ(bus_by_id(std::span<const Bus>(buses), 1), &buses[0]);
  EXPECT_EQ(bus_by_id(buses, 3), nullptr);
  EXPECT_EQ(bus_index_by_id(buses, 2), 1u);
  EXPECT_EQ(bus_index_by_id(buses, 3), std::nullopt);
}

TEST(Bus, CopiedListIsIndependent) {
  const std::vector<Bus> original{full_bus(), Bus{}};
  std::vector<Bus> copy = original;
  // The edit goes two vectors deep, so storage shared at either level would change the original
  // too.
  copy[0].plugin_inserts[0].state = {0};
  copy[0].effects.clear();
  copy[1].name = "Other";
  EXPECT_EQ(original, (std::vector<Bus>{full_bus(), Bus{}}));
  EXPECT_NE(copy, original);
}

TEST(BusJson, KeysRoundTripAndStrictFailures) {
  EXPECT_EQ(core::write_json(Bus{}).dump(),
            R"({"color":[100,150,200],"effects":[],"id":0,"name":"Bus","pan":0.0,"plugin_inserts":[],)"
            R"("volume":1.0})");
  const Bus full = full_bus();
  EXPECT_EQ(core::read_json<Bus>(core::write_json(full)), full);

  core::Json array = core::Json::array();
  const core::Json object = core::write_json(full);
  // Array elements carry no keys and are matched by position, so the order comes from kBusFields,
  // not from the sorted object.
  for (std::string_view f : kBusFields) array.push_back(object.at(std::string(f)));
  EXPECT_EQ(core::read_json<Bus>(array), full);

  for (std::string_view f : kBusFields) {
    core::Json missing = object;
    missing.erase(std::string(f));
    Bus target = full_bus();
    EXPECT_THROW(from_json_value(missing, target), core::JsonError) << f;
    // A reader that cleared the target before finding the missing key would fail here.
    EXPECT_EQ(target, full_bus());
  }
  EXPECT_THROW(core::read_json<Bus>(core::parse_json(R"({"id": 1, "id": 1})")), core::JsonError);
}

TEST(BusJson, LenientReading) {
  EXPECT_EQ(read_bus_lenient(core::write_json(full_bus())), full_bus());
  EXPECT_EQ(read_bus_lenient(core::parse_json("{}")), Bus{});
  EXPECT_EQ(read_bus_lenient(core::parse_json("7")), Bus{});

  const Bus odd = read_bus_lenient(core::parse_json(R"({
      "id": 3.0, "name": null, "color": [1, 2, 300], "volume": 2, "pan": "left",
      "effects": [{"kind": {"Gain": {"gain": 2}}, "enabled": true}],
      "plugin_inserts": [{"descriptor_id": "/p/A"}]})"));
  // 3.0 is a number but not an integer, so the id keeps its default, whereas the integer 2 is fine
  // for the float volume.
  EXPECT_EQ(odd.id, 0u);
  EXPECT_EQ(odd.name, "Bus");
  // Channels keep their low 8 bits: 300 - 256 = 44.
  EXPECT_EQ(odd.color, (Rgb{1, 2, 44}));
  EXPECT_EQ(odd.volume, 2.0f);
  EXPECT_EQ(odd.pan, 0.0f);
  ASSERT_EQ(odd.effects.size(), 1u);
  EXPECT_EQ(odd.effects[0].kind, EffectKind{EffectKind::Gain{2.0f}});
  EXPECT_TRUE(odd.plugin_inserts.empty());
}

}  // namespace
}  // namespace quorindel::model
