// Built-in effects: cost per stereo frame at 48 kHz on one core.
//
//   BM_Processor/<kind>      one processor alone, 256-frame blocks
//   BM_Chain10               all ten kinds in one chain, per frame
//   BM_AutotunePerFrame      the pitch corrector over whole hops, per frame,
//                            its analysis spread over the hop
//   BM_AutotuneWorstFrame    the pitch corrector's most expensive single frame
//                            of a hop (the analysis is spread, so no frame
//                            pays for a whole detection)
//   BM_DetectPitch           detect_pitch_hz alone on a 2048-sample frame
//   BM_DetectPitchVsFftForm  detect_pitch_hz against the same detection written
//                            here straight through kissfft (plan and arrays
//                            made once): "project_us", "fft_form_us" and
//                            their "ratio" (goal: at most 2), with
//                            "plain_sum_us" for the difference function summed
//                            lag by lag in floats (the form detection had before)
//   BM_BlockVsPlainLoop/<kind>  the processor's block form against the same
//                            arithmetic written here as a plain loop over the
//                            same 256-frame blocks: "project_ns" and
//                            "plain_ns" per frame and their "ratio" (goal:
//                            at most 1.5 for every kind); "per_frame_ns" and
//                            "per_frame_ratio" for process() called per frame
//
// The "per_frame" counter is the time per stereo frame. Budget: a plain
// processor under 60 ns (the reverb under 150 ns); the pitch corrector's
// worst frame under 20 us (a whole detection took about 300 us in one frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <optional>
#include <chrono>
#include <functional>
#include <numbers>
#include <span>
#include <cmath>
#include <cstdint>
#include <vector>

#include <kissfft/kissfft.hh>

#include "dsp/autotune.hpp"
#include "dsp/pitch_detect.hpp"
#include "dsp/processor_factory.hpp"
#include "dsp/processors_basic.hpp"
#include "dsp/processors_delay.hpp"
#include "dsp/processors_dynamics.hpp"
#include "dsp/processors_reverb.hpp"
#include "core/numeric.hpp"

namespace {

using quorindel::dsp::EffectPtr;
using quorindel::dsp::StereoFrame;
using quorindel::model::EffectKind;

constexpr std::uint32_t kRate = 48000;
// Also the length of the signal that BM_Processor and BM_Chain10 replay in each iteration; the
// processors keep their state while the input jumps back to its start.
constexpr std::size_t kBlock = 256;

// A voiced test signal: a 220 Hz tone with a little noise, left and right apart.
std::vector<StereoFrame> test_signal(std::size_t frames) {
  std::vector<StereoFrame> out(frames);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    // The unsigned multiply and add wrap modulo 2^32, so the sequence is the same in each run. The
    // top 24 bits fit a float exactly, and dividing by 2^24 and subtracting a half gives noise
    // from -0.5 up to just under 0.5.
    seed = seed * 1664525U + 1013904223U;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0F - 0.5F;
    const float tone = 0.4F * std::sin(2.0F * 3.14159265F * 220.0F * static_cast<float>(i) / kRate);
    // The noise enters the two channels with opposite signs and the tone is weaker on the right,
    // so left and right never reduce to copies of each other. The left peaks at about 0.41, well
    // inside full scale.
    out[i] = {tone + 0.02F * noise, 0.8F * tone - 0.02F * noise};
  }
  return out;
}

// The index is the benchmark argument, and 9 falls to the default. A further kind needs its own
// case here, a longer DenseRange on BM_Processor and a higher loop limit in BM_Chain10.
EffectKind kind_at(int index) {
  switch (index) {
    case 0: return EffectKind::Gain{};
    case 1: return EffectKind::LowPass{};
    case 2: return EffectKind::Delay{};
    case 3: return EffectKind::Distortion{};
    case 4: return EffectKind::SidechainDucker{};
    case 5: return EffectKind::Reverb{};
    case 6: return EffectKind::Eq3{};
    case 7: return EffectKind::Compressor{};
    case 8: return EffectKind::Chorus{};
    default: return EffectKind::Autotune{};
  }
}

