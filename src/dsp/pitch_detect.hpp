#pragma once
// Fundamental-frequency detection of a mono frame by the cumulative-mean-
// normalised difference method (YIN family), in 32-bit floats.
//
//   std::vector<float> frame = ...;                 // 2048 samples at 48 kHz
//   std::optional<float> hz = detect_pitch_hz(frame, 48000);
//   // a 220 Hz sine gives about 220 Hz; silence or noise gives nullopt
//
// With a 2048-sample frame at 48000 Hz the lag range is 48..685 samples, so
// pitches from about 70 Hz to about 1000 Hz are found; results outside
// 60..2000 Hz are never returned.
//
// The real-time pitch corrector keeps a `PitchScratch` sized for its frame so
// detection allocates nothing on the audio thread; the two-argument form
// allocates its scratch itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorindel::dsp {

// Working arrays of the detector: the difference function and its normalised
// form, each indexed by lag 0..tau_max. tau_max never exceeds half the frame,
// so a scratch made for `max_frame_samples` serves every sample rate.
class PitchScratch {
 public:
  PitchScratch() = default;
  explicit PitchScratch(std::size_t max_frame_samples) { reserve_for(max_frame_samples); }

  // Grows the arrays (allocating) so frames of up to `frame_samples` need no
  // further allocation. Never shrinks.
  void reserve_for(std::size_t frame_samples);

  // Lags the arrays hold without growing (tau_max + 1 must not exceed this).
  std::size_t lag_capacity() const noexcept { return difference_.size(); }

 private:
  friend std::optional<float> detect_pitch_hz(std::span<const float>, std::uint32_t, PitchScratch&);
  std::vector<float> difference_;
  std::vector<float> normalised_;
};

// Detection thresholds and limits.
inline constexpr std::size_t kMinDetectSamples = 256;    // shorter frames: no pitch
inline constexpr float kSilenceMeanSquare = 1e-8F;       // below: silence, no pitch
inline constexpr float kDipThreshold = 0.12F;            // first normalised dip below this wins
inline constexpr float kMinDetectHz = 60.0F;
inline constexpr float kMaxDetectHz = 2000.0F;

// The detected fundamental in Hz, or nullopt when the frame is shorter than
// 256 samples, the rate is 0, the lag range is too small, the frame is silent
// (mean square below 1e-8) or the result lies outside 60..2000 Hz.
// Allocates only when `scratch` is too small for the frame.
std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate,
                                     PitchScratch& scratch);

// Same, with scratch arrays of its own (allocates).
std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace quorindel::dsp
