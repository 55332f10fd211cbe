// Clip processing in the audio editor: cost per call on one core.
//
//   BM_ProcessOffline/10s         offline pitch correction of 10 s of mono 48 kHz audio
//   BM_AnalyzePitchCurve/<hq>/10s the pitch curve of the same clip (hq 0: 2048/512, 1: 4096/256)
//   BM_ResampleByRatioCurve/10s   correction's resampling pass alone (no detection)
//   BM_ClipSessionRefresh20Edits  re-rendering a 60 s clip through 20 edits (no pitch correction)
//   BM_DetectTransients/60s       onsets of a 60 s clip, window 1024
//   BM_EncodeWav/60s              a 60 s clip as 16-bit WAV bytes
//
// The "per_audio_second" counter is the time per second of audio processed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dsp/clip_export.hpp"
#include "dsp/clip_session.hpp"
#include "dsp/offline_pitch.hpp"
#include "dsp/transients.hpp"

namespace {

using quorindel::dsp::ClipEdit;
using quorindel::dsp::PitchCorrectionParams;

constexpr std::uint32_t kRate = 48000;

// A sung-like test clip: a tone gliding between 180 and 260 Hz with a little
// noise, in notes of a quarter second separated by short gaps.
std::vector<float> voice_clip(double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(n);
  std::uint32_t seed = 1;
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double hz = 220.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
    phase += 2.0 * std::numbers::pi * hz / kRate;
    seed = seed * 1664525U + 1013904223U;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0F - 0.5F;
    const bool gap = std::fmod(t, 0.25) > 0.22;
    out[i] = gap ? 0.01F * noise : 0.4F * static_cast<float>(std::sin(phase)) + 0.02F * noise;
  }
  return out;
}

void set_per_audio_second(benchmark::State& state, double seconds) {
  state.counters["per_audio_second"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessOffline(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(10.0);
  const PitchCorrectionParams params;
  const quorindel::model::Tuning tuning;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorindel::dsp::process_offline(clip, kRate, params, tuning));
  }
  set_per_audio_second(state, 10.0);
}
BENCHMARK(BM_ProcessOffline)->Name("BM_ProcessOffline/10s")->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_AnalyzePitchCurve(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(10.0);
  PitchCorrectionParams params;
  params.offline_hq = state.range(0) != 0;
  const quorindel::model::Tuning tuning;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorindel::dsp::analyze_pitch_curve(clip, kRate, params, tuning));
  }
  set_per_audio_second(state, 10.0);
}
BENCHMARK(BM_AnalyzePitchCurve)->ArgName("hq")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ResampleByRatioCurve(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(10.0);
  std::vector<float> ratios(clip.size());
  for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = (i / 4096) % 2 == 0 ? 0.97F : 1.03F;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorindel::dsp::resample_by_ratio_curve(clip, ratios, kRate, 50.0F));
  }
  set_per_audio_second(state, 10.0);
}
BENCHMARK(BM_ResampleByRatioCurve)->Name("BM_ResampleByRatioCurve/10s")->Unit(benchmark::kMillisecond);

// Twenty edits of every kind but pitch correction, as a user might stack
// them: trims, fades, normalise, reverse, silences, ±1 semitone, stretches.
std::vector<ClipEdit> twenty_edits() {
  return {ClipEdit::Trim{4800, 2'870'000}, ClipEdit::FadeIn{4800},      ClipEdit::FadeOut{9600},
          ClipEdit::Normalize{0.9F},       ClipEdit::Reverse{},         ClipEdit::Silence{48000, 96000},
          ClipEdit::PitchShift{1.0F},      ClipEdit::PitchShift{-1.0F}, ClipEdit::Stretch{2.0F},
          ClipEdit::Stretch{0.5F},         ClipEdit::Reverse{},         ClipEdit::Normalize{1.0F},
          ClipEdit::FadeIn{48000},         ClipEdit::FadeOut{48000},    ClipEdit::Silence{0, 480},
          ClipEdit::PitchShift{1.0F},      ClipEdit::Trim{0, 2'000'000}, ClipEdit::Stretch{2.0F},
          ClipEdit::Normalize{0.5F},       ClipEdit::FadeOut{2400}};
}

void BM_ClipSessionRefresh20Edits(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(60.0);
  const std::vector<ClipEdit> edits = twenty_edits();
  quorindel::dsp::ClipSession session;
  for (auto _ : state) {
    // A fresh load shares no render with the stack: all twenty are rendered
    // (Undo and Redo right after an edit reuse the kept renders instead).
    state.PauseTiming();
    session.load_mono(clip, kRate);
    for (const ClipEdit& edit : edits) session.push_edit(edit);
    state.ResumeTiming();
    session.refresh_render_cache();
    benchmark::DoNotOptimize(session.rendered().data());
  }
  set_per_audio_second(state, 60.0);
}
BENCHMARK(BM_ClipSessionRefresh20Edits)->Unit(benchmark::kMillisecond);

void BM_DetectTransients(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(60.0);
  for (auto _ : state) benchmark::DoNotOptimize(quorindel::dsp::detect_transients(clip, 1024, 1.5F));
  set_per_audio_second(state, 60.0);
}
BENCHMARK(BM_DetectTransients)->Name("BM_DetectTransients/60s")->Unit(benchmark::kMillisecond);

void BM_EncodeWav(benchmark::State& state) {
  const std::vector<float> clip = voice_clip(60.0);
  for (auto _ : state) benchmark::DoNotOptimize(quorindel::dsp::encode_wav_mono16(clip, kRate));
  set_per_audio_second(state, 60.0);
}
BENCHMARK(BM_EncodeWav)->Name("BM_EncodeWav/60s")->Unit(benchmark::kMillisecond);

}  // namespace
