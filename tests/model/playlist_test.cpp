// The playlist: lane operations, audio-clip length, trim and fade rules, and
// the clip and playlist JSON forms.
#include "model/playlist.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Used for inputs only. NaN does not compare equal to itself, so it could not serve as an expected
// value.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

PatternClip pattern_clip(std::size_t lane) {
  PatternClip c;
  c.track_index = lane;
  return c;
}

// The sample id is looked up in the library passed to the length functions, where 0 and 1 are
// present. Ids such as 7 or 9 stand for a missing sample.
AudioPlaylistClip audio_clip(std::size_t lane, SampleId sample = 0) {
  AudioPlaylistClip c;
  c.track_index = lane;
  c.sample_id = sample;
  return c;
}

// The eighth-note meter and the polymeter flag make the record differ from a default one, so the
// swap test can tell them apart. The flag is also what makes lane_signature use the record.
LaneTimeSignature lane_meter(std::uint32_t beats) {
  LaneTimeSignature l;
  l.signature = TimeSignature{beats, 8};
  l.polymeter = true;
  return l;
}

// [SECTION] lanes

TEST(PlaylistLanes, AddStopsAt128AndPadsRecordsRemoveStopsAt1) {
  // A new playlist has four lanes but no meter records. Adding a lane therefore fills the list up
  // to the new lane count, from 0 to 5 records, and does not just append one.
  Playlist p;
  EXPECT_EQ(p.lane_count, 4u);
  p.add_lane();
  EXPECT_EQ(p.lane_count, 5u);
  EXPECT_EQ(p.lane_time_sigs.size(), 5u);
  // At the limit no lane is added, but the missing records are still filled in, here from 0 to
  // 128.
  p.lane_count = 128;
  p.lane_time_sigs.clear();
  p.add_lane();
  EXPECT_EQ(p.lane_count, 128u);
  ASSERT_EQ(p.lane_time_sigs.size(), 128u);
  EXPECT_EQ(p.lane_time_sigs[127], LaneTimeSignature{});
  EXPECT_EQ(p.lane_time_sigs[127].grid_steps_per_beat, 4u);

  // Removing the last lane does nothing at all: the clip on lane 3 and the surplus records stay.
  p.lane_count = 1;
  p.clips.push_back(pattern_clip(3));
  p.remove_lane();
  EXPECT_EQ(p.lane_count, 1u);
  EXPECT_EQ(p.clips.size(), 1u);
  EXPECT_EQ(p.lane_time_sigs.size(), 128u);
  p.lane_count = 0;  // as a hand-edited file may leave it
  p.remove_lane();
  // A count of 0 is raised to 1, not decremented, which would wrap an unsigned count to a huge
  // value.
  EXPECT_EQ(p.lane_count, 1u);
}

// The count is the larger of lane_count and the highest clip lane plus one, held between 4 and
// 128. An audio clip on lane 9 therefore gives 10. For the largest lane index the plus one would
// wrap to 0 and give 4, so the index has to be limited before the addition.
TEST(PlaylistLanes, EffectiveLaneCount) {
  struct Case {
    const char* what;
    std::size_t lane_count;
    std::vector<std::size_t> pattern_lanes;
    std::vector<std::size_t> audio_lanes;
    std::size_t shown;
  };
  const Case cases[] = {
      {"two lanes, no clips", 2, {}, {}, 4},
      {"audio clip on lane 9", 4, {}, {9}, 10},
      {"pattern clip on lane 500", 4, {500}, {}, 128},
      {"lane_count 500", 500, {}, {}, 128},
      {"clip below lane_count", 12, {2}, {3}, 12},
      {"largest lane index", 4, {std::numeric_limits<std::size_t>::max()}, {}, 128},
      {"lane 127 fills the limit", 4, {}, {127}, 128},
  };
  for (const Case& c : cases) {
    Playlist p;
    p.lane_count = c.lane_count;
    for (auto lane : c.pattern_lanes) p.clips.push_back(pattern_clip(lane));
    for (auto lane : c.audio_lanes) p.audio_clips.push_back(audio_clip(lane));
    EXPECT_EQ(p.effective_lane_count(), c.shown) << c.what;
  }
}

