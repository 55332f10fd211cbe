// Length queries that the scheduler and the arrangement view make often:
// total_beats and note positions on a 64-bar pattern, and the audio-clip
// length rules.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/pattern.hpp"
#include "model/playlist.hpp"

namespace {

using namespace quorindel::model;

// Numerators cycle 3, 4, 5, 6, 7 over 4, so bar starts can't be found by multiplying one bar
// length; over the 64 bars they add up to 318.
Pattern pattern_64_bars() {
  Pattern p;
  for (int i = 0; i < 64; ++i) {
    PatternBar bar;
    bar.time_signature = TimeSignature{static_cast<std::uint32_t>(3 + i % 5), 4};
    for (int n = 0; n < 16; ++n) {
      SequencedNote note;
      note.set_start_in_bar(0.25 * n);
      bar.notes.push_back(note);
    }
    p.bars.push_back(std::move(bar));
  }
  return p;
}

void BM_TotalBeats64Bars(benchmark::State& state) {
  const Pattern p = pattern_64_bars();
  for (auto _ : state) benchmark::DoNotOptimize(p.total_beats());
}
BENCHMARK(BM_TotalBeats64Bars);

void BM_NoteStartInLastBar64Bars(benchmark::State& state) {
  const Pattern p = pattern_64_bars();
  // Refers into p, so p must outlive it. This is the note at 0.25 * 15 = 3.75 in bar 63, the index
  // passed below.
  const SequencedNote& note = p.bars.back().notes.back();
  for (auto _ : state) benchmark::DoNotOptimize(p.note_start_beats(63, note));
}
BENCHMARK(BM_NoteStartInLastBar64Bars);

std::vector<Sample> library() {
  // 96000 frames at 48000 Hz last 2 s, which is 4 beats at the 120 BPM used below.
  return {Sample::from_mono("a", std::vector<float>(96000), 48000)};
}

void BM_AudibleLengthBeats(benchmark::State& state) {
  const auto lib = library();
  AudioPlaylistClip clip;
  clip.length_beats = 3.0f;
  clip.trim_offset_beats = 0.5f;
  for (auto _ : state) {
    // Letting the address escape makes the compiler assume the fields may have changed, so the
    // call can't be computed once and reused.
    benchmark::DoNotOptimize(&clip);
    benchmark::DoNotOptimize(audible_length_beats(clip, lib, 120.0f));
  }
}
BENCHMARK(BM_AudibleLengthBeats);

void BM_NormalizeTrim(benchmark::State& state) {
  const auto lib = library();
  for (auto _ : state) {
    // Built anew each pass, since normalize_trim works on the clip itself; the timing includes
    // this setup.
    AudioPlaylistClip clip;
    // With 3.9 of the sample's 4 beats trimmed, only 0.1 remains for a length of 9.
    clip.length_beats = 9.0f;
    clip.trim_offset_beats = 3.9f;
    clip.fade_in_beats = 3.0f;
    clip.fade_out_beats = 3.0f;
    benchmark::DoNotOptimize(&clip);
    clip.normalize_trim(lib, 120.0f);
    benchmark::DoNotOptimize(clip.length_beats);
  }
}
BENCHMARK(BM_NormalizeTrim);

}  // namespace
