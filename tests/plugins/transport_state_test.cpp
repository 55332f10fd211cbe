/*
 * Checks the transport state that a host publishes and reads back in two forms. One is a CLAP
 * transport event built from the published tempo, position, play flag and beats per bar. The other
 * is a VST3 pair of change flags, tempo first and play state second, where a reading clears what
 * it reports, so the order of calls in that test matters.
 */
#include "plugins/transport_state.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorindel::plugins {
namespace {

// One beat or one second in CLAP's fixed-point times, which have 31 fractional bits.
constexpr std::int64_t kF = std::int64_t{1} << 31;

TEST(PluginTransportState, FreshStateAndPublish) {
  auto t = PluginTransportState::create(44100);
  EXPECT_EQ(t->bpm(), 120.0);
  EXPECT_FALSE(t->is_playing());
  EXPECT_EQ(t->position_samples(), 0u);
  EXPECT_EQ(t->sample_rate(), 44100u);
  EXPECT_EQ(t->beats_per_bar(), 4u);
  // 97.5 is exact in binary, so the float compares equal to the double below.
  t->publish(97.5f, 1234, true, 0);
  EXPECT_EQ(t->bpm(), 97.5);
  EXPECT_TRUE(t->is_playing());
  EXPECT_EQ(t->position_samples(), 1234u);
  EXPECT_EQ(t->beats_per_bar(), 1u);  // at least 1
}

TEST(PluginTransportState, ClapTransportWorkedExample) {
  auto t = PluginTransportState::create(48000);
  t->publish(120.0f, 96000, true, 3);
  const clap::EventTransport e = t->clap_transport();
  EXPECT_EQ(e.header.size, 104u);
  EXPECT_EQ(e.header.time, 0u);
  EXPECT_EQ(e.header.space_id, 0);
  EXPECT_EQ(e.header.type, 9);
  EXPECT_EQ(e.header.flags, 0u);
  // 27 is 11 plus 16, the bit for playing; the stopped cases below expect 11.
  EXPECT_EQ(e.flags, 27u);
  // 96000 samples at 48 kHz are 2 s, which at 120 BPM is beat 4. Bars of 3 beats put that in bar
  // 1, counted from 0, starting at beat 3.
  EXPECT_EQ(e.song_pos_beats, 4 * kF);    // beats 4
  EXPECT_EQ(e.song_pos_seconds, 2 * kF);  // 2 s
  EXPECT_EQ(e.bar_start, 3 * kF);         // bar 1 of 3 beats
  EXPECT_EQ(e.bar_number, 1);
  EXPECT_EQ(e.tempo, 120.0);
  EXPECT_EQ(e.tempo_inc, 0.0);
  EXPECT_EQ(e.loop_start_beats, 0);
  EXPECT_EQ(e.loop_end_seconds, 0);
  EXPECT_EQ(e.tsig_num, 3);
  EXPECT_EQ(e.tsig_denom, 4);

  // Rounding half away from zero: 1 sample at 48 kHz, 120 BPM = 1/24000 beat.
  t->publish(120.0f, 1, false, 4);
  EXPECT_EQ(t->clap_transport().song_pos_beats, 89478);  // 2^31 / 24000 = 89478.485...
  EXPECT_EQ(t->clap_transport().flags, 11u);
}

TEST(PluginTransportState, ClapTransportWithoutTempoOrWithHugeValues) {
  auto t = PluginTransportState::create(48000);
  // Without a tempo the seconds are expected to be 0 too, although 96000 samples would be 2 s.
  t->publish(0.0f, 96000, false, 4);
  clap::EventTransport e = t->clap_transport();
  EXPECT_EQ(e.song_pos_beats, 0);
  EXPECT_EQ(e.song_pos_seconds, 0);
  EXPECT_EQ(e.bar_number, 0);
  EXPECT_EQ(e.tempo, 0.0);
  EXPECT_EQ(e.flags, 11u);
  t->publish(0.0f, 96000, true, 4);
  EXPECT_EQ(t->clap_transport().flags, 27u);

  // NaN tempo: positions and bar are 0, nothing undefined.
  t->publish(std::numeric_limits<float>::quiet_NaN(), 96000, true, 4);
  e = t->clap_transport();
  EXPECT_EQ(e.song_pos_beats, 0);
  EXPECT_EQ(e.bar_number, 0);

  // Saturation at the signed limits.
  t->publish(1.0e30f, std::numeric_limits<std::uint64_t>::max(), true, 1);
  e = t->clap_transport();
  // The beat count lies far beyond 64 bits, and converting such a floating-point value to an
  // integer is undefined in C++, so it has to be limited first.
  EXPECT_EQ(e.song_pos_beats, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(e.bar_number, std::numeric_limits<std::int32_t>::max());
}

TEST(PluginTransportState, Vst3DirtyReportsEachChangeOnce) {
  auto t = PluginTransportState::create(48000);
  // Last-sent tempo starts as bits 0, so the first test reports the tempo.
  EXPECT_EQ(t->vst3_transport_dirty(), std::make_pair(true, false));
  EXPECT_EQ(t->vst3_transport_dirty(), std::make_pair(false, false));
  t->publish(140.0f, 0, true, 4);
  EXPECT_EQ(t->vst3_transport_dirty(), std::make_pair(true, true));
  EXPECT_EQ(t->vst3_transport_dirty(), std::make_pair(false, false));
  // The tempo stays at 140, so its flag stays clear; the moved position has no flag in the pair.
  t->publish(140.0f, 500, false, 4);
  EXPECT_EQ(t->vst3_transport_dirty(), std::make_pair(false, true));
}

}  // namespace
}  // namespace quorindel::plugins