TEST(PlaylistLanes, SwapPadsRecordsAndMovesClipsBothWays) {
  Playlist p;
  // Only lanes 0 and 1 have records, so swapping with lane 6 must first pad the list to seven;
  // otherwise the exchange would reach past its end.
  p.lane_time_sigs = {lane_meter(5), lane_meter(7)};
  p.clips = {pattern_clip(1), pattern_clip(6), pattern_clip(2)};
  p.audio_clips = {audio_clip(6), audio_clip(1), audio_clip(0)};
  p.automation.lanes.push_back(AutomationLaneBinding{});
  const auto automation_before = p.automation;

  EXPECT_TRUE(p.swap_lanes(1, 6));
  ASSERT_EQ(p.lane_time_sigs.size(), 7u);
  EXPECT_EQ(p.lane_time_sigs[0], lane_meter(5));
  EXPECT_EQ(p.lane_time_sigs[1], LaneTimeSignature{});  // a default record moved to lane 1
  EXPECT_EQ(p.lane_time_sigs[6], lane_meter(7));
  // Each clip must be moved once. Changing 1 to 6 first and then 6 to 1 in a second pass would
  // bring the first clip back to lane 1. Clips on other lanes stay put.
  EXPECT_EQ(p.clips[0].track_index, 6u);
  EXPECT_EQ(p.clips[1].track_index, 1u);
  EXPECT_EQ(p.clips[2].track_index, 2u);
  EXPECT_EQ(p.audio_clips[0].track_index, 1u);
  EXPECT_EQ(p.audio_clips[1].track_index, 6u);
  EXPECT_EQ(p.audio_clips[2].track_index, 0u);
  // Automation bindings do not follow the swap.
  EXPECT_EQ(p.automation, automation_before);

  const Playlist before = p;
  // Swapping a lane with itself reports false, so a caller can tell that nothing changed.
  EXPECT_FALSE(p.swap_lanes(3, 3));
  EXPECT_EQ(p, before);
  // A lane past the limit cannot be shown; swapping with it would only pad
  // the records without bound.
  EXPECT_FALSE(p.swap_lanes(0, std::numeric_limits<std::size_t>::max()));
  // 128 is the first index past the limit, and it is refused as either argument without changing
  // anything.
  EXPECT_FALSE(p.swap_lanes(128, 0));
  EXPECT_EQ(p, before);
}

// A record overrides the markers only while its polymeter flag is set. Lane 0 has a record without
// the flag and lane 9 has none, so both take the 3/4 marker, which still holds at beat 10.
TEST(PlaylistLanes, LaneSignatureFollowsPolymeterRecordsElseMarkers) {
  Playlist p;
  p.time_sig_markers = {TimeSigMarker{0.0, TimeSignature{3, 4}}};
  p.lane_time_sigs = {LaneTimeSignature{}, lane_meter(7)};
  EXPECT_EQ(p.lane_signature(0, 10.0), (TimeSignature{3, 4}));
  EXPECT_EQ(p.lane_signature(1, 10.0), (TimeSignature{7, 8}));
  EXPECT_EQ(p.lane_signature(9, 10.0), (TimeSignature{3, 4}));  // no record
}

// [SECTION] audio clips

// A 2-second sample at 48000 Hz is 4 beats at 120 bpm.
std::vector<Sample> two_second_library() {
  return {Sample::from_mono("two", std::vector<float>(96000), 48000), Sample::from_mono("zero rate", {0.0f, 0.0f}, 0)};
}

