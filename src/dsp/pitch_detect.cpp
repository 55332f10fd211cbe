#include "dsp/pitch_detect.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

#include <kissfft/kissfft.hh>

#include "core/numeric.hpp"

namespace quorindel::dsp {

namespace {

// The transform length for a frame of n samples and lags up to tau_max: the
// smallest power of two, or three times one, that holds n + tau_max (so the
// circular autocorrelation equals the linear one at every lag needed).
std::size_t fft_length(std::size_t needed) noexcept {
  std::size_t pow2 = 4;
  while (pow2 < needed) pow2 *= 2;
  std::size_t three = 6;
  while (three < needed) three *= 2;
  return std::min(pow2, three);
}

}  // namespace

// The plan and working arrays of the FFT form, for one transform length.
struct PitchScratch::Fft {
  explicit Fft(std::size_t length_) : length(length_), plan(length_ / 2, false), signal(length_), spectrum(length_ / 2) {}
  std::size_t length;
  kissfft<double> plan;                       // real input of `length` through a complex length / 2
  std::vector<double> signal;                 // the padded frame, then the power spectrum
  std::vector<std::complex<double>> spectrum; // the packed half spectrum (transform_real's layout)
};

PitchScratch::PitchScratch() = default;
PitchScratch::PitchScratch(std::size_t max_frame_samples) { reserve_for(max_frame_samples); }
PitchScratch::~PitchScratch() = default;
PitchScratch::PitchScratch(PitchScratch&&) noexcept = default;
PitchScratch& PitchScratch::operator=(PitchScratch&&) noexcept = default;

void PitchScratch::reserve_for(std::size_t frame_samples, std::uint32_t sample_rate) {
  const std::size_t lags = frame_samples / 2 + 1;
  if (difference_.size() < lags) {
    difference_.assign(lags, 0.0F);
    normalised_.assign(lags, 0.0F);
  }
  if (energy_.size() < frame_samples + 1) energy_.assign(frame_samples + 1, 0.0);
  if (fft_ && sample_rate == 0) return;  // a plan is there; begin() makes the one a frame needs
  std::size_t tau_max = frame_samples / 2;
  if (sample_rate != 0) {
    tau_max = core::sat_cast<std::size_t>(
        core::nan_min(static_cast<float>(sample_rate) / 70.0F, 0.5F * static_cast<float>(frame_samples)));
  }
  const std::size_t length = fft_length(frame_samples + tau_max);
  if (!fft_ || fft_->length != length) fft_ = std::make_unique<Fft>(length);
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
  const std::size_t length = fft_length(n + tau_max);
  if (!scratch_.fft_ || scratch_.fft_->length != length) scratch_.fft_ = std::make_unique<PitchScratch::Fft>(length);
  tau_max_ = tau_max;
  scratch_.difference_[0] = 0.0F;
  next_tau_ = 1;
  next_stage_ = 0;
  state_ = State::Running;
}

void PitchDetection::run_stage(std::size_t stage) noexcept {
  PitchScratch::Fft& fft = *scratch_.fft_;
  const std::size_t n = samples_.size();
  const std::size_t half = fft.length / 2;
  double* const signal = fft.signal.data();
  std::complex<double>* const spectrum = fft.spectrum.data();
  switch (stage) {
    case 0: {  // the padded frame and its running energy
      double* const energy = scratch_.energy_.data();
      energy[0] = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double v = samples_[i];
        signal[i] = v;
        energy[i + 1] = energy[i] + v * v;
      }
      std::fill(signal + n, signal + fft.length, 0.0);
      break;
    }
    case 1:  // X = FFT(x)
    case 3:  // M r = FFT(|X|^2), real and even
      fft.plan.transform_real(signal, spectrum);
      break;
    case 2: {  // |X|^2 over the whole circle, in place of the frame
      const double dc = spectrum[0].real();
      const double nyquist = spectrum[0].imag();
      signal[0] = dc * dc;
      signal[half] = nyquist * nyquist;
      for (std::size_t k = 1; k < half; ++k) {
        const double re = spectrum[k].real();
        const double im = spectrum[k].imag();
        const double power = re * re + im * im;
        signal[k] = power;
        signal[fft.length - k] = power;
      }
      break;
    }
    default: {  // d[tau] = e(0, n - tau) + e(tau, n) - 2 r[tau]
      const double* const energy = scratch_.energy_.data();
      const double scale = 1.0 / static_cast<double>(fft.length);
      float* const d = scratch_.difference_.data();
      for (std::size_t tau = 1; tau <= tau_max_; ++tau) {
        const double r = spectrum[tau].real() * scale;
        const double value = energy[n - tau] + (energy[n] - energy[tau]) - 2.0 * r;
        d[tau] = static_cast<float>(value > 0.0 ? value : 0.0);
      }
      break;
    }
  }
}

bool PitchDetection::advance(std::size_t lags) noexcept {
  if (state_ != State::Running) return true;
  const std::size_t last = std::min(tau_max_, next_tau_ + std::max<std::size_t>(lags, 1) - 1);
  // Stage s runs once the count reaches (s + 1) / kStages of the lags; the
  // last stage at the last lag.
  while (next_stage_ < kStages && (next_stage_ + 1) * tau_max_ <= last * kStages) run_stage(next_stage_++);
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
