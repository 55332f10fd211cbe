#pragma once
// The non-destructive edits of the audio editor's clip session, and how each
// one turns mono samples into new samples.
//
//   std::vector<float> s{1, 1, 1, 1, 1};
//   apply_clip_edit(s, ClipEdit::FadeIn{4}, 48000);   // {0, 0.25, 0.5, 0.75, 1}
//   apply_clip_edit(s, ClipEdit::Reverse{}, 48000);   // {1, 0.75, 0.5, 0.25, 0}
//   resample_linear(ten_samples, 0.01F)               // 1 sample (factor 0.05 for Stretch)
//
// Sample positions in an edit are indexes into the samples as they stand when
// the edit is applied (after the edits before it); ends are exclusive and
// positions past the end are cut back to it. All arithmetic is in 32-bit floats.
//
// [SECTION] ClipEdit
// [SECTION] rendering

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "dsp/offline_pitch.hpp"
#include "model/tuning.hpp"

namespace quorindel::dsp {

// [SECTION] ClipEdit --------------------------------------------------------------

namespace clip_edits {

// Keeps samples [start, end): a = min(start, n), b = min(max(end, a), n).
struct Trim {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Trim&, const Trim&) = default;
};

// The first k = min(length, n) samples are scaled by i / k (the first becomes
// 0, the ramp ends at (k - 1) / k).
struct FadeIn {
  std::uint64_t length = 0;  // samples
  friend bool operator==(const FadeIn&, const FadeIn&) = default;
};

// The last k = min(length, n) samples are scaled from 1 down to 1 / k: the
// first faded sample keeps full level.
struct FadeOut {
  std::uint64_t length = 0;  // samples
  friend bool operator==(const FadeOut&, const FadeOut&) = default;
};

// Scales so that the largest absolute value (NaN skipped, at least 1e-8)
// becomes `peak` clamped to 0.01..1.
struct Normalize {
  float peak = 1.0F;  // linear
  friend bool operator==(const Normalize&, const Normalize&) = default;
};

struct Reverse {
  friend bool operator==(const Reverse&, const Reverse&) = default;
};

// Sets samples [start, end) to 0 (cut back as Trim does); the length stays.
struct Silence {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Silence&, const Silence&) = default;
};

// Resamples by 1 / 2^(semitones / 12): +12 halves the length.
struct PitchShift {
  float semitones = 0.0F;
  friend bool operator==(const PitchShift&, const PitchShift&) = default;
};

// Resamples by max(factor, 0.05): 2 doubles the length (an octave down).
struct Stretch {
  float factor = 1.0F;
  friend bool operator==(const Stretch&, const Stretch&) = default;
};

// process_offline with these parameters and tuning; the length stays.
struct PitchCorrection {
  model::Tuning tuning;
  PitchCorrectionParams params;
  friend bool operator==(const PitchCorrection&, const PitchCorrection&) = default;
};

}  // namespace clip_edits

using ClipEditVariant =
    std::variant<clip_edits::Trim, clip_edits::FadeIn, clip_edits::FadeOut, clip_edits::Normalize,
                 clip_edits::Reverse, clip_edits::Silence, clip_edits::PitchShift, clip_edits::Stretch,
                 clip_edits::PitchCorrection>;

// One clip edit, a plain value (copying it copies its tuning). The
// alternative order is fixed and is the variant index: Trim 0, FadeIn 1,
// FadeOut 2, Normalize 3, Reverse 4, Silence 5, PitchShift 6, Stretch 7,
// PitchCorrection 8. Use std::visit, std::get_if, index().
struct ClipEdit : ClipEditVariant {
  using Trim = clip_edits::Trim;
  using FadeIn = clip_edits::FadeIn;
  using FadeOut = clip_edits::FadeOut;
  using Normalize = clip_edits::Normalize;
  using Reverse = clip_edits::Reverse;
  using Silence = clip_edits::Silence;
  using PitchShift = clip_edits::PitchShift;
  using Stretch = clip_edits::Stretch;
  using PitchCorrection = clip_edits::PitchCorrection;

  using ClipEditVariant::ClipEditVariant;
  using ClipEditVariant::operator=;

  friend bool operator==(const ClipEdit& a, const ClipEdit& b) {
    return static_cast<const ClipEditVariant&>(a) == static_cast<const ClipEditVariant&>(b);
  }
};

// [SECTION] rendering -------------------------------------------------------------

// The longest result a resampling edit produces: 2^28 samples (about 93
// minutes at 48 kHz, 1 GiB). A factor that would give more (a stretch by
// 1e9, a shift by -inf semitones) is cut to this length instead of
// exhausting memory.
inline constexpr std::uint64_t kMaxResampledSamples = std::uint64_t{1} << 28;

// Linear-interpolation resampling by factor f (the result is about f times
// as long): empty for no samples or f <= 0; otherwise m = max(round(n f), 1)
// samples (halves away from zero; at most kMaxResampledSamples), out[i]
// interpolating at x = min(n - 1, i / f). Ten samples at f = 0.05 give one.
std::vector<float> resample_linear(std::span<const float> samples, float factor);

// Applies one edit to `samples` in place (`sample_rate` is for pitch
// correction). `scratch` is reused as the resampling target to spare an
// allocation when it has room; it ends up holding unspecified samples.
void apply_clip_edit(std::vector<float>& samples, const ClipEdit& edit, std::uint32_t sample_rate,
                     std::vector<float>& scratch);
void apply_clip_edit(std::vector<float>& samples, const ClipEdit& edit, std::uint32_t sample_rate);

}  // namespace quorindel::dsp
