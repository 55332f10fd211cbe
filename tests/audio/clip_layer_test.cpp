#include "audio/clip_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace quorindel::audio {
namespace {

using model::AudioPlaylistClip;
using model::Sample;

std::vector<Sample> library_of(std::vector<std::vector<float>> datas, std::uint32_t rate = 48000) {
  std::vector<Sample> lib;
  for (auto& d : datas) lib.push_back(Sample::from_mono("s", std::move(d), rate));
  return lib;
}

AudioPlaylistClip clip_on(model::SampleId id, float start, float length, bool repeat = false) {
  AudioPlaylistClip c;
  c.sample_id = id;
  c.start_beat = start;
  c.length_beats = length;
  c.repeat = repeat;
  return c;
}

// A hand-made prepared clip reading one source sample per beat.
PreparedClip unit_clip(model::SampleId id, double start, double length) {
  PreparedClip p;
  p.sample = id;
  p.start_beat = start;
  p.length_beats = length;
  p.samples_per_beat = 1.0;
  return p;
}

TEST(ClipLayer, PreparationLengthsAndOffsets) {
  const auto lib = library_of({std::vector<float>(48000, 0.1f), std::vector<float>(100, 0.1f),
                               std::vector<float>(10000, 0.1f)});
  EXPECT_EQ(samples_per_beat(120.0f, 48000), 24000.0);
  EXPECT_EQ(samples_per_beat(0.0f, 48000), 2880000.0);  // tempo raised to 1

  AudioPlaylistClip c = clip_on(0, 0.0f, 0.0f);
  EXPECT_EQ(prepare_clip(c, lib, 120.0f, 48000)->length_beats, 2.0);  // natural length
  c.trim_offset_beats = 0.5f;
  EXPECT_EQ(prepare_clip(c, lib, 120.0f, 48000)->length_beats, 1.5);
  c.length_beats = 4.0f;
  EXPECT_EQ(prepare_clip(c, lib, 120.0f, 48000)->length_beats, 1.5);
  c.length_beats = 1.0f;
  EXPECT_EQ(prepare_clip(c, lib, 120.0f, 48000)->length_beats, 1.0);

  for (float tempo : {1.0f, 60.0f, 120.0f, 999.0f}) {
    EXPECT_EQ(prepare_clip(clip_on(1, 0.0f, 0.0f), lib, tempo, 48000)->length_beats, 0.25) << tempo;
  }

  AudioPlaylistClip trimmed = clip_on(0, 0.0f, 0.0f);
  trimmed.trim_offset_beats = 1.0f;
  const auto p = prepare_clip(trimmed, lib, 120.0f, 48000);
  EXPECT_EQ(p->offset_samples, 24000.0);
  EXPECT_EQ(p->samples_per_beat, 24000.0);
  trimmed.sample_id = 2;
  EXPECT_EQ(prepare_clip(trimmed, lib, 120.0f, 48000)->offset_samples, 9999.0);  // n - 1
  trimmed.trim_offset_beats = -3.0f;
  EXPECT_EQ(prepare_clip(trimmed, lib, 120.0f, 48000)->offset_samples, 0.0);
  // The sample's own rate, not the mixer's, turns the trim into its samples
  // and sets the reading speed: a quarter second of a 48000 Hz sample.
  trimmed.sample_id = 0;
  trimmed.trim_offset_beats = 0.5f;
  EXPECT_EQ(prepare_clip(trimmed, lib, 120.0f, 44100)->offset_samples, 12000.0);
  EXPECT_EQ(prepare_clip(trimmed, lib, 120.0f, 44100)->samples_per_beat, 24000.0);
  // Degenerate tempo: no NaN offset.
  EXPECT_EQ(prepare_clip(clip_on(0, 0, 0), lib, 0.0f, 48000)->offset_samples, 0.0);

  // Unknown samples are left out; the order is kept.
  const std::vector<AudioPlaylistClip> clips{clip_on(2, 1.0f, 0.0f), clip_on(7, 2.0f, 0.0f), clip_on(0, 3.0f, 0.0f)};
  const auto prepared = prepare_clips(clips, lib, 120.0f, 48000);
  ASSERT_EQ(prepared.size(), 2u);
  EXPECT_EQ(prepared[0].start_beat, 1.0);
  EXPECT_EQ(prepared[1].start_beat, 3.0);
}

TEST(ClipLayer, ClipSoundsOnlyInsideItsLengthOrRepeats) {
  std::vector<float> ramp(48000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 48000.0f;
  const auto lib = library_of({std::vector<float>(96000, 0.5f), ramp});

  // The prepared clips refer to their clips' envelopes: the clips outlive them.
  const std::vector once_clips{clip_on(0, 4.0f, 2.0f)};
  const auto once = prepare_clips(once_clips, lib, 120.0f, 48000);
  EXPECT_EQ(clip_layer_value(once, lib, 3.999), 0.0f);
  EXPECT_EQ(clip_layer_value(once, lib, 4.0), 0.5f);
  EXPECT_EQ(clip_layer_value(once, lib, 5.999), 0.5f);
  EXPECT_EQ(clip_layer_value(once, lib, 6.0), 0.0f);

  const std::vector looped_clips{clip_on(1, 4.0f, 2.0f, true)};
  const auto looped = prepare_clips(looped_clips, lib, 120.0f, 48000);
  const float at_local_half = ramp[12000];
  EXPECT_EQ(clip_layer_value(looped, lib, 4.5), at_local_half);
  EXPECT_EQ(clip_layer_value(looped, lib, 6.5), at_local_half);
  EXPECT_EQ(clip_layer_value(looped, lib, 8.5), at_local_half);
  EXPECT_EQ(clip_layer_value(looped, lib, 3.5), 0.0f);
  // 48000 values are 2 beats at 120 BPM: local 1.9 reads near the ramp's end.
  EXPECT_GT(clip_layer_value(looped, lib, 5.9), 0.9f);
}

TEST(ClipLayer, InterpolationGainsAndClamping) {
  const auto lib = library_of({{0.2f, 0.4f, 0.8f}, {0.8f, 0.8f, 0.8f, 0.8f}, std::vector<float>(8, 0.25f)});
  const std::vector<PreparedClip> one{unit_clip(0, 0.0, 10.0)};
  EXPECT_FLOAT_EQ(clip_layer_value(one, lib, 1.25), 0.75f * 0.4f + 0.25f * 0.8f);
  EXPECT_FLOAT_EQ(clip_layer_value(one, lib, 2.5), 0.4f);  // the last value leans toward 0
  EXPECT_EQ(clip_layer_value(one, lib, 3.0), 0.0f);        // index past the data

  // Two overlapping clips of 0.8 clamp to 1.
  const std::vector<PreparedClip> two{unit_clip(1, 0.0, 4.0), unit_clip(1, 0.0, 4.0)};
  EXPECT_EQ(clip_layer_frame(two, lib, 1.0), (dsp::StereoFrame{1.0f, 1.0f}));

  // Envelope 1 x volume 3 x no fade: gain 2, not 3.
  PreparedClip loud = unit_clip(2, 0.0, 4.0);
  loud.volume = 3.0f;
  model::AutomationLane envelope;
  loud.volume_envelope = &envelope;
  envelope.points = {{0.0f, 1.0f}, {4.0f, 1.0f}};
  EXPECT_EQ(clip_layer_value(std::vector{loud}, lib, 1.0), 0.5f);
  // Envelope halfway: 0.5 x 3 = 1.5.
  envelope.points = {{0.0f, 0.0f}, {2.0f, 1.0f}};
  EXPECT_FLOAT_EQ(clip_layer_value(std::vector{loud}, lib, 1.0), 0.25f * 1.5f);

  // Fades use the clip-local beat and the audible length.
  PreparedClip faded = unit_clip(2, 10.0, 4.0);
  faded.fade_in_beats = 1.0f;
  faded.fade_out_beats = 1.0f;
  EXPECT_FLOAT_EQ(clip_layer_value(std::vector{faded}, lib, 10.25), 0.25f * 0.25f);
  EXPECT_FLOAT_EQ(clip_layer_value(std::vector{faded}, lib, 13.5), 0.25f * 0.5f);
  EXPECT_FLOAT_EQ(clip_layer_value(std::vector{faded}, lib, 12.0), 0.25f);
}

TEST(ClipLayer, VanishedSamplesAndBadDataAddSilence) {
  auto lib = library_of({{0.5f, 0.5f}, {}});
  const std::vector<PreparedClip> clips{unit_clip(0, 0.0, 2.0), unit_clip(1, 0.0, 2.0), unit_clip(5, 0.0, 2.0)};
  EXPECT_EQ(clip_layer_value(clips, lib, 0.0), 0.5f);
  EXPECT_EQ(clip_layer_value(clips, std::span<const Sample>(lib).first(0), 0.0), 0.0f);

  const auto nan_lib = library_of({{std::numeric_limits<float>::quiet_NaN(), 0.5f}});
  EXPECT_EQ(clip_layer_value(std::vector{unit_clip(0, 0.0, 2.0)}, nan_lib, 0.0), 0.0f);
  EXPECT_EQ(clip_layer_value(std::vector{unit_clip(0, 0.0, 2.0)}, lib, std::nan("")), 0.0f);
}

TEST(ClipLayer, RenderPlacesFrameIAtBeatIOverSamplesPerBeat) {
  // 4 Hz at 60 BPM: 4 samples per beat. A clip at beat 1 starts at frame 4.
  const auto lib = library_of({{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}}, 4);
  const auto frames = render_clip_layer(std::vector{clip_on(0, 1.0f, 0.0f)}, lib, 60.0f, 4, 14);
  ASSERT_EQ(frames.size(), 14u);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(frames[f], (dsp::StereoFrame{})) << f;
  for (int f = 4; f < 12; ++f) {
    EXPECT_FLOAT_EQ(frames[f].left, 0.1f * static_cast<float>(f - 3)) << f;
    EXPECT_EQ(frames[f].left, frames[f].right);
  }
  EXPECT_EQ(frames[12].left, 0.0f);  // natural length 2 beats ends at beat 3
  EXPECT_TRUE(render_clip_layer(std::vector{clip_on(0, 0.0f, 0.0f)}, lib, 60.0f, 4, 0).empty());
}

}  // namespace
}  // namespace quorindel::audio
