#pragma once
// The playlist: the arrangement of the document. Numbered lanes (tracks) on
// which pattern clips and audio clips sit at beat positions, with the
// playlist automation, the global meter markers and the per-lane meters.
//
// Lanes are not objects: a lane is an index (a clip's track_index, from 0).
// lane_count is how many lanes the user asked for (add_lane stops at 128,
// remove_lane at 1); a clip on a higher lane widens what is shown:
//   effective_lane_count: lane_count 2, no clips -> 4; lane_count 4 and a clip
//   on lane 9 -> 10; a clip on lane 500 -> 128.
//
// Audio clips take their length from their sample (beats = frames / rate *
// bpm / 60): a 2-second sample at 48000 Hz and 120 bpm is 4 beats long; with
// trim 3.9, normalize_trim cuts the trim to 3.75 and the length to 0.25.
// Clip code takes the library's samples as a read-only list indexed by
// sample_id, so the model never touches the engine's lock.
//
// JSON (keys written in ascending order; each clip also reads from the array
// of its values in the order of the fields below):
//   PatternClip        all five keys required
//   AudioPlaylistClip  "name", "sample_id", "track_index", "start_beat",
//                      "length_beats" required; "repeat" false, "volume" 1,
//                      "trim_offset_beats" 0, "volume_envelope" no points,
//                      "fade_in_beats" 0, "fade_out_beats" 0 when absent
//   Playlist           "audio_clips", "automation", "clips", "lane_count",
//                      "lane_time_sigs", "start_beat", "time_sig_markers"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/automation.hpp"
#include "model/record_fields.hpp"
#include "model/sample.hpp"
#include "model/time_signature.hpp"
#include "model/time_signature_markers.hpp"

namespace quorindel::model {

inline constexpr std::size_t kMaxLanes = 128;         // add_lane's limit and the most lanes shown
inline constexpr std::size_t kMinShownLanes = 4;      // effective_lane_count never shows fewer
inline constexpr std::size_t kDefaultLaneCount = 4;   // a new document's lanes
inline constexpr double kMinClipBeats = 0.25;         // shortest audible audio clip and source
inline constexpr double kUnknownSourceBeats = 4.0;    // source of a clip without sample or length
inline constexpr float kMinFadeBeats = 0.001f;        // fades this short or shorter are ignored

// One placed pattern.
struct PatternClip {
  std::size_t pattern_id = 0;   // the pattern's id
  std::size_t track_index = 0;  // lane
  float start_beat = 0.0f;      // arrangement beat of the clip start
  float length_beats = 0.0f;    // length on the arrangement
  // The clip-local beat (arrangement beat - start_beat) wraps modulo
  // length_beats when that is positive, repeating the pattern's first
  // length_beats beats; otherwise it runs on from the clip start.
  bool repeat = false;

  bool operator==(const PatternClip&) const = default;
};

// One placed audio clip.
struct AudioPlaylistClip {
  std::string name;               // label on the clip
  SampleId sample_id = 0;         // library index; one past the end falls back (see source_duration_beats)
  std::size_t track_index = 0;    // lane
  float start_beat = 0.0f;        // arrangement beat of the clip start
  float length_beats = 0.0f;      // 0 or less: as long as the source allows
  bool repeat = false;            // loop over the audible length
  float volume = 1.0f;            // linear gain
  float trim_offset_beats = 0.0f; // beats skipped at the start of the sample
  AutomationLane volume_envelope; // gain over clip-local beats; no points = gain 1
  float fade_in_beats = 0.0f;     // linear fade-in length
  float fade_out_beats = 0.0f;    // linear fade-out length

  // Clamps trim, length and fades to what the source allows, in place:
  // trim into 0 .. source - 0.25, length into 0.25 .. source - trim (a length
  // of 0, less or NaN becomes source - trim), each fade into 0 .. half the
  // audible length. Fades of 3 and 3 on a 4-beat clip become 2 and 2.
  void normalize_trim(std::span<const Sample> samples, float bpm);

