#pragma once
// Whole-clip pitch correction and the pitch curve the audio editor draws.
//
// Both analyse a mono clip in overlapping frames with `detect_pitch_hz` and
// use the rules the real-time corrector shares (autotune.hpp): the jittered
// pitch is snapped with `snap_pitch_hz`, and `correction_ratio` turns the
// detected and target pitch into a playback ratio. The humanize jitter of a
// frame is seeded with the frame's start offset, so the same clip always gives
// the same result.
//
//   std::vector<float> fixed = process_offline(clip, 48000, params, tuning);  // same length
//   std::vector<PitchFrame> curve = analyze_pitch_curve(clip, 48000, params, tuning);
//   // 4096 samples, offline_hq off (2048-sample window, 512 hop):
//   // frames centred at 1024, 1536, 2048, 2560 and 3072
//
// Cost: correction runs about n / 256 detections of 4096 samples (each about
// 4096 x 685 multiply-adds at 48 kHz), nearly all of its time: about 1.4 s
// per 10 s of 48 kHz audio on one desktop core, the HQ curve the same, the
// normal curve a quarter of it. Everything runs on the calling thread.
//
// [SECTION] parameters and frames
// [SECTION] pitch correction
// [SECTION] pitch curve

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/effect_model.hpp"
#include "model/tuning.hpp"

namespace quorindel::dsp {

// [SECTION] parameters and frames ------------------------------------------------

// The values a pitch-correction clip edit carries: the eight parameters of
// the Autotune effect. Stored as the user set them; the functions below clamp
// where they use a value and never change the record.
struct PitchCorrectionParams {
  float retune_speed = 50.0F;      // percent 0..100: how fast the ratio follows its target
  float amount = 100.0F;           // percent 0..100: how far toward the target
  float humanize = 8.0F;           // percent 0..100: jitter of up to +-20 cents
  float formant_preserve = 0.75F;  // 0..1
  float formant_shift = 0.0F;      // semitones
  float reference_hz = 440.0F;     // Hz, raised to at least 50 where used
  model::AutotuneSnapMode snap_mode = model::AutotuneSnapMode::ScaleOnly;
  bool offline_hq = false;         // the pitch curve's resolution (4096/256 instead of 2048/512)
  friend bool operator==(const PitchCorrectionParams&, const PitchCorrectionParams&) = default;
};

// The same values taken from an Autotune effect slot.
PitchCorrectionParams pitch_correction_params(const model::EffectKind::Autotune& autotune) noexcept;

// One point of the pitch curve.
struct PitchFrame {
  std::optional<float> detected_hz;  // absent when the frame found no pitch
  std::optional<float> target_hz;    // present exactly when a pitch was detected
  std::uint64_t centre_sample = 0;   // frame start + window / 2
  friend bool operator==(const PitchFrame&, const PitchFrame&) = default;
};

// The jitter of the frame starting at `frame_offset`, in cents: the shared
// humanize rule seeded with the offset modulo 2^32. Offset 1 at humanize 100
// gives 3.6 cents; offset 0 gives h x ((12345 mod 1000) / 1000 - 0.5) x 40,
// -6.2 cents at 100 %.
float offline_jitter_cents(float humanize_percent, std::uint64_t frame_offset) noexcept;

// [SECTION] pitch correction ---------------------------------------------------

// Correction analyses frames of this many samples, one every kOfflineHop samples.
inline constexpr std::size_t kOfflineWindow = 4096;
inline constexpr std::size_t kOfflineHop = 256;
// Length of the resampling ring.
inline constexpr std::size_t kOfflineRing = 8192;

// The per-sample ratio curve: all 1, except that each analysed frame with a
// pitch sets the kOfflineHop entries from its start to its correction ratio
// (frames start at 0, 256, 512, ... while start + 4096 <= n; shorter clips get
// no frame). Reads amount, humanize, formant values, reference and snap mode.
std::vector<float> offline_ratio_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                       const PitchCorrectionParams& params, const model::Tuning& tuning);

// Plays `samples` through a kOfflineRing-sample ring at a read position that
// advances by the smoothed ratio (at least 0.5) each sample; linear
// interpolation. The smoothing is
//   g += (ratio[i] - g) (1 - exp(-3000 s / rate)),  s = retune / 100 in 0.01..1,
// every sample. From the second sample on, a ShiftingReader
// (autotune_reader.hpp) keeps the read position within a range behind the
// write index, moving it by one range (aligned to `periods[i]`, the input's
// period in samples where known, 0 elsewhere) with a crossfade when it
// drifts out. With every ratio 1 the output is the input itself, except
// that output[0] is 0.
// Ratios are clamped to 0.5..2 (curve ratios already are). Throws
// std::invalid_argument unless ratios.size() == samples.size() and periods
// is empty or as long.
std::vector<float> resample_by_ratio_curve(std::span<const float> samples, std::span<const float> ratios,
                                           std::uint32_t sample_rate, float retune_speed_percent,
                                           std::span<const float> periods = {});

// The corrected clip, exactly as long as the input (empty gives empty):
// resample_by_ratio_curve of offline_ratio_curve, with the detected periods.
// `offline_hq` is not read.
std::vector<float> process_offline(std::span<const float> samples, std::uint32_t sample_rate,
                                   const PitchCorrectionParams& params, const model::Tuning& tuning);

// [SECTION] pitch curve ----------------------------------------------------------

// Detected and target pitch per frame, in time order. Window 4096 and hop 256
// with `offline_hq`, else 2048 and 512; frames start at 0, hop, 2 hop, ...
// while start + window <= n (a clip shorter than one window has none). Only
// humanize, reference, snap mode, offline_hq and the tuning are read.
std::vector<PitchFrame> analyze_pitch_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                            const PitchCorrectionParams& params, const model::Tuning& tuning);
// The same for a worker that may be told to give up: `cancel` is read before
// each frame, and once it is set the frames so far are returned (a partial
// curve the caller drops).
std::vector<PitchFrame> analyze_pitch_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                            const PitchCorrectionParams& params, const model::Tuning& tuning,
                                            const std::atomic<bool>& cancel);

}  // namespace quorindel::dsp
