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
// The difference function is computed through an FFT (kissfft, in double
// precision): d[tau] = e(0, n-tau) + e(tau, n) - 2 r[tau], with e the energy
// of a stretch of the frame and r the autocorrelation, the frame zero-padded
// to M >= n + tau_max (M a power of two, or three times one). The result agrees
// with the plain float sum over i of (x[i] - x[i+tau])^2 to far within a cent.
// The transforms are split into quarters so a spread detection never runs a
// whole transform in one step.
//
// The real-time pitch corrector spreads one detection over many frames with a
// `PitchDetection` made for its frame length, so detection allocates nothing
// on the audio thread and no single frame pays for a whole analysis; the
// whole-frame forms below give the same result in one call (the two-argument
// form allocates its scratch itself).
//
//   PitchDetection d(2048);
//   d.begin(frame, 48000);              // the frame must stay unchanged until done()
//   while (!d.advance(1)) next_frame(); // one lag's share of the work per call
//   std::optional<float> hz = d.result();

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quorindel::dsp {

// Working arrays of the detector: the difference function and its normalised
// form, each indexed by lag 0..tau_max. tau_max never exceeds half the frame,
// so a scratch made for `max_frame_samples` serves every sample rate.
class PitchDetection;

// Lags a spread detection is asked to advance by at a time (the real-time
// corrector's step).
inline constexpr std::size_t kLagBlock = 8;

class PitchScratch {
 public:
  PitchScratch();
  explicit PitchScratch(std::size_t max_frame_samples);
  ~PitchScratch();
  PitchScratch(PitchScratch&&) noexcept;
  PitchScratch& operator=(PitchScratch&&) noexcept;

  // Grows the arrays (allocating) so frames of up to `frame_samples` need no
  // further allocation. Never shrinks. The FFT plan is made for the length a
  // frame of `frame_samples` at `sample_rate` needs, so a detection of such
  // frames allocates nothing; without a rate, for the longest lag range.
  void reserve_for(std::size_t frame_samples, std::uint32_t sample_rate = 0);

  // Lags the arrays hold without growing (tau_max + 1 must not exceed this).
  std::size_t lag_capacity() const noexcept { return difference_.size(); }

  // The transform plan and its arrays (defined beside the detector).
  struct Fft;

 private:
  friend class PitchDetection;
  std::vector<float> difference_;
  std::vector<float> normalised_;
  std::vector<double> energy_;  // running energy of the frame, n + 1 values
  std::unique_ptr<Fft> fft_;
};

// Detection thresholds and limits.
inline constexpr std::size_t kMinDetectSamples = 256;    // shorter frames: no pitch
inline constexpr float kSilenceMeanSquare = 1e-8F;       // below: silence, no pitch
inline constexpr float kDipThreshold = 0.12F;            // first normalised dip below this wins
inline constexpr float kMinDetectHz = 60.0F;
inline constexpr float kMaxDetectHz = 2000.0F;

// One detection taken in steps: begin() runs the cheap tests, advance()
// counts lags of the difference function and runs each stage of the FFT
// form (padding; the forward transform in four quarter transforms and a
// radix-4 pass with the power spectrum; the second transform likewise, with
// the difference function) when the count passes its share of the lags, and the
// advance() that reaches the last lag finishes the detection. The result is
// bit for bit the one detect_pitch_hz gives for the same frame.
class PitchDetection {
 public:
  PitchDetection() = default;
  // Room for frames of up to `max_frame_samples` (allocates here only); with
  // a rate, the FFT plan for frames of that length at that rate.
  explicit PitchDetection(std::size_t max_frame_samples, std::uint32_t sample_rate = 0)
      : scratch_(max_frame_samples) {
    scratch_.reserve_for(max_frame_samples, sample_rate);
  }

  // Starts a detection of `samples` at `sample_rate`. The frame is read by
  // the later advance() calls, so it must stay unchanged until done(). When a
  // cheap test already decides (too short, rate 0, lag range too small,
  // silence), the detection is done at once with no pitch. Allocates only
  // when the frame is longer than the room made at construction.
  void begin(std::span<const float> samples, std::uint32_t sample_rate);

  // Counts up to `lags` more lags (at least one), running the stages whose
  // share they reach; returns done().
  bool advance(std::size_t lags) noexcept;
  bool done() const noexcept { return state_ != State::Running; }
  // The detected pitch once done; nullopt before and when none was found.
  std::optional<float> result() const noexcept { return result_; }
  // Lags a whole detection of the current frame computes (tau_max).
  std::size_t lag_count() const noexcept { return tau_max_; }

 private:
  friend std::optional<float> detect_pitch_hz(std::span<const float>, std::uint32_t, PitchScratch&);
  enum class State { Idle, Running, Done };
  static constexpr std::size_t kStages = 11;
  void run_stage(std::size_t stage) noexcept;
  void finish() noexcept;

  PitchScratch scratch_;
  std::span<const float> samples_;
  std::uint32_t sample_rate_ = 0;
  std::size_t tau_min_ = 0;
  std::size_t tau_max_ = 0;
  std::size_t next_tau_ = 1;
  std::size_t next_stage_ = 0;
  std::optional<float> result_;
  State state_ = State::Idle;
};

// The detected fundamental in Hz, or nullopt when the frame is shorter than
// 256 samples, the rate is 0, the lag range is too small, the frame is silent
// (mean square below 1e-8) or the result lies outside 60..2000 Hz.
// Allocates only when `scratch` is too small for the frame.
std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate,
                                     PitchScratch& scratch);

// Same, with scratch arrays of its own (allocates).
std::optional<float> detect_pitch_hz(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace quorindel::dsp