  bool operator==(const AudioPlaylistClip&) const = default;
};

// The clip's source length in beats: with a sample, max(frames / rate * bpm /
// 60, 0.25) (a rate of 0 counts as 1); without one, length_beats when
// positive, else 4.
double source_duration_beats(const AudioPlaylistClip& clip, std::span<const Sample> samples, float bpm);

// The length the clip plays, at least 0.25: min(length_beats, max(source -
// trim, 0.25)) when length_beats > 0, else max(source - trim, 0.25).
double audible_length_beats(const AudioPlaylistClip& clip, std::span<const Sample> samples, float bpm);

// Fade gain 0..1 at clip-local beat t of a clip `length` beats long: a linear
// ramp up over the first fade_in beats times a ramp down over the last
// fade_out beats; fades of 0.001 beat or less are ignored. Fade-in 1 at t 0.25
// -> 0.25; fade-out 1 on a 4-beat clip at t 3.5 -> 0.5.
float fade_gain_at_local(float t, float length, float fade_in, float fade_out) noexcept;

struct Playlist {
  std::vector<PatternClip> clips;
  std::vector<AudioPlaylistClip> audio_clips;
  PlaylistAutomation automation;
  // Global meter changes; empty reads as one 0/0 marker at beat 0.
  std::vector<TimeSigMarker> time_sig_markers;
  // Per-lane meters by lane index; may be shorter than the lane count.
  std::vector<LaneTimeSignature> lane_time_sigs;
  std::size_t lane_count = kDefaultLaneCount;
  // Kept with the arrangement and handed to the arrangement view.
  float start_beat = 0.0f;

  // lane_count + 1, at most 128, then pads the lane records to lane_count.
  void add_lane();
  // lane_count - 1, at least 1; clips and lane records stay.
  void remove_lane();
  // Exchanges lanes a and b: pads the lane records to max(a, b) + 1, swaps
  // records a and b, and moves every clip between a and b both ways (list
  // order and automation stay). Nothing happens when a == b, and nothing
  // when either lane is 128 or above (no lane that high can be shown).
  // Returns true when lanes were exchanged.
  bool swap_lanes(std::size_t a, std::size_t b);
  // Lanes to show: max(lane_count, highest clip lane + 1), clamped to 4..128.
  std::size_t effective_lane_count() const noexcept;
  // Appends default lane records until there are at least `count`.
  void ensure_lane_time_sigs(std::size_t count);
  // The meter of `lane` at `beat` (lane_signature_at over this playlist).
  TimeSignature lane_signature(std::size_t lane, double beat) const;

  bool operator==(const Playlist&) const = default;
};

template <>
struct RecordFieldTable<PatternClip> {
  using C = PatternClip;
  static constexpr auto fields = std::make_tuple(
      record_field("pattern_id", &C::pattern_id), record_field("track_index", &C::track_index),
      record_field("start_beat", &C::start_beat), record_field("length_beats", &C::length_beats),
      record_field("repeat", &C::repeat));
};

// The keys after "length_beats" may be absent (the default clip's values).
template <>
struct RecordFieldTable<AudioPlaylistClip> {
  using C = AudioPlaylistClip;
  static constexpr auto fields = std::make_tuple(
      record_field("name", &C::name), record_field("sample_id", &C::sample_id),
      record_field("track_index", &C::track_index), record_field("start_beat", &C::start_beat),
      record_field("length_beats", &C::length_beats), record_field_or_default("repeat", &C::repeat),
      record_field_or_default("volume", &C::volume),
      record_field_or_default("trim_offset_beats", &C::trim_offset_beats),
      record_field_or_default("volume_envelope", &C::volume_envelope),
      record_field_or_default("fade_in_beats", &C::fade_in_beats),
      record_field_or_default("fade_out_beats", &C::fade_out_beats));
};

core::Json to_json_value(const PatternClip& clip);
void from_json_value(const core::Json& value, PatternClip& clip);
core::Json to_json_value(const AudioPlaylistClip& clip);
void from_json_value(const core::Json& value, AudioPlaylistClip& clip);
// Strict form of the playlist object: every key required.
core::Json to_json_value(const Playlist& playlist);
void from_json_value(const core::Json& value, Playlist& playlist);

}  // namespace quorindel::model
