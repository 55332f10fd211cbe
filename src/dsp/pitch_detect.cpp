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
// smallest power of two, or three times one, that holds n + tau_max and is a
// multiple of 8 (so the
// circular autocorrelation equals the linear one at every lag needed).
std::size_t fft_length(std::size_t needed) noexcept {
  std::size_t pow2 = 8;
  while (pow2 < needed) pow2 *= 2;
  std::size_t three = 24;
  while (three < needed) three *= 2;
  return std::min(pow2, three);
}

}  // namespace

// The plan and working arrays of the FFT form, for one transform length M.
// A real transform of M values is a complex one of N = M / 2 points (even
// and odd samples as real and imaginary parts), taken here as four quarter
// transforms by kissfft (one stage each, so no frame pays for a whole
// transform), one radix-4 pass and the split into the real spectrum.
struct PitchScratch::Fft {
  explicit Fft(std::size_t length_)
      : length(length_),
        quarter(length_ / 8, false),
        signal(length_),
        spectrum(length_ / 2),
        radix_twiddle(length_ / 2),
        real_twiddle(length_ / 2) {
    const std::size_t n = length_ / 2;
    constexpr double kTwoPi = 6.283185307179586476925286766559;
    for (std::size_t k = 0; k < n; ++k) {
      const double a = -kTwoPi * static_cast<double>(k) / static_cast<double>(n);
      radix_twiddle[k] = {std::cos(a), std::sin(a)};
      const double b = -kTwoPi * static_cast<double>(k) / static_cast<double>(length_);
      real_twiddle[k] = {std::cos(b), std::sin(b)};
    }
  }
  std::size_t length;                          // M, a multiple of 8
  kissfft<double> quarter;                     // complex transform of N / 4 points
  std::vector<double> signal;                  // the padded frame, then the power spectrum
  std::vector<std::complex<double>> spectrum;  // quarter spectra, then Z (N points)
  std::vector<std::complex<double>> radix_twiddle;  // e^(-2 pi i k / N)
  std::vector<std::complex<double>> real_twiddle;   // e^(-2 pi i k / M)
};

namespace {

// Quarter transform `j` (0..3) of the complex view of `signal` into quarter
// `j` of `spectrum`: the DFT of points j, j + 4, j + 8, ...
void quarter_transform(PitchScratch::Fft& fft, std::size_t j) noexcept {
  const std::size_t q = fft.length / 8;
  const auto* z = reinterpret_cast<const std::complex<double>*>(fft.signal.data());
  fft.quarter.transform(z + j, fft.spectrum.data() + j * q, 0, 1, 4);
}

// The radix-4 pass, in place: quarter spectra S0..S3 become Z, the transform
// of all N points. Written out in real arithmetic.
void radix4_pass(PitchScratch::Fft& fft) noexcept {
  const std::size_t q = fft.length / 8;
  std::complex<double>* const z = fft.spectrum.data();
  const std::complex<double>* const w = fft.radix_twiddle.data();
  for (std::size_t k = 0; k < q; ++k) {
    double re[4];
    double im[4];
    for (std::size_t j = 0; j < 4; ++j) {
      const double sr = z[k + j * q].real();
      const double si = z[k + j * q].imag();
      const double wr = w[j * k].real();
      const double wi = w[j * k].imag();
      re[j] = sr * wr - si * wi;
      im[j] = sr * wi + si * wr;
    }
    const double a_re = re[0] + re[2];
    const double a_im = im[0] + im[2];
    const double b_re = re[0] - re[2];
    const double b_im = im[0] - im[2];
    const double c_re = re[1] + re[3];
    const double c_im = im[1] + im[3];
    const double d_re = re[1] - re[3];  // times -i below
    const double d_im = im[1] - im[3];
    z[k] = {a_re + c_re, a_im + c_im};
    z[k + q] = {b_re + d_im, b_im - d_re};
    z[k + 2 * q] = {a_re - c_re, a_im - c_im};
    z[k + 3 * q] = {b_re - d_im, b_im + d_re};
  }
}

// X[k] of the real transform, 1 <= k < N, from Z.
inline void real_bin(const PitchScratch::Fft& fft, std::size_t k, double& out_re, double& out_im) noexcept {
  const std::size_t n = fft.length / 2;
  const std::complex<double> a = fft.spectrum[k];
  const std::complex<double> b = fft.spectrum[n - k];
  // even part (a + conj b) / 2, odd part (a - conj b) / 2i
  const double e_re = 0.5 * (a.real() + b.real());
  const double e_im = 0.5 * (a.imag() - b.imag());
  const double o_re = 0.5 * (a.imag() + b.imag());
  const double o_im = -0.5 * (a.real() - b.real());
  const double t_re = fft.real_twiddle[k].real();
  const double t_im = fft.real_twiddle[k].imag();
  out_re = e_re + (t_re * o_re - t_im * o_im);
  out_im = e_im + (t_re * o_im + t_im * o_re);
}

}  // namespace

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
  if (stage == 0) {  // the padded frame and its running energy
    double* const energy = scratch_.energy_.data();
    energy[0] = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = samples_[i];
      signal[i] = v;
      energy[i + 1] = energy[i] + v * v;
    }
    std::fill(signal + n, signal + fft.length, 0.0);
  } else if (stage <= 4) {  // X = FFT(x): the quarters
    quarter_transform(fft, stage - 1);
  } else if (stage == 5) {  // ... and the rest; |X|^2 over the whole circle in place of the frame
    radix4_pass(fft);
    const double dc = fft.spectrum[0].real() + fft.spectrum[0].imag();
    const double nyquist = fft.spectrum[0].real() - fft.spectrum[0].imag();
    signal[0] = dc * dc;
    signal[half] = nyquist * nyquist;
    for (std::size_t k = 1; k < half; ++k) {
      double re = 0.0;
      double im = 0.0;
      real_bin(fft, k, re, im);
      const double power = re * re + im * im;
      signal[k] = power;
      signal[fft.length - k] = power;
    }
  } else if (stage <= 9) {  // M r = FFT(|X|^2), real and even: the quarters
    quarter_transform(fft, stage - 6);
  } else {  // ... and the rest; d[tau] = e(0, n - tau) + e(tau, n) - 2 r[tau]
    radix4_pass(fft);
    const double* const energy = scratch_.energy_.data();
    const double scale = 1.0 / static_cast<double>(fft.length);
    float* const d = scratch_.difference_.data();
    for (std::size_t tau = 1; tau <= tau_max_; ++tau) {
      double re = 0.0;
      double im = 0.0;
      real_bin(fft, tau, re, im);
      const double value = energy[n - tau] + (energy[n] - energy[tau]) - 2.0 * (re * scale);
      d[tau] = static_cast<float>(value > 0.0 ? value : 0.0);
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
