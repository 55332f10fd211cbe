#pragma once
// The playlist audio-clip layer: audio clips placed on the playlist play
// outside voices and channels. The mixer prepares the clip list once after it
// changes and, while the transport plays, adds one mono layer frame per output
// frame to the master sum (before the master rack). Offline renders get the
// whole layer at once from render_clip_layer.
//
//   // 120 BPM at 48000 Hz: 24000 samples per beat.
//   auto prepared = prepare_clips(clips, library, 120.0f, 48000);
//   dsp::StereoFrame f = clip_layer_frame(prepared, library, 6.5);   // beat 6.5
//
// Worked numbers (tempo 120, 48000 Hz, a 48000-value sample at 48000 Hz):
// natural length 2 beats; trim 0.5 and length 0 -> 1.5 beats (length 4 too);
// trim 1 beat -> offset 24000 source samples (n - 1 for shorter samples); a
// 100-value sample is 0.25 beats long at any tempo. A 44100 Hz sample in the
// same mixer: 22050 source samples per beat, trim 1 beat -> offset 22050.
//
// A clip's source is read at the sample's own rate: a beat advances
// `samples_per_beat` source samples computed with that rate (the mixer's for
// a sample whose rate is 0), so a 44100 Hz sample in a 48000 Hz mixer steps
// 0.91875 source samples per output frame, interpolated linearly, and plays
// at its recorded pitch for its natural length. Neither preparing nor
// per-frame reading allocates: a prepared clip refers to its clip's envelope,
// and the live mixer receives its clips as a PlaylistClips, whose room for the
// prepared list is made on the sending side.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "dsp/effect.hpp"
#include "model/automation.hpp"
#include "model/playlist.hpp"
#include "model/sample.hpp"

namespace quorindel::audio {

// One clip ready for per-frame reading. It refers to the envelope of the clip
// it was prepared from, which must outlive it.
struct PreparedClip {
  const model::AutomationLane* volume_envelope = nullptr;  // gain over clip-local beats (none or no points: 1)
  double start_beat = 0.0;                // playlist beat of the clip start
  double length_beats = 0.25;             // audible length in beats
  double offset_samples = 0.0;            // first source sample (a 32-bit float value)
  double samples_per_beat = 0.0;          // source samples per clip beat, at the sample's rate
  model::SampleId sample = 0;
  float volume = 1.0f;                    // linear
  float fade_in_beats = 0.0f;
  float fade_out_beats = 0.0f;
  bool repeat = false;                    // loop over length_beats
};

// sample_rate / (max(tempo, 1) / 60), in 64-bit floats: 24000 at 120 BPM and 48000 Hz.
double samples_per_beat(float tempo, std::uint32_t sample_rate) noexcept;

// Prepares one clip at `tempo` and the mixer's `sample_rate`; nullopt when its
// sample id is not in the library. Length = the clip's length (when > 0)
// limited to natural - trim, where natural = max(n / max(src rate, 1) x
// tempo / 60, 0.25), and at least 0.25; with read rate = the sample's rate
// (the mixer's when it is 0), samples per beat = samples_per_beat(tempo,
// read rate) and offset = read rate / (tempo / 60) x max(trim, 0), at most
// n - 1, rounded to 32-bit precision (a value that is not a number, or below
// 0 through a negative tempo, becomes 0).
std::optional<PreparedClip> prepare_clip(const model::AudioPlaylistClip& clip,
                                         std::span<const model::Sample> library, float tempo,
                                         std::uint32_t sample_rate) noexcept;

// Prepares the list in order into `out` (replacing its contents); clips that
// cannot be prepared are left out. Allocates only when `out` has too little
// room; the prepared clips refer to the envelopes in `clips`.
void prepare_clips_into(std::span<const model::AudioPlaylistClip> clips, std::span<const model::Sample> library,
                        float tempo, std::uint32_t sample_rate, std::vector<PreparedClip>& out);
std::vector<PreparedClip> prepare_clips(std::span<const model::AudioPlaylistClip> clips,
                                        std::span<const model::Sample> library, float tempo,
                                        std::uint32_t sample_rate);
// A temporary list would leave the prepared clips referring to envelopes
// that are gone.
std::vector<PreparedClip> prepare_clips(std::vector<model::AudioPlaylistClip>&& clips,
                                        std::span<const model::Sample> library, float tempo,
                                        std::uint32_t sample_rate) = delete;

// The live mixer's clip list: the clips and the room for their prepared
// form, both made on the sending side, so that the mixer prepares the list
// after it arrives without allocating. Moving the list keeps the prepared
// clips' references to the envelopes valid.
//
//   AudioCommand c = AudioCommand::SyncPlaylistClips{std::move(clips)};   // sender: reserves
class PlaylistClips {
 public:
  PlaylistClips() = default;
  PlaylistClips(std::vector<model::AudioPlaylistClip> clips);  // NOLINT: implicit by design
  PlaylistClips(std::initializer_list<model::AudioPlaylistClip> clips);

  std::span<const model::AudioPlaylistClip> clips() const noexcept { return clips_; }
  std::span<const PreparedClip> prepared() const noexcept { return prepared_; }
  // Heap room held; 0 when the list owns nothing.
  std::size_t capacity() const noexcept { return clips_.capacity() + prepared_.capacity(); }

  // Prepares the clips (prepare_clip each, in order) into the room made at
  // construction. Never allocates.
  void prepare(std::span<const model::Sample> library, float tempo, std::uint32_t sample_rate) noexcept;

 private:
  std::vector<model::AudioPlaylistClip> clips_;
  std::vector<PreparedClip> prepared_;
};

// The mono layer value at playlist beat `beat`: the sum over clips of the
// linearly interpolated source value times clamp(envelope x volume x fade,
// 0, 2), clamped to -1..1 (a sum that is not finite gives 0). A clip adds
// nothing before its start, at or past its length (unless it repeats: the
// local beat wraps modulo its length), when its sample has gone or is empty,
// or when its read index runs past the data. Never allocates.
float clip_layer_value(std::span<const PreparedClip> prepared, std::span<const model::Sample> library,
                       double beat) noexcept;

// The layer frame: the mono value on both channels.
inline dsp::StereoFrame clip_layer_frame(std::span<const PreparedClip> prepared,
                                         std::span<const model::Sample> library, double beat) noexcept {
  const float v = clip_layer_value(prepared, library, beat);
  return {v, v};
}

// The whole layer for an offline render: prepares the clips and returns
// `frame_count` frames, frame i at beat i / samples_per_beat (beat 0 when the
// rate gives no samples per beat).
std::vector<dsp::StereoFrame> render_clip_layer(std::span<const model::AudioPlaylistClip> clips,
                                                std::span<const model::Sample> library, float tempo,
                                                std::uint32_t sample_rate, std::size_t frame_count);

}  // namespace quorindel::audio
