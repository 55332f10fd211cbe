/*
 * Pulls the pitch of a stereo stream, mixed to mono, towards a note grid. process writes each
 * sample to an analysis ring and an output ring, and reads the latter back at ratio_. Every kHop
 * frames start_analysis copies the analysis ring out and begins a detection, whose lag search
 * later process calls advance in blocks. finish_analysis then turns the result into period_ and a
 * smoothed ratio_ through the free functions. The detected pitch also goes to one atomic that all
 * processors share.
 */
#include "dsp/autotune.hpp"

#include <algorithm>
#include <utility>
#include <cmath>
#include <span>

#include "core/numeric.hpp"

namespace quorindel::dsp {

// [SECTION] shared rules --------------------------------------------------------

float snap_pitch_hz(float pitch_hz, model::AutotuneSnapMode mode, float reference_hz,
                    const model::Tuning& tuning) noexcept {
  // log2 below needs a positive finite pitch; anything else, NaN included, goes back unchanged.
  if (!(std::isfinite(pitch_hz) && pitch_hz > 0.0F)) return pitch_hz;
  const float ref = core::nan_max(reference_hz, kMinReferenceHz);
  const float cents = 1200.0F * std::log2(pitch_hz / ref);
  float snapped = 0.0F;
  if (mode == model::AutotuneSnapMode::Chromatic) {
    snapped = 100.0F * std::round(cents / 100.0F);
  } else {
    // At least one step, so the division holds; 24 degrees give a 50-cent step, and with offset 0
    // a pitch at 60 cents snaps to 50.
    const std::uint64_t steps = std::max<std::uint64_t>(tuning.degree_count(), 1);
    const float step = 1200.0F / static_cast<float>(steps);
    const float origin = static_cast<float>(tuning.offset()) * step;
    snapped = std::round((cents - origin) / step) * step + origin;
  }
  return ref * std::exp2(snapped / 1200.0F);
}

float humanize_jitter_cents(float humanize_percent, std::uint32_t seed) noexcept {
  const float h = core::clamp_finite(humanize_percent / 100.0F, 0.0F, 1.0F);
  if (!(h > 0.0F)) return 0.0F;
  // Same seed, same jitter: seed 0 gives v = 12345, unit = 0.345 - 0.5 = -0.155, and at 100
  // percent -6.2 cents. The result stays from -20 to just under 20 cents.
  const std::uint32_t v = seed * 1103515245U + 12345U;  // wraps mod 2^32
  const float unit = static_cast<float>(v % 1000U) / 1000.0F - 0.5F;
  return h * unit * 40.0F;
}

float correction_ratio(float detected_hz, float target_hz, float amount_percent, float formant_preserve,
                       float formant_shift_semitones) noexcept {
  if (detected_hz <= 0.0F || target_hz <= 0.0F) return 1.0F;
  const float q = target_hz / detected_hz;
  const float a = core::clamp_finite(amount_percent / 100.0F, 0.0F, 1.0F);
  float t = 1.0F + (q - 1.0F) * a;
  if (formant_preserve > 0.0F) {
    // Full preservation keeps 15 percent of the correction: a ratio of 1.1 becomes 1.015.
    t = 1.0F + (t - 1.0F) * (1.0F - 0.85F * core::nan_min(formant_preserve, 1.0F));
  }
  if (std::fabs(formant_shift_semitones) > 0.001F) {
    // Applied after amount and preservation, so neither scales it; the clamp below still holds the
    // total to an octave either way.
    t = t * std::exp2(formant_shift_semitones / 12.0F);
  }
  return core::clamp_finite(t, 0.5F, 2.0F);
}

// [SECTION] live pitch cell -------------------------------------------------------

namespace {
// In millihertz, so 440 Hz is stored as 440000; 0 means no pitch was detected.
constinit std::atomic<std::uint32_t> g_live_pitch_mhz{0};
}  // namespace

std::atomic<std::uint32_t>& live_pitch_mhz() noexcept { return g_live_pitch_mhz; }

// [SECTION] AutotuneProcessor -------------------------------------------------------

AutotuneProcessor::AutotuneProcessor(const model::EffectKind::Autotune& params, const model::Tuning& tuning,
                                     std::uint32_t sample_rate)
    : detection_(kAnalysisLength, sample_rate), tuning_(tuning), params_(params), sample_rate_(sample_rate) {
  // params_ holds the raw values until this call clamps them.
  set_params(params);
}

// A NaN in a clamped field becomes its lower bound. formant_shift is copied unclamped; the final
// clamp in correction_ratio bounds its effect.
void AutotuneProcessor::set_params(const model::EffectKind::Autotune& params) noexcept {
  params_ = params;
  params_.retune_speed = core::clamp_finite(params.retune_speed, 0.0F, 100.0F);
  params_.amount = core::clamp_finite(params.amount, 0.0F, 100.0F);
  params_.humanize = core::clamp_finite(params.humanize, 0.0F, 100.0F);
  params_.formant_preserve = core::clamp_finite(params.formant_preserve, 0.0F, 1.0F);
  params_.reference_hz = core::nan_max(params.reference_hz, kMinReferenceHz);
}

void AutotuneProcessor::start_analysis() noexcept {
  // Oldest sample first: the write index names the oldest slot.
  const std::size_t head = kAnalysisLength - analysis_write_;
  std::copy_n(analysis_.begin() + static_cast<std::ptrdiff_t>(analysis_write_), head, frame_.begin());
  std::copy_n(analysis_.begin(), analysis_write_, frame_.begin() + static_cast<std::ptrdiff_t>(head));
  detection_.begin(std::span<const float>(frame_), sample_rate_);  // the frame fits the room: no allocation
  // Rounded up, so a last block shorter than kLagBlock still gets its call.
  const std::size_t calls = (detection_.lag_count() + kLagBlock - 1) / kLagBlock;
  spread_interval_ = calls == 0 ? 1 : std::max<std::uint32_t>(1, kAnalysisSpreadFrames / static_cast<std::uint32_t>(calls));
  spread_counter_ = 0;
}

void AutotuneProcessor::finish_analysis() noexcept {
  // Reset before the early return, so an analysis without a pitch also restarts the count.
  const std::uint64_t elapsed = std::exchange(frames_since_analysis_, 0);
  const std::optional<float> detected = detection_.result();
  if (!detected) {
    // Only the published pitch is cleared; ratio_ and period_ keep their last values, so reading
    // goes on as before.
    live_pitch_mhz().store(0, std::memory_order_relaxed);
    return;
  }
  const float f0 = *detected;
  live_pitch_mhz().store(core::sat_cast<std::uint32_t>(f0 * 1000.0F), std::memory_order_relaxed);
  period_ = static_cast<float>(sample_rate_) / f0;

  const float jitter = humanize_jitter_cents(params_.humanize, humanize_state_);
  humanize_state_ += 17U;  // advances at every voiced detection, humanize or not
  const float jittered = f0 * std::exp2(jitter / 1200.0F);
  const float target = snap_pitch_hz(jittered, params_.snap_mode, params_.reference_hz, tuning_);
  const float target_ratio =
      correction_ratio(f0, target, params_.amount, params_.formant_preserve, params_.formant_shift);

  // Smoothed by the time since the previous analysis, so the retune speed is
  // a rate per second, not per analysis.
  const float s = core::clamp_finite(params_.retune_speed / 100.0F, 0.01F, 1.0F);
  // At speed 50 with 0.1 s elapsed, k = exp(-0.3), about 0.74, so ratio_ moves about 26 percent of
  // the way. The 0.01 floor on s keeps it moving even at speed 0.
  const float k = std::exp(-6.0F * s * static_cast<float>(elapsed) / static_cast<float>(sample_rate_));
  ratio_ = ratio_ + (target_ratio - ratio_) * (1.0F - k);
}

StereoFrame AutotuneProcessor::process(StereoFrame input, std::optional<StereoFrame> /*sidechain*/) {
  const float mono = (input.left + input.right) * 0.5F;
  analysis_[analysis_write_] = mono;
  // After the wrap the index names the oldest slot, which start_analysis relies on to unroll the
  // ring.
  if (++analysis_write_ == kAnalysisLength) analysis_write_ = 0;

  ++frames_since_analysis_;
  if (!detection_.done() && ++spread_counter_ >= spread_interval_) {
    spread_counter_ = 0;
    if (detection_.advance(kLagBlock)) finish_analysis();
  }
  if (++hop_counter_ >= kHop) {
    hop_counter_ = 0;
    if (!detection_.done()) {
      // Cannot happen (the spread ends well within a hop); finish the
      // running analysis rather than drop it.
      detection_.advance(detection_.lag_count());
      finish_analysis();
    }
    start_analysis();
    // The branch above skips a detection that is already done, so its result has to be collected
    // here.
    if (detection_.done()) finish_analysis();  // decided at once: too quiet
  }

  output_[output_write_] = mono;
  if (++output_write_ == kOutputLength) output_write_ = 0;

  // Limits the read speed without changing ratio_.
  const float step = core::clamp_finite(ratio_, 0.5F, 2.0F);
  // Reads after the write above, so output_write_ is already one past the newest sample.
  const float out = reader_.next(output_, output_write_, step, period_);
  return {out, out};
}

void AutotuneProcessor::process_block(std::span<StereoFrame> frames, std::span<const StereoFrame> /*sidechain*/) {
  for (StereoFrame& f : frames) f = process(f, std::nullopt);  // a direct call: the class is final
}

}  // namespace quorindel::dsp