// The source length is seconds * bpm / 60, at least a quarter beat. The audible length is what
// remains after the trim, shortened to length_beats when that is above 0, and again at least 0.25.
// Without a sample the source is length_beats if positive, else 4 beats: length 6 with trim 1
// leaves 5.
TEST(AudioClipLength, SourceAndAudibleLength) {
  const auto lib = two_second_library();
  struct Case {
    const char* what;
    SampleId sample;
    float length;
    float trim;
    float bpm;
    double source;
    double audible;
  };
  // At 1 bpm two seconds are only 0.033 beats, so the minimum applies. With rate 0 taken as 1, two
  // frames last two seconds, which is 2 beats at 60 bpm. A NaN tempo or trim ends at the minimum,
  // so the result stays a usable number.
  const Case cases[] = {
      {"2 s at 120 bpm", 0, 0.0f, 0.0f, 120.0f, 4.0, 4.0},
      {"trimmed", 0, 0.0f, 1.5f, 120.0f, 4.0, 2.5},
      {"length shorter than source", 0, 3.0f, 0.0f, 120.0f, 4.0, 3.0},
      {"length longer than trimmed source", 0, 10.0f, 1.0f, 120.0f, 4.0, 3.0},
      {"trim past the end", 0, 0.0f, 9.0f, 120.0f, 4.0, 0.25},
      {"tiny length", 0, 0.1f, 0.0f, 120.0f, 4.0, 0.25},
      {"source at least a quarter beat", 0, 0.0f, 0.0f, 1.0f, 0.25, 0.25},
      {"rate 0 counts as 1", 1, 0.0f, 0.0f, 60.0f, 2.0, 2.0},
      {"missing sample, no length", 7, 0.0f, 0.0f, 120.0f, 4.0, 4.0},
      {"missing sample, length 6", 7, 6.0f, 1.0f, 120.0f, 6.0, 5.0},
      {"missing sample, negative length", 7, -2.0f, 0.0f, 120.0f, 4.0, 4.0},
      {"NaN bpm", 0, 0.0f, 0.0f, kNan, 0.25, 0.25},
      {"NaN trim", 0, 0.0f, kNan, 120.0f, 4.0, 0.25},
  };
  for (const Case& c : cases) {
    AudioPlaylistClip clip = audio_clip(0, c.sample);
    clip.length_beats = c.length;
    clip.trim_offset_beats = c.trim;
    EXPECT_EQ(source_duration_beats(clip, lib, c.bpm), c.source) << c.what;
    EXPECT_EQ(audible_length_beats(clip, lib, c.bpm), c.audible) << c.what;
  }
}

// The order matters, since each limit depends on the value before it: trim to 0 ... source - 0.25,
// then length to 0.25 ... source - trim, then each fade to 0 ... length / 2. A trim of 3.9 on 4
// beats becomes 3.75 and leaves a length of 0.25.
TEST(AudioClipLength, NormalizeTrimClampsTrimLengthAndFades) {
  const auto lib = two_second_library();
  struct Case {
    const char* what;
    SampleId sample;
    float length, trim, fade_in, fade_out;
    float want_length, want_trim, want_in, want_out;
  };
  // A length of 0 is replaced by the rest of the source. Each fade is limited to half the length
  // on its own, even when the other is 0: the tiny clip grows to 0.25 and its single fade of 1
  // becomes 0.125. A NaN trim becomes 0 here, although audible_length_beats falls to its minimum
  // for one.
  const Case cases[] = {
      {"trim 3.9 on a 4-beat sample", 0, 0.0f, 3.9f, 0.0f, 0.0f, 0.25f, 3.75f, 0.0f, 0.0f},
      {"fades 3 and 3 on 4 beats", 0, 0.0f, 0.0f, 3.0f, 3.0f, 4.0f, 0.0f, 2.0f, 2.0f},
      {"missing sample, length 0", 9, 0.0f, 1.0f, 0.0f, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f},
      {"missing sample, big trim", 9, 0.0f, 10.0f, 0.0f, 0.0f, 0.25f, 3.75f, 0.0f, 0.0f},
      {"negative trim and fades", 0, 2.0f, -1.0f, -1.0f, -0.5f, 2.0f, 0.0f, 0.0f, 0.0f},
      {"length past the trimmed source", 0, 8.0f, 1.0f, 0.5f, 0.0f, 3.0f, 1.0f, 0.5f, 0.0f},
      {"NaN length becomes the available source", 0, kNan, 1.0f, 0.0f, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f},
      {"NaN trim and fades become 0", 0, 2.0f, kNan, kNan, kNan, 2.0f, 0.0f, 0.0f, 0.0f},
      {"tiny length", 0, 0.01f, 0.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0.125f, 0.0f},
  };
  for (const Case& c : cases) {
    AudioPlaylistClip clip = audio_clip(0, c.sample);
    clip.length_beats = c.length;
    clip.trim_offset_beats = c.trim;
    clip.fade_in_beats = c.fade_in;
    clip.fade_out_beats = c.fade_out;
    clip.normalize_trim(lib, 120.0f);
    EXPECT_EQ(clip.length_beats, c.want_length) << c.what;
    EXPECT_EQ(clip.trim_offset_beats, c.want_trim) << c.what;
    EXPECT_EQ(clip.fade_in_beats, c.want_in) << c.what;
    EXPECT_EQ(clip.fade_out_beats, c.want_out) << c.what;
    // After this repair a length of 0 no longer occurs, so length_beats can be read directly as
    // the audible length.
    EXPECT_GT(clip.length_beats, 0.0f) << c.what;
  }
}

