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
//
// The "per_frame" counter is the time per stereo frame. Budget: a plain
// processor under 60 ns (the reverb under 150 ns); the pitch corrector's
// worst frame under 20 us (a whole detection took about 300 us in one frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/autotune.hpp"
#include "dsp/pitch_detect.hpp"
#include "dsp/processor_factory.hpp"

namespace {

using quorindel::dsp::EffectPtr;
using quorindel::dsp::StereoFrame;
using quorindel::model::EffectKind;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;

// A voiced test signal: a 220 Hz tone with a little noise, left and right apart.
std::vector<StereoFrame> test_signal(std::size_t frames) {
  std::vector<StereoFrame> out(frames);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    seed = seed * 1664525U + 1013904223U;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0F - 0.5F;
    const float tone = 0.4F * std::sin(2.0F * 3.14159265F * 220.0F * static_cast<float>(i) / kRate);
    out[i] = {tone + 0.02F * noise, 0.8F * tone - 0.02F * noise};
  }
  return out;
}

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
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < per_position.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      const StereoFrame out = fx->process(input[n++ % input.size()], std::nullopt);
      const auto stop = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(out);
      per_position[i] += std::chrono::duration<double>(stop - start).count();
    }
  }
  double worst = 0.0;
  for (const double t : per_position) worst = std::fmax(worst, t);
  state.counters["worst_frame_us"] = 1e6 * worst / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AutotuneWorstFrame);

void BM_DetectPitch(benchmark::State& state) {
  std::vector<float> frame(2048);
  const std::vector<StereoFrame> input = test_signal(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = input[i].left;
  quorindel::dsp::PitchScratch scratch(frame.size());
  for (auto _ : state) benchmark::DoNotOptimize(quorindel::dsp::detect_pitch_hz(frame, kRate, scratch));
}
BENCHMARK(BM_DetectPitch)->Unit(benchmark::kMicrosecond);

}  // namespace
