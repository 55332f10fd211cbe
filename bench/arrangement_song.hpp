/*
 * Builds the same song in memory on each construction, with no file or random input. The Song
 * constructor fills the playlist, patterns and samples together, and the clips refer to patterns
 * by ids 0 to 19 and to the audio by sample id 0, so the three members must stay in step.
 * ten_minutes supplies the audio on its own too.
 */
#pragma once
// The arrangement the benchmarks draw: 128 lanes, 5,000 pattern clips of 20
// rhythm-tree patterns, 500 audio clips on one 10-minute sample, three meter
// markers and one polymeter lane.

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"

namespace quorindel::bench {

inline constexpr std::uint32_t kRate = 48000;
inline constexpr std::size_t kTenMinutes = 600 * kRate;

inline std::vector<float> ten_minutes() {
  std::vector<float> data(kTenMinutes);
  // The remainder is taken on the integer, so the float stays small and exact although i runs to
  // 28.8 million; the wave repeats every 4800 samples.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::sin(static_cast<float>(i % 4800) * 0.0013f);
  return data;
}

struct Song {
  model::Playlist playlist;
  std::vector<model::Pattern> patterns;
  std::vector<model::Sample> samples;

  Song() {
    playlist.time_sig_markers = {{0.0, {4, 4}}, {64.0, {7, 8}}, {200.0, {3, 4}}};
    playlist.lane_count = 128;
    model::RhythmNode head;
    head.divisions = 4;
    model::RhythmNode child;
    child.divisions = 3;
    head.children.push_back(child);
    for (std::uint64_t id = 0; id < 20; ++id) {
      model::Pattern pattern;
      pattern.id = id;
      pattern.name = "P";
      model::PatternBar bar;
      bar.head_rhythms = {head};
      pattern.bars = {bar, bar};
      patterns.push_back(pattern);
    }
    for (std::size_t i = 0; i < 5000; ++i) {
      // Clips go across the lanes first, then along time: clip 130 lands in lane 2 at beat 8,
      // right after clip 2 ends.
      playlist.clips.push_back({i % 20, i % 128, static_cast<float>((i / 128) * 8), 8.0f, i % 3 == 0});
    }
    samples.push_back(model::Sample::from_mono("long", ten_minutes(), kRate));
    for (std::size_t i = 0; i < 500; ++i) {
      model::AudioPlaylistClip clip;
      clip.name = "audio";
      clip.sample_id = 0;
      clip.track_index = i % 128;
      clip.start_beat = static_cast<float>((i / 128) * 1200 + 4);
      clip.length_beats = 1200.0f;
      clip.volume_envelope.points = {{0.0f, 0.5f}, {600.0f, 1.0f}};
      playlist.audio_clips.push_back(clip);
    }
    // Sizes the per-lane list before entry 3 is written by index.
    playlist.ensure_lane_time_sigs(128);
    playlist.lane_time_sigs[3] = {{5, 4}, true, 0, true};
  }
};

}  // namespace quorindel::bench