TEST(AudioClipFades, GainAtLocalBeat) {
  struct Case {
    float t, length, in, out, gain;
  };
  // Fades of 0.001 beats or less are skipped, so the gain at the very start is 1 and there is no
  // division by a tiny number. Positions outside the clip give 0 when the fade on that side is
  // active. A NaN position gives full gain.
  const Case cases[] = {
      {0.25f, 4.0f, 1.0f, 0.0f, 0.25f},  {3.5f, 4.0f, 0.0f, 1.0f, 0.5f},   {2.0f, 4.0f, 1.0f, 1.0f, 1.0f},
      {0.5f, 1.0f, 1.0f, 1.0f, 0.25f},   {0.0f, 4.0f, 1.0f, 0.0f, 0.0f},   {4.0f, 4.0f, 0.0f, 1.0f, 0.0f},
      {-1.0f, 4.0f, 1.0f, 0.0f, 0.0f},   {5.0f, 4.0f, 0.0f, 1.0f, 0.0f},   {0.0f, 4.0f, 0.0005f, 0.0005f, 1.0f},
      {3.9999f, 4.0f, 0.0005f, 0.0005f, 1.0f}, {0.0f, 4.0f, 0.001f, 0.0f, 1.0f}, {kNan, 4.0f, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fade_gain_at_local(c.t, c.length, c.in, c.out), c.gain)
        << "t " << c.t << " length " << c.length << " fades " << c.in << "/" << c.out;
  }
}

// [SECTION] JSON

std::vector<std::string> keys_of(const core::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

TEST(PlaylistJson, ClipFormsAndDefaults) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A pattern clip has five required fields, and its array form needs exactly five values in the
  // order of the first object row. There are no defaults, so a missing repeat is refused.
  const Case pattern_cases[] = {
      {R"({"pattern_id":1,"track_index":2,"start_beat":4,"length_beats":8.5,"repeat":true})", true},
      {R"([1, 2, 4, 8.5, true])", true},
      {R"({"pattern_id":1,"track_index":2,"start_beat":4,"length_beats":8.5})", false},  // no repeat
      {R"([1, 2, 4, 8.5])", false},
      {R"([1, 2, 4, 8.5, true, 0])", false},
      {R"({"pattern_id":-1,"track_index":2,"start_beat":4,"length_beats":8.5,"repeat":true})", false},
      {R"({"pattern_id":1,"track_index":2,"start_beat":null,"length_beats":8.5,"repeat":true})", false},
      {R"({"pattern_id":1,"pattern_id":1,"track_index":2,"start_beat":4,"length_beats":8.5,"repeat":true})", false},
  };
  for (const Case& c : pattern_cases) {
    const auto r = core::parse_json_as<PatternClip>(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(*r, (PatternClip{1, 2, 4.0f, 8.5f, true}));
    }
  }

  // An audio clip has eleven fields, of which only the first five are required, so both the
  // five-value and the eleven-value array are read. An optional field may be absent, but one with
  // the wrong type fails the clip instead of falling back to its default.
  const Case audio_cases[] = {
      {R"({"name":"kick","sample_id":3,"track_index":1,"start_beat":2,"length_beats":0})", true},
      {R"(["kick", 3, 1, 2, 0])", true},
      {R"(["kick", 3, 1, 2, 0, false, 1.0, 0.0, {"points": []}, 0, 0])", true},
      {R"(["kick", 3, 1, 2, 0, false, 1.0, 0.0, {"points": []}, 0, 0, 0])", false},  // twelve values
      {R"(["kick", 3, 1, 2])", false},
      {R"({"name":"kick","sample_id":3,"track_index":1,"length_beats":0})", false},
      {R"({"name":"kick","sample_id":3,"track_index":1,"start_beat":2,"length_beats":0,"volume":"loud"})", false},
  };
  for (const Case& c : audio_cases) {
    const auto r = core::parse_json_as<AudioPlaylistClip>(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r.ok()) {
      EXPECT_EQ(r->name, "kick");
      EXPECT_EQ(r->sample_id, 3u);
      // The long array row spells out the default values, so one set of expectations fits both the
      // short and the full form.
      EXPECT_EQ(r->volume, 1.0f);  // no "volume": plays at 1.0
      EXPECT_FALSE(r->repeat);
      EXPECT_TRUE(r->volume_envelope.points.empty());
    }
  }
}

