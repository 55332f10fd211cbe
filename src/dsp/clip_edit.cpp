/*
 * Renders one clip edit by visiting the variant with EditApplier, whose overload for the edit's
 * type rewrites the sample vector. Trim, fades, normalize, reverse and silence work in place,
 * while pitch shift and stretch share one linear resampler that fills the scratch vector and swaps
 * it in. Pitch correction replaces the samples with the result of process_offline. Positions and
 * lengths are cut back to the current sample count before they are used as indexes.
 */
#include "dsp/clip_edit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/numeric.hpp"

namespace quorindel::dsp {

namespace {

// Resamples `src` into `out` (resized; its capacity is reused).
void resample_into(std::span<const float> src, float f, std::vector<float>& out) {
  const std::size_t n = src.size();
  if (n == 0 || f <= 0.0F) {
    out.clear();
    return;
  }
  const float scaled = std::round(static_cast<float>(n) * f);
  // At least one sample is kept: 10 samples at f = 0.01 round to 0 and still give 1.
  const std::uint64_t m =
      std::min(std::max<std::uint64_t>(core::sat_cast<std::uint64_t>(scaled), 1), kMaxResampledSamples);
  out.resize(static_cast<std::size_t>(m));
  const std::size_t last = n - 1;
  const float last_f = static_cast<float>(last);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // min(n - 1, i / f); i / f is NaN only for a NaN factor, which reads n - 1.
    const float q = static_cast<float>(i) / f;
    const float x = q < last_f ? q : last_f;
    const float base = std::floor(x);
    // For clips beyond 2^24 samples n - 1 may round up as a float; the index
    // stays on the last sample.
    const std::size_t i0 = std::min(core::sat_cast<std::size_t>(base), last);
    // The last sample is interpolated with itself: two samples a, b at f = 2 give a, (a + b) / 2,
    // b, b.
    const std::size_t i1 = std::min(i0 + 1, last);
    const float frac = x - base;
    out[i] = (1.0F - frac) * src[i0] + frac * src[i1];
  }
}

// Start and exclusive end of a range cut back to n samples.
std::pair<std::size_t, std::size_t> clip_range(std::uint64_t start, std::uint64_t end, std::size_t n) {
  // Keeps a <= b <= n, so the iterators built from them are valid: with n = 10, start 8 and end 3
  // give the empty range (8, 8).
  const std::uint64_t a = std::min<std::uint64_t>(start, n);
  const std::uint64_t b = std::min<std::uint64_t>(std::max(end, a), n);
  return {static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
}

// Lives for one std::visit and holds references to the caller's vectors. A new alternative in
// ClipEditVariant needs an overload here, or the visit does not compile.
struct EditApplier {
  std::vector<float>& s;
  std::uint32_t sample_rate;
  std::vector<float>& scratch;

  void resample(float f) {
    // Source and target must be different vectors, since out is resized and written while src is
    // still read. After the swap scratch holds the old samples, and their capacity serves the next
    // resampling.
    resample_into(s, f, scratch);
    s.swap(scratch);
  }

  void operator()(const ClipEdit::Trim& e) {
    const auto [a, b] = clip_range(e.start, e.end, s.size());
    // The tail goes first: erasing the front first would shift the samples and make b point too
    // far.
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(b), s.end());
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(a));
  }

  void operator()(const ClipEdit::FadeIn& e) {
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(e.length, s.size()));
    const float k_f = static_cast<float>(k);
    // Length 0 gives k = 0, and the loop then never divides by it.
    for (std::size_t i = 0; i < k; ++i) s[i] = s[i] * (static_cast<float>(i) / k_f);
  }

  void operator()(const ClipEdit::FadeOut& e) {
    const std::size_t n = s.size();
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(e.length, n));
    const std::size_t first = n - k;
    const float span = static_cast<float>(std::max<std::size_t>(k, 1));
    for (std::size_t i = first; i < n; ++i) {
      // With k = 4 the gains are 1, 0.75, 0.5 and 0.25, so the clip does not end on a zero.
      const float gain = core::clamp_finite(1.0F - static_cast<float>(i - first) / span, 0.0F, 1.0F);
      s[i] = s[i] * gain;
    }
  }

  void operator()(const ClipEdit::Normalize& e) {
    float m = 0.0F;
    for (const float v : s) {
      const float a = std::fabs(v);
      if (a > m) m = a;  // NaN never compares greater: skipped
    }
    // The floor avoids dividing by zero, so an all-zero clip stays zero; a clip whose peak is
    // below 1e-8 ends up below the requested level.
    m = core::nan_max(m, 1e-8F);
    const float factor = core::clamp_finite(e.peak, 0.01F, 1.0F) / m;
    for (float& v : s) v = v * factor;
  }

  void operator()(const ClipEdit::Reverse&) { std::reverse(s.begin(), s.end()); }

  void operator()(const ClipEdit::Silence& e) {
    const auto [a, b] = clip_range(e.start, e.end, s.size());
    std::fill(s.begin() + static_cast<std::ptrdiff_t>(a), s.begin() + static_cast<std::ptrdiff_t>(b), 0.0F);
  }

  // +12 semitones give a factor of 0.5, so pitch and duration change together.
  void operator()(const ClipEdit::PitchShift& e) { resample(1.0F / std::exp2(e.semitones / 12.0F)); }

  // The floor keeps a zero or negative factor from emptying the clip in resample_into.
  void operator()(const ClipEdit::Stretch& e) { resample(core::nan_max(e.factor, 0.05F)); }

  void operator()(const ClipEdit::PitchCorrection& e) { s = process_offline(s, sample_rate, e.params, e.tuning); }
};

}  // namespace

std::vector<float> resample_linear(std::span<const float> samples, float factor) {
  std::vector<float> out;
  resample_into(samples, factor, out);
  return out;
}

void apply_clip_edit(std::vector<float>& samples, const ClipEdit& edit, std::uint32_t sample_rate,
                     std::vector<float>& scratch) {
  std::visit(EditApplier{samples, sample_rate, scratch}, static_cast<const ClipEditVariant&>(edit));
}

void apply_clip_edit(std::vector<float>& samples, const ClipEdit& edit, std::uint32_t sample_rate) {
  // Starts empty, so each resampling edit allocates here; callers applying several edits can keep
  // one scratch and use the other overload.
  std::vector<float> scratch;
  apply_clip_edit(samples, edit, sample_rate, scratch);
}

}  // namespace quorindel::dsp
