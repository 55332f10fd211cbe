// [SECTION] lanes
// [SECTION] audio-clip length, trim and fades
// [SECTION] JSON forms
#include "model/playlist.hpp"

#include <algorithm>
#include <utility>

#include "core/json_record.hpp"
#include "core/numeric.hpp"
#include "model/detail/record_json.hpp"

namespace quorindel::model {

// [SECTION] lanes -------------------------------------------------------------

void Playlist::add_lane() {
  // Written as a cap instead of a plain increment, so a count already above 128, as a project file
  // may hold, comes down to 128 here.
  lane_count = lane_count >= kMaxLanes ? kMaxLanes : lane_count + 1;
  ensure_lane_time_sigs(lane_count);
}

// The comparison comes before the subtraction because the count is unsigned: 0 and 1 both give 1
// instead of wrapping. Lane records are not trimmed, so a later add_lane finds the removed lane's
// meter again.
void Playlist::remove_lane() { lane_count = lane_count > 1 ? lane_count - 1 : 1; }

bool Playlist::swap_lanes(std::size_t a, std::size_t b) {
  if (a == b || a >= kMaxLanes || b >= kMaxLanes) return false;
  // Both records must exist before the swap below indexes them. Swapping lanes 0 and 5 with two
  // records on hand first pads the list to six, so lane 0 receives a default meter.
  ensure_lane_time_sigs(std::max(a, b) + 1);
  std::swap(lane_time_sigs[a], lane_time_sigs[b]);
  // The two tests must stay one if/else chain. As separate ifs, a clip on lane a would move to b
  // and then straight back to a.
  const auto move = [a, b](std::size_t& lane) {
    if (lane == a) {
      lane = b;
    } else if (lane == b) {
      lane = a;
    }
  };
  for (PatternClip& clip : clips) move(clip.track_index);
  for (AudioPlaylistClip& clip : audio_clips) move(clip.track_index);
  return true;
}

std::size_t Playlist::effective_lane_count() const noexcept {
  std::size_t shown = lane_count;
  const auto widen = [&shown](std::size_t lane) {
    // Testing the limit before adding 1 keeps the largest possible index from wrapping to 0, which
    // would hide that clip's lane from the count.
    const std::size_t needed = lane >= kMaxLanes ? kMaxLanes : lane + 1;
    shown = std::max(shown, needed);
  };
  for (const PatternClip& clip : clips) widen(clip.track_index);
  for (const AudioPlaylistClip& clip : audio_clips) widen(clip.track_index);
  return std::clamp(shown, kMinShownLanes, kMaxLanes);
}

// Only ever grows the list: existing records keep their values, and a count below the current size
// changes nothing.
void Playlist::ensure_lane_time_sigs(std::size_t count) {
  if (lane_time_sigs.size() < count) lane_time_sigs.resize(count, LaneTimeSignature{});
}

TimeSignature Playlist::lane_signature(std::size_t lane, double beat) const {
  return lane_signature_at(time_sig_markers, lane_time_sigs, lane, beat);
}

// [SECTION] audio-clip length, trim and fades --------------------------------

double source_duration_beats(const AudioPlaylistClip& clip, std::span<const Sample> samples, float bpm) {
  // The bounds test runs before the cast and the indexing, so an id past the end of the list drops
  // to the length-based fallback below.
  if (clip.sample_id < samples.size()) {
    const Sample& s = samples[static_cast<std::size_t>(clip.sample_id)];
    const double rate = static_cast<double>(std::max<std::uint32_t>(s.sample_rate, 1));
    const double beats = static_cast<double>(s.frames()) / rate * static_cast<double>(bpm) / 60.0;
    // The floor means that even a sample without frames counts as 0.25 beats long.
    return core::nan_max(beats, kMinClipBeats);
  }
  if (clip.length_beats > 0.0f) return static_cast<double>(clip.length_beats);
  return kUnknownSourceBeats;
}

double audible_length_beats(const AudioPlaylistClip& clip, std::span<const Sample> samples, float bpm) {
  const double source = source_duration_beats(clip, samples, bpm);
  // A trim at or past the end of the source still leaves 0.25 beats to play: source 4 and trim 5
  // give 0.25, not -1.
  const double available = core::nan_max(source - static_cast<double>(clip.trim_offset_beats), kMinClipBeats);
  if (clip.length_beats > 0.0f) {
    return core::nan_max(core::nan_min(static_cast<double>(clip.length_beats), available), kMinClipBeats);
  }
  return available;
}

// Each ramp applies only inside its own range and the two multiply where they overlap. On a 4-beat
// clip with fades of 3 and 3, beat 2 gets 2/3 * 2/3, about 0.44. The minimum-length tests also
// keep a zero fade from being divided by.
float fade_gain_at_local(float t, float length, float fade_in, float fade_out) noexcept {
  float gain = 1.0f;
  if (fade_in > kMinFadeBeats && t < fade_in) gain = std::clamp(t / fade_in, 0.0f, 1.0f);
  if (fade_out > kMinFadeBeats && t > length - fade_out) {
    gain *= core::clamp_finite((length - t) / fade_out, 0.0f, 1.0f);
  }
  return gain;
}

// The order matters: the source length bounds the trim, the trimmed remainder bounds the length,
// and the resulting audible length bounds the fades. With a 4-beat sample, trim 1, length 5 and
// fades 2 and 1, the length becomes 3 and the fades 1.5 and 1.
void AudioPlaylistClip::normalize_trim(std::span<const Sample> samples, float bpm) {
  const float source = static_cast<float>(source_duration_beats(*this, samples, bpm));
  const float min_len = static_cast<float>(kMinClipBeats);
  // The upper limit leaves at least 0.25 beats after the trim; a source of just 0.25 beats allows
  // no trim at all.
  const float trim =
      core::nan_min(core::nan_max(trim_offset_beats, 0.0f), core::nan_max(source - min_len, 0.0f));
  trim_offset_beats = trim;
  const float available = core::nan_max(source - trim, min_len);
  if (length_beats > 0.0f) {
    length_beats = core::nan_max(core::nan_min(length_beats, available), min_len);
  } else {
    length_beats = available;  // 0, negative or NaN
  }
  const float audible = static_cast<float>(audible_length_beats(*this, samples, bpm));
  // Capping each fade at half the audible length keeps the fade-in from running into the fade-out.
  const float half = core::nan_max(0.5f * audible, 0.0f);
  float in = core::nan_min(core::nan_max(fade_in_beats, 0.0f), half);
  float out = core::nan_min(core::nan_max(fade_out_beats, 0.0f), half);
  if (in + out > audible) {
    const float scale = audible / core::nan_max(in + out, kMinFadeBeats);
    in *= scale;
    out *= scale;
  }
  fade_in_beats = in;
  fade_out_beats = out;
}

// [SECTION] JSON forms --------------------------------------------------------

core::Json to_json_value(const PatternClip& clip) { return detail::write_record(clip); }

void from_json_value(const core::Json& value, PatternClip& clip) {
  clip = detail::read_record<PatternClip>(value, "PatternClip");  // a failed read leaves it as it was
}

core::Json to_json_value(const AudioPlaylistClip& clip) { return detail::write_record(clip); }

void from_json_value(const core::Json& value, AudioPlaylistClip& clip) {
  clip = detail::read_record<AudioPlaylistClip>(value, "AudioPlaylistClip");
}

// Unlike the clips, which go through their field tables, the playlist spells out its keys by hand.
// A new field has to be added here, to kFields and to the reads in from_json_value.
core::Json to_json_value(const Playlist& playlist) {
  return core::RecordWriter()
      .field("clips", playlist.clips)
      .field("audio_clips", playlist.audio_clips)
      .field("automation", playlist.automation)
      .field("time_sig_markers", playlist.time_sig_markers)
      .field("lane_time_sigs", playlist.lane_time_sigs)
      .field("lane_count", playlist.lane_count)
      .field("start_beat", playlist.start_beat)
      .take();
}

void from_json_value(const core::Json& value, Playlist& playlist) {
  static constexpr std::array<std::string_view, 7> kFields{"clips",          "audio_clips", "automation",
                                                           "time_sig_markers", "lane_time_sigs", "lane_count",
                                                           "start_beat"};
  const core::RecordReader r(value, "Playlist", kFields);
  playlist.clips = r.required<std::vector<PatternClip>>("clips");
  playlist.audio_clips = r.required<std::vector<AudioPlaylistClip>>("audio_clips");
  playlist.automation = r.required<PlaylistAutomation>("automation");
  playlist.time_sig_markers = r.required<std::vector<TimeSigMarker>>("time_sig_markers");
  playlist.lane_time_sigs = r.required<std::vector<LaneTimeSignature>>("lane_time_sigs");
  // Stored as read, without a clamp; effective_lane_count limits what is shown to 4..128.
  playlist.lane_count = r.required<std::size_t>("lane_count");
  playlist.start_beat = r.required<float>("start_beat");
}

}  // namespace quorindel::model