void set_per_frame(benchmark::State& state, std::size_t frames_per_iteration) {
  // The library multiplies the value by the iteration count and divides by the elapsed time, and
  // kInvert turns frames per second into seconds per frame. With 256 frames, 1000 iterations in
  // 0.01 s give 25.6 million frames per second, shown as about 39 ns. The argument must equal the
  // number of frames the timed loop really processes.
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames_per_iteration),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_Processor(benchmark::State& state) {
  const EffectKind kind = kind_at(static_cast<int>(state.range(0)));
  const EffectPtr fx = quorindel::dsp::make_processor(kind, kRate, quorindel::model::Tuning{});
  state.SetLabel(std::string(fx->name()));
  const std::vector<StereoFrame> input = test_signal(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      // The second argument is the sidechain. Reading the same input backwards gives it a level
      // that differs from the main signal without a second buffer.
      const StereoFrame out = fx->process(input[i], input[kBlock - 1 - i]);
      benchmark::DoNotOptimize(out);
    }
  }
  set_per_frame(state, kBlock);
}
BENCHMARK(BM_Processor)->DenseRange(0, 9);

void BM_Chain10(benchmark::State& state) {
  std::vector<EffectPtr> chain;
  for (int k = 0; k < 10; ++k) chain.push_back(quorindel::dsp::make_processor(kind_at(k), kRate, {}));
  const std::vector<StereoFrame> input = test_signal(kBlock);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlock; ++i) {
      StereoFrame frame = input[i];
      // Each processor takes the output of the one before, from gain at index 0 to autotune at
      // index 9, while the sidechain stays the raw input for all ten. The reported time is
      // therefore the sum for the whole chain, not a mean per effect.
      for (const EffectPtr& fx : chain) frame = fx->process(frame, input[kBlock - 1 - i]);
      benchmark::DoNotOptimize(frame);
    }
  }
  set_per_frame(state, kBlock);
}
BENCHMARK(BM_Chain10);

void BM_AutotunePerFrame(benchmark::State& state) {
  const EffectPtr fx = quorindel::dsp::make_processor(EffectKind::Autotune{}, kRate, quorindel::model::Tuning{});
  const std::vector<StereoFrame> input = test_signal(4 * 1024);
  std::size_t n = 0;
  for (auto _ : state) {
    // The read position runs on across iterations and wraps after 4096 frames, so four iterations
    // go through the signal once. The frame count of 1024 has to agree with the one given to
    // set_per_frame.
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(fx->process(input[n++ % input.size()], std::nullopt));
  }
  set_per_frame(state, 1024);
}
BENCHMARK(BM_AutotunePerFrame);

void BM_AutotuneWorstFrame(benchmark::State& state) {
  const EffectPtr fx = quorindel::dsp::make_processor(EffectKind::Autotune{}, kRate, quorindel::model::Tuning{});
  const std::vector<StereoFrame> input = test_signal(4 * 1024);
  // Every frame of a hop timed alone, summed per position in the hop over
  // all iterations; the position with the largest mean is the worst frame
  // (a mean, so that a preemption on a busy machine does not pose as one).
  std::vector<double> per_position(1024, 0.0);
  // One iteration advances n by exactly the 1024 entries of per_position, so entry i always
  // collects frames with n % 1024 == i. Feeding frames to this processor outside the loop would
  // shift the positions.
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < per_position.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const StereoFrame out = fx->process(input[n++ % input.size()], std::nullopt);
      const auto stop = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(out);
      // The cost of reading the clock is inside each sample, so the result includes a small
      // constant on top of the processing itself.
      per_position[i] += std::chrono::duration<double>(stop - start).count();
    }
  }
  double worst = 0.0;
  for (const double t : per_position) worst = std::fmax(worst, t);
  // Sums in seconds become a mean in microseconds: 0.03 s at one position over 2000 iterations
  // gives 15.
  state.counters["worst_frame_us"] = 1e6 * worst / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AutotuneWorstFrame);

