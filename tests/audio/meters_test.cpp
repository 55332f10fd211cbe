/*
 * Checks the two lock-guarded objects shared by the audio thread and the UI. A meter snapshot
 * starts at zero with its room already reserved. The record buffer takes samples through
 * try_append, which gives up when the lock is busy or the room is used up, and hands them over
 * through drain_buffer, which leaves the room in place for the next samples.
 */
#include "audio/meters.hpp"
#include "audio/record_buffer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace quorindel::audio {
namespace {

TEST(MeterSnapshot, FreshSnapshotIsEmptyWithRoom) {
  SharedMeters meters = new_shared_meters();
  auto m = meters->lock();
  EXPECT_TRUE(m->instrument_levels.empty());
  EXPECT_TRUE(m->bus_levels.empty());
  EXPECT_GE(m->instrument_levels.capacity(), kMeterInstrumentRoom);
  EXPECT_GE(m->bus_levels.capacity(), kMeterBusRoom);
  EXPECT_EQ(m->send_levels[0], 0.0f);
  EXPECT_EQ(m->send_levels[1], 0.0f);
  EXPECT_EQ(m->active_voices, 0u);
  EXPECT_EQ(m->master_peak, 0.0f);
  EXPECT_EQ(m->cpu_load, 0.0f);
}

TEST(RecordBuffer, AppendDrainAndClear) {
  SharedRecordBuffer buf = new_record_buffer();
  EXPECT_TRUE(drain_buffer(*buf).empty());
  EXPECT_TRUE(drain_buffer(*buf).empty());

  EXPECT_TRUE(try_append(*buf, 0.5f));
  EXPECT_TRUE(try_append(*buf, -0.25f));
  EXPECT_EQ(drain_buffer(*buf), (std::vector<float>{0.5f, -0.25f}));
  EXPECT_TRUE(drain_buffer(*buf).empty());

  for (int i = 0; i < 100; ++i) try_append(*buf, 0.1f);
  // Clearing must drop the samples but keep the capacity, because appends never grow the buffer
  // and without room would all be lost.
  const std::size_t room = buf->lock()->capacity();
  clear_buffer(*buf);
  EXPECT_TRUE(buf->lock()->empty());
  EXPECT_EQ(buf->lock()->capacity(), room);
}

TEST(RecordBuffer, AppendWhileTheUiHoldsTheLockIsLost) {
  SharedRecordBuffer buf = new_record_buffer();
  {
    auto held = buf->lock();
    // Starts as true, so the false expected below can only come from the call on the other thread.
    bool appended = true;
    std::thread audio([&] { appended = try_append(*buf, 1.0f); });
    audio.join();
    EXPECT_FALSE(appended);
  }
  EXPECT_TRUE(drain_buffer(*buf).empty());
}

TEST(RecordBuffer, TheTapFillsOnlyTheRoomTheUiProvides) {
  SharedRecordBuffer fresh = new_record_buffer();
  EXPECT_GE(fresh->lock()->capacity(), kRecordBufferRoom);

  std::vector<float> room;
  // The limit is the capacity, not the size: the list is empty, and exactly two appends fit.
  room.reserve(2);
  auto small = std::make_shared<RecordBuffer>(std::move(room));
  EXPECT_TRUE(try_append(*small, 0.1f));
  EXPECT_TRUE(try_append(*small, 0.2f));
  EXPECT_FALSE(try_append(*small, 0.3f));  // full: lost, never grown
  EXPECT_EQ(small->lock()->capacity(), 2u);
  // A drain leaves an empty list with the same room behind.
  EXPECT_EQ(drain_buffer(*small), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_TRUE(small->lock()->empty());
  EXPECT_EQ(small->lock()->capacity(), 2u);
  EXPECT_TRUE(try_append(*small, 0.3f));
}

}  // namespace
}  // namespace quorindel::audio
