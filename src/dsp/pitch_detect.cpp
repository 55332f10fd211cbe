#include "dsp/pitch_detect.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/numeric.hpp"

namespace quorindel::dsp {

namespace {

// d[tau] = sum over i = 0..n-tau-1 of (x[i] - x[i+tau])^2 for tau =
// tau_begin..tau_end (inclusive). Each lag is summed in ascending i, one term
// at a time, so the result is the same as the plain double loop whatever the
// range; blocks of lags run side by side only to keep several independent
// sums in flight.
void difference_function(std::span<const float> x, std::size_t tau_begin, std::size_t tau_end, float* d) noexcept {
  constexpr std::size_t kBlock = kLagBlock;
  const std::size_t n = x.size();
  const float* xs = x.data();
  std::size_t tau = tau_begin;
  for (; tau + kBlock - 1 <= tau_end; tau += kBlock) {
    float acc[kBlock] = {};
    // Terms that every lag of the block has (the longest lag has the fewest).
    const std::size_t common = n - (tau + kBlock - 1);
    for (std::size_t i = 0; i < common; ++i) {
      const float xi = xs[i];
      const float* shifted = xs + i + tau;
      for (std::size_t k = 0; k < kBlock; ++k) {
        const float diff = xi - shifted[k];
        acc[k] += diff * diff;
      }
    }
    for (std::size_t k = 0; k < kBlock; ++k) {
      const std::size_t end = n - (tau + k);
      for (std::size_t i = common; i < end; ++i) {
        const float diff = xs[i] - xs[i + tau + k];
        acc[k] += diff * diff;
      }
      d[tau + k] = acc[k];
    }
  }
  for (; tau <= tau_end; ++tau) {
    float acc = 0.0F;
    const std::size_t end = n - tau;
    for (std::size_t i = 0; i < end; ++i) {
      const float diff = xs[i] - xs[i + tau];
      acc += diff * diff;
    }
    d[tau] = acc;
  }
}

}  // namespace

void PitchScratch::reserve_for(std::size_t frame_samples) {
  const std::size_t lags = frame_samples / 2 + 1;
  if (difference_.size() < lags) {
    difference_.assign(lags, 0.0F);
    normalised_.assign(lags, 0.0F);
  }
}

void PitchDetection::begin(std::span<const float> samples, std::uint32_t sample_rate) {
  samples_ = samples;
  sample_rate_ = sample_rate;
  result_.reset();
  state_ = State::Done;
  tau_max_ = 0;
  const std::size_t n = samples.size();
  if (n < kMinDetectSamples || sample_rate == 0) return;

  const float rate = static_cast<float>(sample_rate);
  const float n_f = static_cast<float>(n);
  tau_min_ = core::sat_cast<std::size_t>(core::nan_max(rate / 1000.0F, 2.0F));
  const auto tau_max = core::sat_cast<std::size_t>(core::nan_min(rate / 70.0F, 0.5F * n_f));
  if (tau_max <= tau_min_ + 2) return;

  float energy = 0.0F;
  for (const float v : samples) energy += v * v;
  if (energy / n_f < kSilenceMeanSquare) return;

  scratch_.reserve_for(n);
  tau_max_ = tau_max;
  scratch_.difference_[0] = 0.0F;
  next_tau_ = 1;
  state_ = State::Running;
}

bool PitchDetection::advance(std::size_t lags) noexcept {
  if (state_ != State::Running) return true;
  const std::size_t last = std::min(tau_max_, next_tau_ + std::max<std::size_t>(lags, 1) - 1);
  difference_function(samples_, next_tau_, last, scratch_.difference_.data());
  next_tau_ = last + 1;
  if (next_tau_ > tau_max_) finish();
  return done();
}

void PitchDetection::finish() noexcept {
  state_ = State::Done;
  const std::size_t tau_min = tau_min_;
  const std::size_t tau_max = tau_max_;
  const float* d = scratch_.difference_.data();
  float* c = scratch_.normalised_.data();

  c[0] = 1.0F;
  float running = 0.0F;
  for (std::size_t tau = 1; tau <= tau_max; ++tau) {
    running += d[tau];
    c[tau] = running > 0.0F ? d[tau] * static_cast<float>(tau) / running : 1.0F;
  }

  std::optional<std::size_t> dip;
  for (std::size_t tau = tau_min; tau <= tau_max; ++tau) {
    if (c[tau] < kDipThreshold) {
      dip = tau;
      break;
    }
  }
  std::size_t tau = 0;
  if (dip) {
    tau = *dip;
    while (tau < tau_max && c[tau + 1] < c[tau]) ++tau;
  } else {
    tau = tau_min;
    for (std::size_t t = tau_min + 1; t <= tau_max; ++t) {
      if (c[t] < c[tau]) tau = t;
    }
  }

  float refined = static_cast<float>(tau);
  if (tau < tau_max) {
    const float s0 = c[tau - 1];
    const float s1 = c[tau];
    const float s2 = c[tau + 1];
    const float den = s0 - 2.0F * s1 + s2;
    if (std::fabs(den) >= 1e-12F) {
      refined = core::nan_max(refined + 0.5F * (s0 - s2) / den, 1.0F);
    }
  }

  const float hz = static_cast<float>(sample_rate_) / refined;
  if (hz >= kMinDetectHz && hz <= kMaxDetectHz) result_ = hz;
}

std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate,
                                     PitchScratch& scratch) {
  PitchDetection detection;
  std::swap(detection.scratch_, scratch);  // borrow the caller's room
  detection.begin(samples, sample_rate);
  detection.advance(detection.lag_count());
  std::swap(detection.scratch_, scratch);
  return detection.result();
}

std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate) {
  PitchScratch scratch;
  return detect_pitch_hz(samples, sample_rate, scratch);
}

}  // namespace quorindel::dsp