TEST(PlaylistJson, WritesSortedKeysAndRoundTrips) {
  Playlist p;
  // 0.3f is not exact in binary, so the written text shows the widened double and the round trip
  // must bring back the same float.
  p.clips = {PatternClip{4, 1, 0.3f, 16.0f, false}};
  AudioPlaylistClip a = audio_clip(2, 5);
  a.name = "vox";
  a.volume_envelope.points = {AutomationPoint{0.0f, 0.5f}, AutomationPoint{2.0f, 1.0f}};
  a.fade_out_beats = 0.5f;
  p.audio_clips = {a};
  p.time_sig_markers = {TimeSigMarker{0.0, TimeSignature{7, 8}}};
  p.lane_time_sigs = {lane_meter(5)};
  p.lane_count = 6;
  p.start_beat = 2.5f;

  const core::Json clip = core::write_json(p.clips[0]);
  EXPECT_EQ(clip.dump(), R"({"length_beats":16.0,"pattern_id":4,"repeat":false,"start_beat":0.30000001192092896,"track_index":1})");
  // The fields a reader may leave out are still written, so a saved clip lists its eleven keys in
  // full.
  EXPECT_EQ(keys_of(core::write_json(a)), (std::vector<std::string>{"fade_in_beats", "fade_out_beats", "length_beats", "name", "repeat",
                                            "sample_id", "start_beat", "track_index", "trim_offset_beats",
                                            "volume", "volume_envelope"}));
  EXPECT_EQ(keys_of(core::write_json(p)), (std::vector<std::string>{"audio_clips", "automation", "clips", "lane_count", "lane_time_sigs",
                                            "start_beat", "time_sig_markers"}));

  const auto back = core::parse_json_as<Playlist>(core::write_json(p).dump());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);

  // A length that is not finite is written as null and then fails to read.
  AudioPlaylistClip inf = a;
  inf.length_beats = std::numeric_limits<float>::infinity();
  const core::Json j = core::write_json(inf);
  EXPECT_TRUE(j["length_beats"].is_null());
  // The length is a required number, so null is an error and does not turn into 0, which would
  // mean the rest of the source.
  EXPECT_FALSE(core::try_read_json<AudioPlaylistClip>(j).ok());
}

TEST(PlaylistCopy, IsDeep) {
  Playlist p;
  p.audio_clips = {audio_clip(1)};
  p.audio_clips[0].volume_envelope.points = {AutomationPoint{1.0f, 0.5f}};
  Playlist copy = p;
  // Edits the most deeply nested value, a point in an envelope in a clip in a list, where storage
  // shared between the two playlists would show first.
  copy.audio_clips[0].volume_envelope.points[0].value = 0.0f;
  copy.lane_time_sigs.push_back(LaneTimeSignature{});
  EXPECT_EQ(p.audio_clips[0].volume_envelope.points[0].value, 0.5f);
  EXPECT_TRUE(p.lane_time_sigs.empty());
}

}  // namespace
}  // namespace quorindel::model
