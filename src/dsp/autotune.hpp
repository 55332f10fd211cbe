#pragma once
// Pitch correction: the snapping rule, the humanize jitter and the correction
// ratio that real-time and offline correction share, the real-time processor
// `AutotuneProcessor`, and the live-pitch cell the piano roll reads.
//
//   snap_pitch_hz(450, Chromatic, 440, tuning)            // 440 (+39 cents rounds to 0)
//   snap_pitch_hz(450, ScaleOnly, 440, Equal 24)          // ~452.9 (50-cent grid)
//   humanize_jitter_cents(100, 1)                         // 3.6 cents
//   correction_ratio(450, 440, 0, 0, 12)                  // 2 (amount 0, formant +12)
//
// [SECTION] shared rules
// [SECTION] live pitch cell
// [SECTION] AutotuneProcessor

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dsp/autotune_reader.hpp"
#include "dsp/effect.hpp"
#include "dsp/pitch_detect.hpp"
#include "model/effect_model.hpp"
#include "model/tuning.hpp"

namespace quorindel::dsp {

// [SECTION] shared rules --------------------------------------------------------

// Reference frequencies below this are raised to it.
inline constexpr float kMinReferenceHz = 50.0F;

// The target pitch for a detected pitch `pitch_hz`, in 32-bit floats:
// cents c = 1200 log2(p / ref) with ref = max(reference_hz, 50);
//   Chromatic: c' = 100 round(c / 100);
//   ScaleOnly, CustomTuning (alike): the equal grid of the tuning, step =
//     1200 / max(degree count, 1) cents from origin o = offset x step,
//     c' = round((c - o) / step) step + o; custom ratios and period are unused;
// target = ref 2^(c' / 1200). Rounding is half away from zero. A pitch that is
// not a positive finite number is returned unchanged.
float snap_pitch_hz(float pitch_hz, model::AutotuneSnapMode mode, float reference_hz,
                    const model::Tuning& tuning) noexcept;

// Humanize jitter in cents for `humanize_percent` (clamped to 0..100) and a
// seed: v = seed x 1103515245 + 12345 (mod 2^32), jitter = h ((v mod 1000) /
// 1000 - 0.5) 40 with h = humanize / 100, so at most +-20 cents; 0 when h is 0.
// Seed 1 at 100 % gives 3.6 cents. The real-time processor seeds with its
// generator state, offline correction with the frame's start offset.
float humanize_jitter_cents(float humanize_percent, std::uint32_t seed) noexcept;

// The pitch ratio that moves `detected_hz` toward `target_hz`: 1 when either
// is not positive; else t = 1 + (target / detected - 1) a with a = amount / 100
// clamped to 0..1; formant preserve > 0 scales the excursion by
// 1 - 0.85 min(preserve, 1); a formant shift beyond +-0.001 semitone multiplies
// by 2^(shift / 12); the result is clamped to 0.5..2.
float correction_ratio(float detected_hz, float target_hz, float amount_percent, float formant_preserve,
                       float formant_shift_semitones) noexcept;

// [SECTION] live pitch cell -------------------------------------------------------

// The most recently detected live pitch in millihertz (0: the last detection
// found none). Written by every AutotuneProcessor at each detection, read by
// the piano roll; relaxed loads and stores suffice. Several slots share it and
// the last write wins; it is not cleared when playback stops.
std::atomic<std::uint32_t>& live_pitch_mhz() noexcept;

// [SECTION] AutotuneProcessor -------------------------------------------------------

// Real-time pitch correction of the mono sum (l + r) / 2; the side-chain frame
// is ignored and both output channels carry the same value.
//
// Every 1024 frames an analysis of the last 2048 input samples starts; its
// work is spread over the following kAnalysisSpreadFrames frames (the
// detector is advanced by kLagBlock lags every few frames: at 48 kHz 86
// times, one every 8 frames, and runs each of its stages, at most a quarter
// transform, when the count reaches the stage's share), so no frame pays for
// a whole detection and several correctors never line up in one block. When it
// finishes, a found pitch sets the live cell (in mHz), is jittered, snapped
// and turned into a target ratio, and the current ratio moves toward it by
// the time elapsed since the previous analysis finished (e frames):
//   ratio += (target - ratio) (1 - exp(-6 s e / rate)), s = retune / 100 in 0.01..1,
// so at retune speed 100 the ratio covers 1 - e^-6 (99.8 %) of the way in
// one second and 95 % in half a second, whatever the hop. Unvoiced or silent
// analyses store 0 in the live cell and keep the ratio.
// The output is read from a 4096-sample ring by a ShiftingReader
// (autotune_reader.hpp): the read position advances by the ratio, stays
// within a range behind the newest sample and moves by one range (aligned to
// the last detected period) with a crossfade when it drifts out of it. At
// ratio 1 the output is the input itself.
//
// Construction allocates the rings, the analysis frame and the detector's
// scratch; `process` allocates nothing.
class AutotuneProcessor final : public Effect {
 public:
  static constexpr std::size_t kAnalysisLength = 2048;
  static constexpr std::size_t kOutputLength = 4096;
  static constexpr std::uint32_t kHop = 1024;
  // An analysis started at a hop is finished this many frames later at most.
  static constexpr std::uint32_t kAnalysisSpreadFrames = 768;

  // Clamps retune speed, amount and humanize to 0..100, formant preserve to
  // 0..1 and raises the reference to at least 50 Hz; keeps a copy of `tuning`.
  AutotuneProcessor(const model::EffectKind::Autotune& params, const model::Tuning& tuning,
                    std::uint32_t sample_rate);

  std::string_view name() const noexcept override { return "Autotune"; }
  StereoFrame process(StereoFrame input, std::optional<StereoFrame> sidechain) override;
  void process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> sidechain) override;

  // The working parameters after the constructor's clamps.
  const model::EffectKind::Autotune& params() const noexcept { return params_; }
  // New parameters with the constructor's clamps; rings, detector and the
  // current ratio stay.
  void set_params(const model::EffectKind::Autotune& params) noexcept;
  const model::Tuning& tuning() const noexcept { return tuning_; }
  float current_ratio() const noexcept { return ratio_; }
  float read_position() const noexcept { return reader_.position(); }
  // True while an analysis is being spread over the frames.
  bool analysing() const noexcept { return !detection_.done(); }
  std::uint32_t humanize_state() const noexcept { return humanize_state_; }

 private:
  void start_analysis() noexcept;
  void finish_analysis() noexcept;

  std::array<float, kAnalysisLength> analysis_{};
  std::array<float, kOutputLength> output_{};
  std::array<float, kAnalysisLength> frame_{};  // oldest sample first, filled per analysis
  PitchDetection detection_;  // made for kAnalysisLength at the rate
  ShiftingReader reader_{kOutputLength};
  model::Tuning tuning_;
  std::size_t analysis_write_ = 0;
  std::size_t output_write_ = 0;
  std::uint32_t hop_counter_ = 0;
  model::EffectKind::Autotune params_;
  std::uint32_t sample_rate_;
  std::uint32_t spread_interval_ = 1;  // frames between two blocks of lags
  std::uint32_t spread_counter_ = 0;
  std::uint64_t frames_since_analysis_ = 0;
  float period_ = 0.0F;  // of the last detected pitch, in samples; 0: none yet
  float ratio_ = 1.0F;
  std::uint32_t humanize_state_ = 1;
};

}  // namespace quorindel::dsp
