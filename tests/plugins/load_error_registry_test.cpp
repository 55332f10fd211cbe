/*
 * Exercises a registry that remembers the latest load failure text for rack slots and, in a
 * separate map, for instruments. Each test creates its own registry, records texts and reads them
 * back through the lookups or first_error_message. Recording also prints to stderr, so the writes
 * run under gtest's capture, which allows one capture at a time and must be ended by
 * GetCapturedStderr. The last test writes from a second thread while the main thread reads and
 * clears.
 */
#include "plugins/load_error_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quorindel::plugins {
namespace {

using T = PluginRackTarget;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(PluginLoadErrorRegistry, RecordingLogsEachTimeAndKeepsTheLastText) {
  auto reg = PluginLoadErrorRegistry::create();
  const PluginSlotKey key{T::Bus{7}, 2};

  CaptureStderr();
  reg->set_slot_error(key, "first");
  reg->set_slot_error(key, "second");
  reg->set_instrument_error(3, "crashed {}");  // outside text is never a format string
  reg->set_instrument_error(3, "again");
  // Four writes give four lines, so a repeated failure is logged again even though the registry
  // keeps only the newest text for a key.
  EXPECT_EQ(GetCapturedStderr(),
            "[plugin-load] slot PluginSlotKey { target: Bus(7), slot: 2 }: first\n"
            "[plugin-load] slot PluginSlotKey { target: Bus(7), slot: 2 }: second\n"
            "[plugin-load] instrument #3: crashed {}\n"
            "[plugin-load] instrument #3: again\n");

  EXPECT_EQ(reg->slot_error(key), "second");
  EXPECT_EQ(reg->instrument_error(3), "again");
  EXPECT_EQ(reg->instrument_error(4), std::nullopt);
  EXPECT_EQ(reg->slot_error({T::Bus{7}, 1}), std::nullopt);
}

// Owners of different kinds share the numbers 0 and 1 at slot 0, so a key reduced to its number
// and slot would mix up their texts.
TEST(PluginLoadErrorRegistry, KeysCompareByOwnerPayloadAndSlot) {
  auto reg = PluginLoadErrorRegistry::create();
  CaptureStderr();
  reg->set_slot_error({T::Master{}, 0}, "master");
  reg->set_slot_error({T::Bus{0}, 0}, "bus 0");
  reg->set_slot_error({T::Bus{1}, 0}, "bus 1");
  reg->set_slot_error({T::Instrument{1}, 0}, "inserts of 1");
  reg->set_slot_error({T::InstrumentSource{1}, 0}, "generator of 1");
  reg->set_instrument_error(1, "instrument 1");  // the other map: no clash with slot keys
  GetCapturedStderr();

  EXPECT_EQ(reg->slot_error({T::Master{}, 0}), "master");
  EXPECT_EQ(reg->slot_error({T::Bus{0}, 0}), "bus 0");
  EXPECT_EQ(reg->slot_error({T::Bus{1}, 0}), "bus 1");
  EXPECT_EQ(reg->slot_error({T::Instrument{1}, 0}), "inserts of 1");
  EXPECT_EQ(reg->slot_error({T::InstrumentSource{1}, 0}), "generator of 1");
  EXPECT_EQ(reg->slot_error({T::Send{0}, 0}), std::nullopt);

  reg->clear_slot_error({T::Bus{0}, 0});
  reg->clear_slot_error({T::Bus{9}, 0});  // no text: nothing happens
  reg->clear_instrument_error(42);
  EXPECT_EQ(reg->slot_error({T::Bus{0}, 0}), std::nullopt);
  EXPECT_EQ(reg->slot_error({T::Bus{1}, 0}), "bus 1");
  EXPECT_EQ(reg->instrument_error(1), "instrument 1");
  reg->clear_instrument_error(1);
  EXPECT_EQ(reg->instrument_error(1), std::nullopt);
}

TEST(PluginLoadErrorRegistry, FirstErrorMessagePrefersSlotsAndClearForgetsAll) {
  auto reg = PluginLoadErrorRegistry::create();
  EXPECT_EQ(reg->first_error_message(), std::nullopt);

  CaptureStderr();
  reg->set_instrument_error(1, "inst a");
  reg->set_instrument_error(2, "inst b");
  const auto from_instruments = reg->first_error_message();
  ASSERT_TRUE(from_instruments.has_value());
  // Either text is accepted, since the order among instruments is not fixed. Once slots have
  // errors, one of theirs must win although the instrument errors were recorded earlier.
  EXPECT_TRUE(*from_instruments == "inst a" || *from_instruments == "inst b");

  reg->set_slot_error({T::Send{1}, 0}, "slot x");
  reg->set_slot_error({T::Master{}, 3}, "slot y");
  GetCapturedStderr();
  const auto from_slots = reg->first_error_message();
  ASSERT_TRUE(from_slots.has_value());
  EXPECT_TRUE(*from_slots == "slot x" || *from_slots == "slot y");

  reg->clear();
  EXPECT_EQ(reg->first_error_message(), std::nullopt);
  EXPECT_EQ(reg->instrument_error(1), std::nullopt);
  EXPECT_EQ(reg->slot_error({T::Send{1}, 0}), std::nullopt);
}

TEST(PluginLoadErrorRegistry, WritersAndReadersOnTwoThreads) {
  auto reg = PluginLoadErrorRegistry::create();
  CaptureStderr();
  std::thread writer([&] {
    for (std::uint64_t i = 0; i < 200; ++i) {
      reg->set_slot_error({T::Instrument{i % 8}, i % 3}, fmt::format("e{}", i));
      reg->set_instrument_error(i % 5, fmt::format("i{}", i));
      // Clears after the writes of i = 0, 50, 100 and 150, so slot texts written from i = 151 on
      // survive.
      if (i % 50 == 0) reg->clear();
    }
  });
  for (int i = 0; i < 200; ++i) {
    (void)reg->first_error_message();
    (void)reg->slot_error({T::Instrument{1}, 1});
    // The main thread removes only an instrument text, so it cannot disturb the slot checked at
    // the end.
    reg->clear_instrument_error(2);
  }
  // Joining first gets all of the writer's output into the capture and makes the final lookup free
  // of races.
  writer.join();
  GetCapturedStderr();
  // The last write, i = 199, goes to instrument 199 % 8 = 7, slot 199 % 3 = 1. It replaces the
  // "e175" written there 24 steps earlier.
  EXPECT_EQ(reg->slot_error({T::Instrument{199 % 8}, 199 % 3}), "e199");
}

}  // namespace
}  // namespace quorindel::plugins
