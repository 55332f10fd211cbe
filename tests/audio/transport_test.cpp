/*
 * Pins down the transport's arithmetic and its command encoding on plain values, with no queue,
 * scheduler or device in between. Commands come from the factory functions and go through
 * apply_command, which answers whether the transport took them; the tests then read position,
 * tempo and beat directly. The position is an unsigned sample count, so each expected value
 * follows from beats times samples per beat at the current tempo. The last test covers the
 * lock-free cells that carry playhead and tempo from a writing thread to a reading one.
 */
#include "audio/transport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace quorindel::audio {
namespace {

// Serves as the saturation value for positions too large to hold, and as the all-ones pattern in
// the torn-read check.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(TransportCommand, EightBytesWithKindScopeAndPayload) {
  EXPECT_EQ(sizeof(TransportCommand), 8u);
  EXPECT_EQ(static_cast<int>(TransportCommand::play().kind), 0);
  EXPECT_EQ(static_cast<int>(TransportCommand::stop().kind), 1);
  EXPECT_EQ(static_cast<int>(TransportCommand::seek_bar(3).kind), 2);
  EXPECT_EQ(static_cast<int>(TransportCommand::seek_beat(1.0f).kind), 3);
  EXPECT_EQ(static_cast<int>(TransportCommand::set_tempo(90.0f).kind), 4);
  EXPECT_EQ(static_cast<int>(TransportCommand::reload_all().kind), 7);
  EXPECT_EQ(static_cast<int>(TransportCommand::reload(ReloadScope::kPatterns).kind), 8);

  EXPECT_EQ(TransportCommand::seek_bar(3).bar(), 3u);
  EXPECT_EQ(TransportCommand::seek_beat(1.5f).beat(), 1.5f);
  // The 32-bit payload carries a beat as the float's bit pattern, not as a converted integer: 1.0f
  // travels as 0x3f800000.
  EXPECT_EQ(TransportCommand::seek_beat(1.0f).payload, 0x3f800000u);
  EXPECT_EQ(TransportCommand::set_tempo(-7.25f).tempo(), -7.25f);

  EXPECT_EQ(TransportCommand::reload_all().reload_scope(), ReloadScope::kAll);
  // Scopes are bit masks, so joining two of them sets both bits and a single command can ask for
  // several reloads.
  EXPECT_EQ(TransportCommand::reload(ReloadScope::kPlugins | ReloadScope::kChannels).scope, 0x0c);
  EXPECT_EQ((ReloadScope::kTempoAndMeter | ReloadScope::kPlaylist).bits, 0x12);
  EXPECT_EQ(TransportCommand::play().reload_scope().bits, 0);
  EXPECT_TRUE(ReloadScope::kAll.contains(ReloadScope::kTempoAndMeter));
  EXPECT_FALSE(ReloadScope{0x0c}.intersects(ReloadScope::kPatterns));
  // The kind decides what counts as a reload, so an empty scope still is one.
  EXPECT_TRUE(TransportCommand::reload(ReloadScope{}).is_reload());
  EXPECT_FALSE(TransportCommand::seek_bar(0).is_reload());
}

TEST(Transport, StartsAt48000And120WithFourBeatsPerBar) {
  const Transport t;
  EXPECT_EQ(t.sample_rate, 48000u);
  EXPECT_EQ(t.position, 0u);
  EXPECT_EQ(t.tempo, 120.0f);
  EXPECT_EQ(t.beats_per_bar, 4u);
  EXPECT_FALSE(t.playing);
  // 120 BPM is 2 beats a second, and 48000 / 2 = 24000.
  EXPECT_EQ(t.samples_per_beat(), 24000.0);
}

TEST(Transport, PlayAndStopLeaveThePosition) {
  Transport t;
  t.position = 1234;
  EXPECT_TRUE(t.apply_command(TransportCommand::play()));
  EXPECT_TRUE(t.playing);
  EXPECT_TRUE(t.apply_command(TransportCommand::stop()));
  EXPECT_FALSE(t.playing);
  EXPECT_EQ(t.position, 1234u);
}

TEST(Transport, ReloadsAreNotTransportCommands) {
  Transport t;
  t.position = 5;
  // The false result tells the caller that the command is still its own to handle; position, tempo
  // and playing must stay untouched.
  EXPECT_FALSE(t.apply_command(TransportCommand::reload_all()));
  EXPECT_FALSE(t.apply_command(TransportCommand::reload(ReloadScope::kTempoAndMeter)));
  EXPECT_EQ(t.position, 5u);
  EXPECT_EQ(t.tempo, 120.0f);
  EXPECT_FALSE(t.playing);
}

