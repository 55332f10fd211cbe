#include "dsp/offline_pitch.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "core/numeric.hpp"
#include "dsp/autotune.hpp"
#include "dsp/autotune_reader.hpp"
#include "dsp/pitch_detect.hpp"

namespace quorindel::dsp {

// [SECTION] parameters and frames ------------------------------------------------

PitchCorrectionParams pitch_correction_params(const model::EffectKind::Autotune& autotune) noexcept {
  PitchCorrectionParams p;
  p.retune_speed = autotune.retune_speed;
  p.amount = autotune.amount;
  p.humanize = autotune.humanize;
  p.formant_preserve = autotune.formant_preserve;
  p.formant_shift = autotune.formant_shift;
  p.reference_hz = autotune.reference_hz;
  p.snap_mode = autotune.snap_mode;
  p.offline_hq = autotune.offline_hq;
  return p;
}

float offline_jitter_cents(float humanize_percent, std::uint64_t frame_offset) noexcept {
  return humanize_jitter_cents(humanize_percent, static_cast<std::uint32_t>(frame_offset & 0xFFFFFFFFU));
}

namespace {

// The target pitch of a frame whose detected pitch is `detected_hz`: jittered
// by the frame's position, then snapped (a jittered pitch that is not a
// positive finite number is its own target).
float frame_target_hz(float detected_hz, std::uint64_t frame_offset, const PitchCorrectionParams& params,
                      const model::Tuning& tuning) noexcept {
  const float jitter = offline_jitter_cents(params.humanize, frame_offset);
  const float jittered = detected_hz * std::exp2(jitter / 1200.0F);
  return snap_pitch_hz(jittered, params.snap_mode, params.reference_hz, tuning);
}

}  // namespace

// [SECTION] pitch correction ---------------------------------------------------

namespace {

// The ratio curve, and beside it the period (in samples) of the pitch each
// analysed hop detected (0 where none was), which the reader aligns its
// moves to.
void analyse_clip(std::span<const float> samples, std::uint32_t sample_rate, const PitchCorrectionParams& params,
                  const model::Tuning& tuning, std::vector<float>& ratios, std::vector<float>* periods) {
  const std::size_t n = samples.size();
  ratios.assign(n, 1.0F);
  if (periods != nullptr) periods->assign(n, 0.0F);
  if (n < kOfflineWindow) return;
  // One scratch for every frame: detection then allocates nothing.
  PitchScratch scratch(kOfflineWindow);
  for (std::size_t off = 0; off + kOfflineWindow <= n; off += kOfflineHop) {
    const std::optional<float> f0 = detect_pitch_hz(samples.subspan(off, kOfflineWindow), sample_rate, scratch);
    if (!f0) continue;
    const float target = frame_target_hz(*f0, off, params, tuning);
    const float ratio =
        correction_ratio(*f0, target, params.amount, params.formant_preserve, params.formant_shift);
    // The frame's first hop (not its centre) takes the ratio; a frame always
    // ends inside the clip, so the hop does too.
    std::fill_n(ratios.begin() + static_cast<std::ptrdiff_t>(off), kOfflineHop, ratio);
    if (periods != nullptr) {
      std::fill_n(periods->begin() + static_cast<std::ptrdiff_t>(off), kOfflineHop,
                  static_cast<float>(sample_rate) / *f0);
    }
  }
}

}  // namespace

std::vector<float> offline_ratio_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                       const PitchCorrectionParams& params, const model::Tuning& tuning) {
  std::vector<float> ratios;
  analyse_clip(samples, sample_rate, params, tuning, ratios, nullptr);
  return ratios;
}

std::vector<float> resample_by_ratio_curve(std::span<const float> samples, std::span<const float> ratios,
                                           std::uint32_t sample_rate, float retune_speed_percent,
                                           std::span<const float> periods) {
  const std::size_t n = samples.size();
  if (ratios.size() != n) {
    throw std::invalid_argument("resample_by_ratio_curve: pass one ratio per sample");
  }
  if (!periods.empty() && periods.size() != n) {
    throw std::invalid_argument("resample_by_ratio_curve: pass one period per sample, or none");
  }
  std::vector<float> out(n);
  if (n == 0) return out;

  const float s = core::clamp_finite(retune_speed_percent / 100.0F, 0.01F, 1.0F);
  const float k = std::exp(-3000.0F * s / static_cast<float>(sample_rate));
  const float follow = 1.0F - k;

  auto ring = std::make_unique<std::array<float, kOfflineRing>>();
  ring->fill(0.0F);
  ShiftingReader reader(kOfflineRing);
  std::size_t w = 0;
  float g = 1.0F;
  for (std::size_t i = 0; i < n; ++i) {
    (*ring)[w] = samples[i];
    w = w + 1 == kOfflineRing ? 0 : w + 1;
    // Curve ratios already lie in 0.5..2; the clamp keeps any other input
    // from running the position away.
    g = g + (core::clamp_finite(ratios[i], 0.5F, 2.0F) - g) * follow;
    const float step = g > 0.5F ? g : 0.5F;
    const float period = periods.empty() ? 0.0F : periods[i];
    // The first sample is read one slot ahead of the write (a 0), as it
    // always was; from then on the reader stays behind the write index.
    out[i] = i == 0 ? reader.next_unchecked(*ring, step) : reader.next(*ring, w, step, period);
  }
  return out;
}

std::vector<float> process_offline(std::span<const float> samples, std::uint32_t sample_rate,
                                   const PitchCorrectionParams& params, const model::Tuning& tuning) {
  if (samples.empty()) return {};
  std::vector<float> ratios;
  std::vector<float> periods;
  analyse_clip(samples, sample_rate, params, tuning, ratios, &periods);
  return resample_by_ratio_curve(samples, ratios, sample_rate, params.retune_speed, periods);
}

// [SECTION] pitch curve ----------------------------------------------------------

namespace {

std::vector<PitchFrame> pitch_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                    const PitchCorrectionParams& params, const model::Tuning& tuning,
                                    const std::atomic<bool>* cancel) {
  const std::size_t window = params.offline_hq ? 4096 : 2048;
  const std::size_t hop = params.offline_hq ? 256 : 512;
  const std::size_t n = samples.size();
  std::vector<PitchFrame> frames;
  if (n < window) return frames;
  frames.reserve((n - window) / hop + 1);
  PitchScratch scratch(window);
  for (std::size_t off = 0; off + window <= n; off += hop) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return frames;
    PitchFrame frame;
    frame.centre_sample = off + window / 2;
    frame.detected_hz = detect_pitch_hz(samples.subspan(off, window), sample_rate, scratch);
    if (frame.detected_hz) frame.target_hz = frame_target_hz(*frame.detected_hz, off, params, tuning);
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

std::vector<PitchFrame> analyze_pitch_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                            const PitchCorrectionParams& params, const model::Tuning& tuning) {
  return pitch_curve(samples, sample_rate, params, tuning, nullptr);
}

std::vector<PitchFrame> analyze_pitch_curve(std::span<const float> samples, std::uint32_t sample_rate,
                                            const PitchCorrectionParams& params, const model::Tuning& tuning,
                                            const std::atomic<bool>& cancel) {
  return pitch_curve(samples, sample_rate, params, tuning, &cancel);
}

}  // namespace quorindel::dsp
