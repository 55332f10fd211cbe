// load_wav throughput on a 60-second 24-bit stereo file at 48 kHz (made in a
// temporary folder). The "x_realtime" counter is seconds of audio loaded per
// second of wall time; the target is at least 200.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "audio/wav_fixture.hpp"
#include "audio/wav_loader.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr int kSeconds = 60;

std::filesystem::path make_file() {
  // The random suffix keeps runs from sharing a folder, which matters because the benchmark
  // deletes the whole folder at its end.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quorindel-bench-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  quorindel::testing::WavFormat f;
  f.channels = 2;
  f.bits = 24;
  f.rate = kRate;
  std::string data;
  // Counts both channels: 48000 * 60 * 2 = 5,760,000 samples, or 17,280,000 bytes at 3 bytes each.
  const std::size_t samples = static_cast<std::size_t>(kRate) * kSeconds * 2;
  data.reserve(samples * 3);
  // The fixed seed gives the same audio data on each run.
  std::minstd_rand rng(1);
  for (std::size_t i = 0; i < samples; ++i) data += quorindel::testing::le_bytes(rng() & 0xFFFFFFu, 3);
  const auto path = dir / "minute.wav";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(path, std::ios::binary) << quorindel::testing::wav_file(f, data);
  return path;
}

void BM_LoadWav24BitStereo60s(benchmark::State& state) {
  const auto path = make_file();
  for (auto _ : state) {
    auto sample = quorindel::audio::load_wav(path);
    // A full load has 2,880,000 frames. On a mismatch the break still leads to the cleanup below.
    if (!sample.ok() || sample->frames() != static_cast<std::size_t>(kRate) * kSeconds) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(sample->data->data());
  }
  // kIsRate divides by the measured time: 10 loads in 2 seconds give 600 / 2 = 300.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(path)));
  // Has to come after file_size, which needs the file on disk.
  std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_LoadWav24BitStereo60s)->Unit(benchmark::kMillisecond);

}  // namespace