void BM_DetectPitch(benchmark::State& state) {
  std::vector<float> frame(2048);
  const std::vector<StereoFrame> input = test_signal(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = input[i].left;
  // The work arrays are sized for the frame and made once, so their allocation stays out of the
  // timed loop.
  quorindel::dsp::PitchScratch scratch(frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(quorindel::dsp::detect_pitch_hz(frame, kRate, scratch));
}
BENCHMARK(BM_DetectPitch)->Unit(benchmark::kMicrosecond);

// [SECTION] pitch detection against the FFT form

// The cumulative-mean-normalised dip search shared by both peer forms below,
// on a difference function d[0..tau_max].
std::optional<float> pick_pitch(const std::vector<float>& d, std::size_t tau_min, std::size_t tau_max,
                                std::uint32_t rate) {
  std::vector<float> c(tau_max + 1, 1.0F);
  float running = 0.0F;
  for (std::size_t t = 1; t <= tau_max; ++t) {
    running += d[t];
    // Divides d[t] by the mean of d[1..t]. For d[1..3] = 4, 4, 1 the results are 1, 1 and 3/9 =
    // 0.33, so a dip shows up relative to the lags before it, whatever the signal level. While the
    // running sum is still zero the value stays 1, which avoids 0/0 and cannot pass for a dip.
    c[t] = running > 0.0F ? d[t] * static_cast<float>(t) / running : 1.0F;
  }
  // Zero means "nothing found yet" and also ends the loop once a lag is taken. This works because
  // both callers pass a tau_min of at least 2.
  std::size_t best = 0;
  for (std::size_t t = tau_min; t <= tau_max && best == 0; ++t) {
    if (c[t] < 0.12F) best = t;
  }
  // The first lag below the threshold is usually still on the slope, so the search walks down to
  // the bottom of that dip. Stopping at the first dip keeps a later one, at a multiple of the
  // period, from winning and giving a pitch an octave or more too low.
  if (best != 0) {
    while (best < tau_max && c[best + 1] < c[best]) ++best;
  } else {
    // With no lag under the threshold the lowest value in the range is used; the strict comparison
    // keeps the shortest lag among equals.
    best = tau_min;
    for (std::size_t t = tau_min; t <= tau_max; ++t) {
      if (c[t] < c[best]) best = t;
    }
  }
  // A parabola through the lowest point and its two neighbours places the dip between whole lags.
  // A 220 Hz tone has a period of 218.18 samples, and the whole lag 218 alone would give 220.18
  // Hz. For neighbours 0.3 and 0.2 around 0.1 the shift is 0.5 * 0.1 / 0.3 = +0.17, towards the
  // lower one. At tau_max there is no right neighbour, and a nearly flat curve has no usable
  // vertex, so the whole lag stays.
  float tau = static_cast<float>(best);
  if (best < tau_max) {
    const float den = c[best - 1] - 2.0F * c[best] + c[best + 1];
    if (std::fabs(den) >= 1e-12F) tau = std::fmax(tau + 0.5F * (c[best - 1] - c[best + 1]) / den, 1.0F);
  }
  const float f = static_cast<float>(rate) / tau;
  // The fallback lag need not be a local minimum, so the parabola can carry tau well away from it;
  // a frequency outside these bounds counts as no pitch.
  if (f >= 60.0F && f <= 2000.0F) return f;
  return std::nullopt;
}

// The difference function through an FFT: d = e(0, n - tau) + e(tau, n) - 2 r,
// r the inverse transform of the power spectrum of the zero-padded frame.
struct FftForm {
  // kissfft's real transform takes twice as many real values as the plan's length, hence the
  // halves, and the length must be even. It must also hold the frame plus the longest lag, or the
  // circular correlation would wrap samples from the end onto the start.
  explicit FftForm(std::size_t length) : plan(length / 2, false), signal(length), spectrum(length / 2) {}
  kissfft<double> plan;
  std::vector<double> signal;
  std::vector<std::complex<double>> spectrum;

  std::optional<float> detect(const std::vector<float>& x, std::uint32_t rate) {
    const std::size_t n = x.size();
    const float r = static_cast<float>(rate);
    const auto tau_min = static_cast<std::size_t>(std::fmax(r / 1000.0F, 2.0F));
    // At 48 kHz the lags run from 48 to 685, which is 1000 Hz down to about 70 Hz. Half the frame
    // is the upper limit, so that each lag still compares at least half of the samples.
    const auto tau_max = static_cast<std::size_t>(std::fmin(r / 70.0F, 0.5F * static_cast<float>(n)));
    float e = 0.0F;
    for (const float v : x) e += v * v;
    // A mean square this low counts as silence and returns before any transform runs.
    if (e / static_cast<float>(n) < 1e-8F) return std::nullopt;
    std::vector<double> energy(n + 1, 0.0);
    // energy[i] is the sum of the squares of the first i samples, so the energy of any stretch is
    // one subtraction. Doubles keep the small differences taken below from drowning in rounding.
    for (std::size_t i = 0; i < n; ++i) {
      signal[i] = x[i];
      energy[i + 1] = energy[i] + signal[i] * signal[i];
    }
    // The buffer still holds the power spectrum of the previous call, so the padding has to be
    // cleared each time and not just once at construction.
    std::fill(signal.begin() + static_cast<std::ptrdiff_t>(n), signal.end(), 0.0);
    plan.transform_real(signal.data(), spectrum.data());
    const std::size_t m = signal.size();
    const std::size_t half = m / 2;
    // kissfft packs two real bins into element 0: the zero-frequency bin as its real part and the
    // bin at half the sample rate as its imaginary part. They are squared separately; std::norm on
    // element 0 would mix them.
    signal[0] = spectrum[0].real() * spectrum[0].real();
    signal[half] = spectrum[0].imag() * spectrum[0].imag();
    // Writes the power spectrum with its mirror image. Being real and symmetric, it gives the same
    // result under a forward as under an inverse transform, up to the factor m, so one plan serves
    // both directions and the division by m follows below.
    for (std::size_t k = 1; k < half; ++k) signal[k] = signal[m - k] = std::norm(spectrum[k]);
    plan.transform_real(signal.data(), spectrum.data());
    std::vector<float> d(tau_max + 1, 0.0F);
    for (std::size_t t = 1; t <= tau_max; ++t) {
      // Expands the sum of (x[i] - x[i + t])^2. For x = 1, 2, 3 and lag 1 the two energies are 5
      // and 14 - 1 = 13 and the correlation is 8, so d = 5 + 13 - 16 = 2, which is 1 + 1 summed
      // directly. Rounding can push a near-perfect match slightly below zero, so the value is
      // clamped.
      const double v = energy[n - t] + (energy[n] - energy[t]) - 2.0 * spectrum[t].real() / static_cast<double>(m);
      d[t] = static_cast<float>(std::fmax(v, 0.0));
    }
    return pick_pitch(d, tau_min, tau_max, rate);
  }
};

// The difference function summed lag by lag in floats.
std::optional<float> plain_sum_detect(const std::vector<float>& x, std::uint32_t rate) {
  const std::size_t n = x.size();
  const float r = static_cast<float>(rate);
  const auto tau_min = static_cast<std::size_t>(std::fmax(r / 1000.0F, 2.0F));
  const auto tau_max = static_cast<std::size_t>(std::fmin(r / 70.0F, 0.5F * static_cast<float>(n)));
  std::vector<float> d(tau_max + 1, 0.0F);
  // For 2048 samples and 685 lags this adds up about 1.17 million squared differences per call,
  // which is the work the transform form replaces.
  for (std::size_t t = 1; t <= tau_max; ++t) {
    float acc = 0.0F;
    for (std::size_t i = 0; i + t < n; ++i) {
      const float diff = x[i] - x[i + t];
      acc += diff * diff;
    }
    d[t] = acc;
  }
  return pick_pitch(d, tau_min, tau_max, rate);
}

void BM_DetectPitchVsFftForm(benchmark::State& state) {
  std::vector<float> frame(2048);
  const std::vector<StereoFrame> input = test_signal(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = input[i].left;
  quorindel::dsp::PitchScratch scratch(frame.size());
  FftForm peer(3072);  // 2048 + 685 lags at 48 kHz fit 3072
  using Clock = std::chrono::steady_clock;
  double project_s = 0.0;
  double peer_s = 0.0;
  double plain_s = 0.0;
  bool same = true;
  std::int64_t plain_runs = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::optional<float> a = quorindel::dsp::detect_pitch_hz(frame, kRate, scratch);
    const auto t1 = Clock::now();
    const std::optional<float> b = peer.detect(frame, kRate);
    const auto t2 = Clock::now();
    project_s += std::chrono::duration<double>(t1 - t0).count();
    peer_s += std::chrono::duration<double>(t2 - t1).count();
    // Two empty results count as agreement. Otherwise the pitches may differ by less than 0.001
    // cent, a cent being 1/1200 of an octave. The has_value comparison comes first, so *b is read
    // only when both hold a pitch.
    same = same && a.has_value() == b.has_value() &&
           (!a || std::fabs(1200.0 * std::log2(static_cast<double>(*a) / static_cast<double>(*b))) < 0.001);
    if (state.iterations() % 16 == 0) {  // the slow form now and then
      const auto t3 = Clock::now();
      benchmark::DoNotOptimize(plain_sum_detect(frame, kRate));
      plain_s += std::chrono::duration<double>(Clock::now() - t3).count();
      ++plain_runs;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["project_us"] = 1e6 * project_s / n;
  state.counters["fft_form_us"] = 1e6 * peer_s / n;
  state.counters["ratio"] = project_s / peer_s;
  // The slow form is averaged over its own number of runs, and the counter is left out when there
  // were none.
  if (plain_runs > 0) state.counters["plain_sum_us"] = 1e6 * plain_s / static_cast<double>(plain_runs);
  if (!same) state.SkipWithError("the FFT form and detect_pitch_hz disagree");
}
BENCHMARK(BM_DetectPitchVsFftForm)->Unit(benchmark::kMicrosecond);

// [SECTION] block form against a plain loop

// The effect kinds compared, with settings away from the neutral ones.
EffectKind plain_kind_at(int index) {
  // Indices 0 to 8 follow the order of kind_at. Autotune is absent because plain_loop_for has no
  // loop for it.
  switch (index) {
    case 0: return EffectKind::Gain{.gain = 0.8F};
    case 1: return EffectKind::LowPass{.cutoff = 1500.0F};
    case 2: return EffectKind::Delay{};
    case 3: return EffectKind::Distortion{};
    case 4: return EffectKind::SidechainDucker{};
    case 5: return EffectKind::Reverb{};
    case 6: return EffectKind::Eq3{.low_gain = 3.0F, .mid_gain = -2.0F, .high_gain = 1.0F, .mid_freq = 1200.0F};
    case 7: return EffectKind::Compressor{};
    default: return EffectKind::Chorus{};
  }
}

using Block = std::span<StereoFrame>;
using SideBlock = std::span<const StereoFrame>;

// The same arithmetic as the processor, written as a loop over the block with
// its state in locals. Built from the working values of a processor that
// make_processor made, so both run the same coefficients.
std::function<void(Block, SideBlock)> plain_loop_for(quorindel::dsp::Effect& fx) {
  namespace dsp = quorindel::dsp;
  // The concrete type of the processor selects the loop. Each returned closure owns its filter
  // state and carries it from one call to the next, as the processor does between blocks, so a
  // closure must see the blocks in order and serve one stream.
  if (auto* g = dynamic_cast<dsp::Gain*>(&fx)) {
    (void)g;
    // Repeats the gain that plain_kind_at sets; the two must change together or the comparison in
    // BM_BlockVsPlainLoop fails.
    return [gain = 0.8F](Block b, SideBlock) {
      for (StereoFrame& f : b) {
        f.left *= gain;
        f.right *= gain;
      }
    };
  }
  if (auto* lp = dynamic_cast<dsp::OnePoleLP*>(&fx)) {
    return [a = lp->coefficient(), yl = 0.0F, yr = 0.0F](Block b, SideBlock) mutable {
      for (StereoFrame& f : b) {
        // a is the share of the old output that is kept: with a = 0.9 a step to 1 gives 0.1, then
        // 0.19.
        yl = (1.0F - a) * f.left + a * yl;
        yr = (1.0F - a) * f.right + a * yr;
        f = {yl, yr};
      }
    };
  }
  if (auto* d = dynamic_cast<dsp::SimpleDelay*>(&fx)) {
    struct State {
      std::vector<float> l, r;
      std::size_t w = 0, delay;
      float feedback, mix;
    };
    // std::function copies its callable, so the rings sit behind a shared pointer and a copy of
    // the closure goes on with the same delay line.
    auto st = std::make_shared<State>(State{std::vector<float>(d->ring_length()), std::vector<float>(d->ring_length()),
                                            0, d->delay_samples(), d->feedback(), d->mix()});
    return [st](Block b, SideBlock) {
      State& s = *st;
      const std::size_t n = s.l.size();
      for (StereoFrame& f : b) {
        // n is added before the subtraction because the indices are unsigned: with n = 10, w = 3
        // and a delay of 5 the slot is 8. Both slots are read before the write below, so a delay
        // equal to the ring length returns the oldest sample and not the new one.
        const std::size_t r = (s.w + n - s.delay) % n;
        const float dl = s.l[r];
        const float dr = s.r[r];
        s.l[s.w] = dl * s.feedback + f.left;
        s.r[s.w] = dr * s.feedback + f.right;
        s.w = s.w + 1 == n ? 0 : s.w + 1;
        f = {std::clamp(s.mix * dl + (1.0F - s.mix) * f.left, -1.0F, 1.0F),
             std::clamp(s.mix * dr + (1.0F - s.mix) * f.right, -1.0F, 1.0F)};
      }
    };
  }
  if (dynamic_cast<dsp::Distortion*>(&fx) != nullptr) {
    // These numbers have to match what a default Distortion runs with, since they are not read
    // from the processor.
    return [drive = 1.8F, mix = 0.5F](Block b, SideBlock) {
      for (StereoFrame& f : b) {
        f = {std::tanh(f.left * drive) * mix + f.left * (1.0F - mix),
             std::tanh(f.right * drive) * mix + f.right * (1.0F - mix)};
      }
    };
  }
  if (auto* duck = dynamic_cast<dsp::SidechainDucker*>(&fx)) {
    return [s = duck->settings(), env = 0.0F](Block b, SideBlock side) mutable {
      for (std::size_t i = 0; i < b.size(); ++i) {
        const float level = (std::fabs(side[i].left) + std::fabs(side[i].right)) * 0.5F;
        // Below the threshold the target is zero, so the envelope falls back to silence and not to
        // the quiet level of the sidechain.
        const float target = s.threshold < level ? level : 0.0F;
        // The coefficient is the share of the distance to the target that remains after one frame:
        // from 0 towards 0.5 with 0.9, the envelope moves to 0.05.
        env = target + (target > env ? s.attack : s.release) * (env - target);
        // The reduction grows with env / threshold and is full once the envelope reaches the
        // threshold. With threshold 0.2, envelope 0.1 and amount 0.8 the gain is 1 - 0.5 * 0.8 =
        // 0.6. The floor of 0.001 prevents a division by zero.
        const float gain = 1.0F - std::fmin(env / std::fmax(s.threshold, 0.001F), 1.0F) * s.amount;
        b[i].left *= gain;
        b[i].right *= gain;
      }
    };
  }
  if (auto* rev = dynamic_cast<dsp::SimpleReverb*>(&fx)) {
    struct Line {
      std::vector<float> ring;
      std::size_t i = 0;
      float store = 0.0F;
    };
    auto lines = std::make_shared<std::vector<Line>>();
    for (const dsp::Comb& c : rev->combs()) lines->push_back({std::vector<float>(c.length()), 0, 0.0F});
    // One feedback and one damping value, taken from the first comb, serve all lines, so this form
    // depends on the combs sharing them.
    const float fb = rev->combs()[0].feedback();
    const float damp = rev->combs()[0].damping();
    return [lines, fb, damp, mix = rev->mix()](Block b, SideBlock) {
      for (StereoFrame& f : b) {
        const float mono = (f.left + f.right) * 0.5F;
        float sum = 0.0F;
        for (Line& c : *lines) {
          // The ring length is the delay: the slot read here was written one full turn ago and is
          // then overwritten with the new input plus the damped feedback.
          const float out = c.ring[c.i];
          c.store = out * (1.0F - damp) + c.store * damp;
          c.ring[c.i] = c.store * fb + mono;
          c.i = c.i + 1 == c.ring.size() ? 0 : c.i + 1;
          sum += out;
        }
        const float wet = sum / 8.0F;
        f = {f.left * (1.0F - mix) + wet * mix, f.right * (1.0F - mix) + wet * mix};
      }
    };
  }
  if (auto* eq = dynamic_cast<dsp::Eq3Band*>(&fx)) {
    struct Ch {
      float low = 0, mid = 0, high = 0;
    };
    return [s = eq->settings(), l = Ch{}, r = Ch{}](Block b, SideBlock) mutable {
      const auto run = [&s](Ch& c, float x) {
        c.low = 0.99F * c.low + 0.01F * x;
        c.mid = s.mid_coefficient * c.mid + (1.0F - s.mid_coefficient) * x;
        c.high = s.high_coefficient * c.high + (1.0F - s.high_coefficient) * x;
        // The middle and high parts are what remains of x after subtracting its smoothed copy. On
        // a constant input both fade to zero and the output settles at low_gain * x.
        return s.low_gain * c.low + s.mid_gain * (x - c.mid) + s.high_gain * (x - c.high);
      };
      for (StereoFrame& f : b) f = {run(l, f.left), run(r, f.right)};
    };
  }
  if (auto* comp = dynamic_cast<dsp::FeedCompressor*>(&fx)) {
    return [s = comp->settings(), env = 0.0F](Block b, SideBlock) mutable {
      for (StereoFrame& f : b) {
        // One envelope from the louder channel drives both, so compression does not shift the
        // stereo balance.
        const float peak = std::fmax(std::fabs(f.left), std::fabs(f.right));
        env = peak + (peak > env ? s.attack : s.release) * (env - peak);
        // With threshold 0.25, ratio 4 and envelope 1 the gain is 4^-0.75 = 0.35: a level 12 dB
        // over the threshold comes out 3 dB over. At or below the threshold the power function is
        // skipped.
        const float gain = s.threshold >= env ? 1.0F : std::pow(env / s.threshold, 1.0F / s.ratio - 1.0F);
        f = {f.left * gain * s.makeup, f.right * gain * s.makeup};
      }
    };
  }
  // Whatever matched no branch above is taken to be the chorus, so a further kind needs its own
  // branch before this point.
  auto* ch = dynamic_cast<dsp::SimpleChorus*>(&fx);
  struct State {
    std::vector<float> l, r;
    std::size_t w = 0;
    float phase = 0.0F;
  };
  auto st = std::make_shared<State>(State{std::vector<float>(ch->ring_length()), std::vector<float>(ch->ring_length())});
  return [st, step = ch->rate_hz() / static_cast<float>(kRate), depth = ch->depth_samples(), mix = ch->mix()](
             Block b, SideBlock) {
    State& s = *st;
    const std::size_t n = s.l.size();
    for (StereoFrame& f : b) {
      s.l[s.w] = f.left;
      s.r[s.w] = f.right;
      s.phase += step;
      // The phase counts in cycles, so one subtraction is enough as long as the step stays below
      // one cycle per frame.
      if (s.phase >= 1.0F) s.phase -= 1.0F;
      const float delay = 4.0F + depth * (1.0F + std::sin(2.0F * std::numbers::pi_v<float> * s.phase));
      // Adding n keeps the position from going negative before the cast: w = 2, a delay of 6.5 and
      // n = 100 give 95.5. One whole slot is read, with no interpolation between neighbours.
      const std::size_t r =
          quorindel::core::sat_cast<std::size_t>(static_cast<float>(s.w) - delay + static_cast<float>(n)) % n;
      s.w = s.w + 1 == n ? 0 : s.w + 1;
      f = {s.l[r] * mix + f.left * (1.0F - mix), s.r[r] * mix + f.right * (1.0F - mix)};
    }
  };
}

void BM_BlockVsPlainLoop(benchmark::State& state) {
  constexpr std::size_t kBlocks = 16;
  const EffectKind kind = plain_kind_at(static_cast<int>(state.range(0)));
  const EffectPtr fx = quorindel::dsp::make_processor(kind, kRate, quorindel::model::Tuning{});
  // This processor is never run; it just supplies working values to the plain loop. The other two
  // each keep their own state from the same fresh start, which is what makes the three outputs
  // comparable.
  const EffectPtr reference = quorindel::dsp::make_processor(kind, kRate, quorindel::model::Tuning{});
  const EffectPtr frame_by_frame = quorindel::dsp::make_processor(kind, kRate, quorindel::model::Tuning{});
  std::function<void(Block, SideBlock)> plain = plain_loop_for(*reference);
  state.SetLabel(std::string(fx->name()));
  const std::vector<StereoFrame> input = test_signal(kBlock * kBlocks);
  std::vector<StereoFrame> side(input.rbegin(), input.rend());
  std::vector<StereoFrame> a(input.size());
  std::vector<StereoFrame> b(input.size());
  std::vector<StereoFrame> c(input.size());
  double project_s = 0.0;
  double per_frame_s = 0.0;
  double plain_s = 0.0;
  bool same = true;
  for (auto _ : state) {
    // Both block forms work in place, so their buffers are refilled before the clock starts; c is
    // written from the untouched input.
    a = input;
    b = input;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < kBlocks; ++k) {
      fx->process_block(Block(a).subspan(k * kBlock, kBlock), SideBlock(side).subspan(k * kBlock, kBlock));
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < kBlocks; ++k) {
      plain(Block(b).subspan(k * kBlock, kBlock), SideBlock(side).subspan(k * kBlock, kBlock));
    }
    const auto t2 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < input.size(); ++i) c[i] = frame_by_frame->process(input[i], side[i]);
    const auto t3 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    // The comparison is exact, so a plain loop that merely reorders its arithmetic can fail on the
    // last bit. State carries over between iterations, so later passes also check long histories.
    // This and the copies lie outside the three measured spans but inside the benchmark's own
    // time, so the counters are the figures to read.
    same = same && a == b && a == c;
    project_s += std::chrono::duration<double>(t1 - t0).count();
    plain_s += std::chrono::duration<double>(t2 - t1).count();
    per_frame_s += std::chrono::duration<double>(t3 - t2).count();
  }
  // Each iteration puts 16 * 256 = 4096 frames through each form.
  const double frames = static_cast<double>(state.iterations()) * static_cast<double>(kBlock * kBlocks);
  state.counters["project_ns"] = 1e9 * project_s / frames;
  state.counters["plain_ns"] = 1e9 * plain_s / frames;
  state.counters["ratio"] = project_s / plain_s;
  state.counters["per_frame_ns"] = 1e9 * per_frame_s / frames;  // process() once per frame
  state.counters["per_frame_ratio"] = per_frame_s / plain_s;
  if (!same) state.SkipWithError("the plain loop and the processor disagree");
}
BENCHMARK(BM_BlockVsPlainLoop)->DenseRange(0, 8);

}  // namespace
