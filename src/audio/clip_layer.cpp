/*
 * Turns playlist clips into flat records and mixes them into one mono value for a given beat.
 * Preparation does the tempo and rate arithmetic once, which leaves clip_layer_value to find the
 * local beat, interpolate the source and apply the gain. A record holds a sample index and a
 * pointer to its clip's envelope, so the clips must stay alive and the reader needs the library
 * the records were prepared with. A change of tempo, rate, clips or library calls for preparing
 * again.
 */
#include "audio/clip_layer.hpp"

#include <cmath>

#include "core/numeric.hpp"

namespace quorindel::audio {

// The floor of 1 BPM keeps the divisor above zero: tempo 0 at 48000 Hz gives 48000 / (1 / 60) =
// 2880000.
double samples_per_beat(float tempo, std::uint32_t sample_rate) noexcept {
  return static_cast<double>(sample_rate) / (core::nan_max(static_cast<double>(tempo), 1.0) / 60.0);
}

std::optional<PreparedClip> prepare_clip(const model::AudioPlaylistClip& clip,
                                         std::span<const model::Sample> library, float tempo,
                                         std::uint32_t sample_rate) noexcept {
  // The sample id is a plain index into the library, so the bounds check has to come before the
  // lookup.
  if (clip.sample_id >= library.size()) return std::nullopt;
  const model::Sample& sample = library[clip.sample_id];
  const double src_rate = core::nan_max(static_cast<double>(sample.sample_rate), 1.0);
  const double n = static_cast<double>(sample.frames());
  const double bps = static_cast<double>(tempo) / 60.0;
  const double min_len = model::kMinClipBeats;

  const double natural = core::nan_max(n / src_rate * bps, min_len);
  const double trim = static_cast<double>(clip.trim_offset_beats);
  // A trim past the end still leaves a positive length: natural 2 and trim 3 give -1, raised to
  // 0.25.
  const double available = core::nan_max(natural - trim, min_len);
  const double clip_len = static_cast<double>(clip.length_beats);
  const double length =
      clip_len > 0.0 ? core::nan_max(core::nan_min(clip_len, available), min_len) : available;

  // The source is read at its own rate, so that it plays at its recorded
  // pitch and lasts its natural length at any mixer rate; the trim names the
  // same moment of the source. A sample whose rate is unknown (0) is read at
  // the mixer's rate.
  const std::uint32_t read_rate = sample.sample_rate != 0 ? sample.sample_rate : sample_rate;
  // The last valid index. For an empty sample n - 1 would be -1, so the floor at 0 keeps the clamp
  // range below in order.
  const double last = core::nan_max(n - 1.0, 0.0);
  const double raw_offset = static_cast<double>(read_rate) / bps * core::nan_max(trim, 0.0);
  const double offset = static_cast<double>(static_cast<float>(core::clamp_finite(raw_offset, 0.0, last)));

  PreparedClip p;
  p.volume_envelope = &clip.volume_envelope;
  p.start_beat = static_cast<double>(clip.start_beat);
  p.length_beats = length;
  p.offset_samples = offset;
  // Uses the read rate, not the mixer's, because the reader multiplies clip beats by this to step
  // through the source.
  p.samples_per_beat = samples_per_beat(tempo, read_rate);
  p.sample = clip.sample_id;
  p.volume = clip.volume;
  p.fade_in_beats = clip.fade_in_beats;
  p.fade_out_beats = clip.fade_out_beats;
  p.repeat = clip.repeat;
  return p;
}

void prepare_clips_into(std::span<const model::AudioPlaylistClip> clips, std::span<const model::Sample> library,
                        float tempo, std::uint32_t sample_rate, std::vector<PreparedClip>& out) {
  out.clear();
  // Some clips may be skipped, so an index into `out` need not match the index into `clips`.
  out.reserve(clips.size());
  for (const model::AudioPlaylistClip& clip : clips) {
    if (auto p = prepare_clip(clip, library, tempo, sample_rate)) out.push_back(std::move(*p));
  }
}

PlaylistClips::PlaylistClips(std::vector<model::AudioPlaylistClip> clips) : clips_(std::move(clips)) {
  // Sized from the member, since the parameter has already been moved from. prepare() relies on
  // this room to stay free of allocation.
  prepared_.reserve(clips_.size());
}

PlaylistClips::PlaylistClips(std::initializer_list<model::AudioPlaylistClip> clips)
    : PlaylistClips(std::vector<model::AudioPlaylistClip>(clips)) {}

void PlaylistClips::prepare(std::span<const model::Sample> library, float tempo,
                            std::uint32_t sample_rate) noexcept {
  // clear() keeps the capacity, so the list can be prepared again and again in the same room.
  prepared_.clear();
  for (const model::AudioPlaylistClip& clip : clips_) {
    // At most one per clip, and the room was made for every clip.
    if (auto p = prepare_clip(clip, library, tempo, sample_rate)) prepared_.push_back(*p);
  }
}

std::vector<PreparedClip> prepare_clips(std::span<const model::AudioPlaylistClip> clips,
                                        std::span<const model::Sample> library, float tempo,
                                        std::uint32_t sample_rate) {
  std::vector<PreparedClip> out;
  prepare_clips_into(clips, library, tempo, sample_rate, out);
  return out;
}

float clip_layer_value(std::span<const PreparedClip> prepared, std::span<const model::Sample> library,
                       double beat) noexcept {
  float sum = 0.0f;
  for (const PreparedClip& clip : prepared) {
    double local = beat - clip.start_beat;
    // Written as a negated comparison because NaN fails every ordering test; `local < 0.0` would
    // let it through.
    if (!(local >= 0.0)) continue;  // before the start (or not a number)
    if (clip.repeat && clip.length_beats > 0.0) {
      // Beat 6.5 with start 4 and length 1 gives local 2.5, which wraps to 0.5. The envelope and
      // fades below use the wrapped beat, so they restart on each pass.
      local = std::fmod(local, clip.length_beats);
    } else if (local >= clip.length_beats) {
      continue;
    }
    if (clip.sample >= library.size()) continue;
    const std::span<const float> data = library[clip.sample].view();
    if (data.empty()) continue;

    // At 22050 samples per beat and offset 22050, local beat 0.5 reads position 33075.
    const double src = local * clip.samples_per_beat + clip.offset_samples;
    const std::size_t i = core::sat_cast<std::size_t>(src);
    if (i >= data.size()) continue;
    const float s0 = data[i];
    // After the final sample the value slides towards silence: a last sample of 0.8 at fraction
    // 0.25 gives 0.6.
    const float s1 = i + 1 < data.size() ? data[i + 1] : 0.0f;
    const float frac = static_cast<float>(src - static_cast<double>(i));

    const float local_f = static_cast<float>(local);
    const model::AutomationLane* lane = clip.volume_envelope;
    const float env = lane == nullptr || lane->points.empty() ? 1.0f : lane->value_at(local_f);
    const float fade = model::fade_gain_at_local(local_f, static_cast<float>(clip.length_beats),
                                                 clip.fade_in_beats, clip.fade_out_beats);
    // The limit holds per clip, before summing: envelope 1.5 x volume 2 x fade 1 is cut from 3 to
    // 2.
    const float g = core::clamp_finite(env * clip.volume * fade, 0.0f, 2.0f);
    sum += ((1.0f - frac) * s0 + frac * s1) * g;
  }
  // Tested before the clamp, whose comparisons are both false for NaN and would return it
  // unchanged.
  if (!std::isfinite(sum)) return 0.0f;
  return sum < -1.0f ? -1.0f : (sum > 1.0f ? 1.0f : sum);
}

std::vector<dsp::StereoFrame> render_clip_layer(std::span<const model::AudioPlaylistClip> clips,
                                                std::span<const model::Sample> library, float tempo,
                                                std::uint32_t sample_rate, std::size_t frame_count) {
  const std::vector<PreparedClip> prepared = prepare_clips(clips, library, tempo, sample_rate);
  const double spb = samples_per_beat(tempo, sample_rate);
  std::vector<dsp::StereoFrame> frames(frame_count);
  for (std::size_t f = 0; f < frame_count; ++f) {
    // Each beat comes from the frame index, so no rounding error builds up: at 24000 samples per
    // beat, frame 36000 is beat 1.5. This uses the output rate, while the prepared clips carry
    // their source rates.
    const double beat = spb > 0.0 ? static_cast<double>(f) / spb : 0.0;
    frames[f] = clip_layer_frame(prepared, library, beat);
  }
  return frames;
}

}  // namespace quorindel::audio