TEST(Transport, Seeks) {
  struct Case {
    float tempo;
    std::uint32_t beats_per_bar;
    TransportCommand command;
    std::uint64_t position;
  };
  const Case cases[] = {
      {120.0f, 4, TransportCommand::seek_bar(2), 192000},      // 8 beats x 24000
      {120.0f, 3, TransportCommand::seek_bar(1), 72000},
      {120.0f, 0, TransportCommand::seek_bar(5), 0},           // no marker: bar seeks go to 0
      {120.0f, 4, TransportCommand::seek_beat(2.0f), 48000},
      {90.0f, 4, TransportCommand::seek_beat(1.5f), 48000},    // 32000 per beat
      {120.0f, 4, TransportCommand::seek_beat(0.00001f), 0},   // 0.24 samples truncates
      {120.0f, 4, TransportCommand::seek_beat(-1.0f), 0},      // negative saturates to 0
      {120.0f, 4, TransportCommand::seek_beat(std::numeric_limits<float>::quiet_NaN()), 0},
      {120.0f, 4, TransportCommand::seek_beat(1e30f), kMax},   // past 2^64 saturates
      {120.0f, 4, TransportCommand::seek_bar(0xffffffffu), 412316860320000u},  // fits: no wrap in 32 bits
      {0.0f, 4, TransportCommand::seek_bar(0), 0},             // infinite x 0 is NaN: 0
      {0.0f, 4, TransportCommand::seek_beat(1.0f), kMax},      // infinite samples per beat
  };
  for (const Case& c : cases) {
    Transport t;
    // A non-zero start makes the cases that expect 0 prove that the seek wrote the position.
    t.position = 777;
    t.tempo = c.tempo;
    t.beats_per_bar = c.beats_per_bar;
    EXPECT_TRUE(t.apply_command(c.command));
    EXPECT_EQ(t.position, c.position) << "kind " << static_cast<int>(c.command.kind) << " payload " << c.command.payload;
  }
}

TEST(Transport, SetTempoKeepsTheBeat) {
  Transport t;
  t.position = 48000;  // beat 2 at 120 BPM
  // The beat is read at the old tempo and placed again at the new one: 48000 / 24000 = 2, then 2 x
  // 48000 = 96000.
  EXPECT_TRUE(t.apply_command(TransportCommand::set_tempo(60.0f)));
  EXPECT_EQ(t.position, 96000u);
  EXPECT_EQ(t.tempo, 60.0f);
  EXPECT_EQ(t.beat(), 2.0);

  EXPECT_TRUE(t.apply_command(TransportCommand::set_tempo(90.0f)));
  // At 90 BPM a beat is 32000 samples, so beat 2 lies at 64000.
  EXPECT_EQ(t.position, 64000u);
  EXPECT_EQ(t.beat(), 2.0);

  // Not clamped: a negative tempo gives negative samples per beat, so the
  // position saturates to 0.
  EXPECT_TRUE(t.apply_command(TransportCommand::set_tempo(-30.0f)));
  EXPECT_EQ(t.tempo, -30.0f);
  // A beat is -96000 samples here, which would put beat 2 at -192000.
  EXPECT_EQ(t.position, 0u);
}

TEST(Transport, TempoZeroParksTheBeatAtZero) {
  Transport t;
  t.apply_command(TransportCommand::set_tempo(0.0f));  // from position 0: 0 x infinity is NaN -> 0
  EXPECT_EQ(t.position, 0u);
  EXPECT_EQ(t.tempo, 0.0f);
  EXPECT_TRUE(std::isinf(t.samples_per_beat()));
  t.position = 480000;  // the clock keeps counting
  // A finite position divided by infinite samples per beat is 0.
  EXPECT_EQ(t.beat(), 0.0);

  Transport u;
  u.position = 48000;
  u.apply_command(TransportCommand::set_tempo(0.0f));
  // Beat 2 times infinity is infinite, unlike the 0 x infinity above, so it saturates at the top.
  EXPECT_EQ(u.position, kMax);
  EXPECT_EQ(u.beat(), 0.0);
  u.apply_command(TransportCommand::set_tempo(120.0f));  // beat 0 carried over
  EXPECT_EQ(u.position, 0u);
}

TEST(TransportCells, PublishAndReadWithoutLocks) {
  PlayheadCell playhead;
  TempoCell tempo;
  EXPECT_EQ(playhead.load(), 0u);
  EXPECT_EQ(tempo.load(), 120.0f);

  playhead.store(96000);
  EXPECT_EQ(playhead_beats(playhead, &tempo), 4.0);
  EXPECT_EQ(playhead_beats(playhead, nullptr), 4.0);  // no tempo cell: 120
  tempo.store(60.0f);
  EXPECT_EQ(playhead_beats(playhead, &tempo), 2.0);
  EXPECT_EQ(playhead_beats(96000, 0.0f), 0.0);
  tempo.store(-0.0f);
  // Compared as floats, -0.0f equals 0.0f; only the bits show that the sign survived.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(tempo.load()), 0x80000000u);  // the float's bits travel unchanged

  // One writer, one reader: values from different stores are fine, torn ones are not.
  std::thread writer([&] {
    // 0 and kMax differ in all 64 bits, so a read mixing halves of two stores would match neither.
    for (std::uint64_t i = 0; i < 20000; ++i) {
      playhead.store(i % 2 == 0 ? 0 : kMax);
      tempo.store(i % 2 == 0 ? 120.0f : 90.0f);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t p = playhead.load();
    const float bpm = tempo.load();
    // 96000 and -0.0f are the values left from before the thread started, which the reader may
    // still see. The two cells are checked separately because nothing ties a playhead to the tempo
    // stored beside it.
    ASSERT_TRUE(p == 0 || p == kMax || p == 96000);
    ASSERT_TRUE(bpm == 120.0f || bpm == 90.0f || bpm == -0.0f);
  }
  writer.join();
}

}  // namespace
}  // namespace quorindel::audio
