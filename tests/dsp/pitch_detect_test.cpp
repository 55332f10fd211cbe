// Fundamental detection.
#include "dsp/pitch_detect.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace quorindel::dsp {
namespace {

std::vector<float> sine(float hz, std::uint32_t rate, std::size_t n, float amplitude = 0.5F) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t));
  }
  return out;
}

TEST(DetectPitch, FindsSinesAcrossTheRange) {
  struct Case {
    float hz;
    std::uint32_t rate;
    std::size_t n;
  };
  const Case cases[] = {{220.0F, 48000, 2048}, {110.0F, 48000, 2048}, {440.0F, 48000, 2048},
                        {987.8F, 48000, 2048}, {82.4F, 44100, 4096},  {300.0F, 44100, 2048},
                        {440.0F, 96000, 4096}, {150.0F, 8000, 512}};
  for (const Case& c : cases) {
    const std::optional<float> hz = detect_pitch_hz(sine(c.hz, c.rate, c.n), c.rate);
    ASSERT_TRUE(hz.has_value()) << c.hz << " Hz at " << c.rate;
    EXPECT_NEAR(*hz, c.hz, c.hz * 0.005F) << c.hz << " Hz at " << c.rate;
  }
  // The worked example: 220 Hz, 2048 samples at 48000 Hz.
  EXPECT_NEAR(*detect_pitch_hz(sine(220.0F, 48000, 2048), 48000), 220.0F, 0.5F);
}

TEST(DetectPitch, ReportsNoPitchForShortSilentOrOutOfRangeInput) {
  EXPECT_FALSE(detect_pitch_hz(sine(220.0F, 48000, 255), 48000));          // fewer than 256 samples
  EXPECT_TRUE(detect_pitch_hz(sine(440.0F, 48000, 256), 48000));           // 256 is enough
  EXPECT_FALSE(detect_pitch_hz(sine(220.0F, 48000, 2048), 0));             // no rate
  EXPECT_FALSE(detect_pitch_hz(std::vector<float>(2048, 0.0F), 48000));    // silence
  EXPECT_FALSE(detect_pitch_hz(sine(220.0F, 48000, 2048, 1e-5F), 48000));  // mean square < 1e-8
  EXPECT_FALSE(detect_pitch_hz(sine(20.0F, 200, 2048), 200));              // lag range 2..2 too small
  // 40 Hz at 8000 Hz: lag range 8..114, the best lag gives ~70 Hz or the
  // period itself (200) lies beyond it; either way nothing under 60 Hz comes back.
  const std::optional<float> low = detect_pitch_hz(sine(40.0F, 8000, 1024), 8000);
  if (low) {
    EXPECT_GE(*low, 60.0F);
  }
}

// The detector written plainly, one lag at a time, with the difference
// function summed in floats term by term: the FFT form must agree with it.
std::optional<float> reference_detect(const std::vector<float>& x, std::uint32_t rate) {
  const std::size_t n = x.size();
  if (n < 256 || rate == 0) return std::nullopt;
  const float r = static_cast<float>(rate);
  const auto tmin = static_cast<std::size_t>(std::fmax(r / 1000.0F, 2.0F));
  const auto tmax = static_cast<std::size_t>(std::fmin(r / 70.0F, 0.5F * static_cast<float>(n)));
  if (tmax <= tmin + 2) return std::nullopt;
  float e = 0.0F;
  for (const float v : x) e += v * v;
  if (e / static_cast<float>(n) < 1e-8F) return std::nullopt;
  std::vector<float> d(tmax + 1, 0.0F), c(tmax + 1, 1.0F);
  for (std::size_t t = 1; t <= tmax; ++t) {
    for (std::size_t i = 0; i + t < n; ++i) {
      const float diff = x[i] - x[i + t];
      d[t] += diff * diff;
    }
  }
  float run = 0.0F;
  for (std::size_t t = 1; t <= tmax; ++t) {
    run += d[t];
    c[t] = run > 0.0F ? d[t] * static_cast<float>(t) / run : 1.0F;
  }
  std::size_t best = 0;
  for (std::size_t t = tmin; t <= tmax && best == 0; ++t) {
    if (c[t] < 0.12F) best = t;
  }
  if (best != 0) {
    while (best < tmax && c[best + 1] < c[best]) ++best;
  } else {
    best = tmin;
    for (std::size_t t = tmin; t <= tmax; ++t) {
      if (c[t] < c[best]) best = t;
    }
  }
  float tau = static_cast<float>(best);
  if (best < tmax) {
    const float den = c[best - 1] - 2.0F * c[best] + c[best + 1];
    if (std::fabs(den) >= 1e-12F) tau = std::fmax(tau + 0.5F * (c[best - 1] - c[best + 1]) / den, 1.0F);
  }
  const float f = r / tau;
  if (f >= 60.0F && f <= 2000.0F) return f;
  return std::nullopt;
}

TEST(DetectPitch, AgreesWithThePlainSumAndGivesOneResultHoweverSpread) {
  std::uint32_t seed = 12345;
  PitchScratch scratch(2048);
  for (const std::uint32_t rate : {44100U, 48000U, 96000U, 22050U}) {
    for (const std::size_t n : {256UL, 1000UL, 2048UL, 3001UL}) {
      std::vector<float> x = sine(233.0F, rate, n, 0.3F);
      for (float& v : x) {  // a little noise, so no dip is exact
        seed = seed * 1664525U + 1013904223U;
        v += static_cast<float>(seed >> 8) / 16777216.0F * 0.05F;
      }
      const std::optional<float> plain = reference_detect(x, rate);
      const std::optional<float> expected = detect_pitch_hz(x, rate, scratch);
      ASSERT_EQ(expected.has_value(), plain.has_value()) << rate << " Hz, " << n;
      if (plain) {
        EXPECT_LT(std::fabs(1200.0 * std::log2(static_cast<double>(*expected) / *plain)), 0.01) << rate << " Hz, " << n;
      }
      EXPECT_EQ(detect_pitch_hz(x, rate), expected) << "a scratch of its own, " << rate << " Hz, " << n;
      // Taken in steps of any size, as the real-time corrector spreads it.
      for (const std::size_t step : {std::size_t{1}, std::size_t{3}, kLagBlock}) {
        PitchDetection stepped(2048);
        stepped.begin(x, rate);
        std::size_t calls = 0;
        while (!stepped.advance(step)) ++calls;
        EXPECT_EQ(stepped.result(), expected) << rate << " Hz, " << n << ", step " << step;
        EXPECT_LE(calls, stepped.lag_count() / step + 1);
      }
    }
  }
}

// Mono 32-bit float samples made by a shell command that writes raw floats to
// the file it names OUT; empty when the command fails.
std::vector<float> raw_floats(std::string command, const std::filesystem::path& out) {
  command.replace(command.find("OUT"), 3, "'" + out.string() + "'");
  if (std::system((command + " 2>/dev/null").c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  std::vector<float> samples;
  float v = 0.0F;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  return samples;
}

bool have_tool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Sweeps made by sox and speech spoken by espeak-ng, window by window (2048
// samples, every 1024): against the plain float sum, 99 % of the windows give
// the same pitch within 0.01 cent and every window within 1 cent (a window
// with a pitch on one side only counts as off by more).
TEST(DetectPitch, SweepsAndSpeechAgreeWithThePlainSum) {
  if (!have_tool("sox") || !have_tool("espeak-ng")) {
    GTEST_SKIP() << "sox and espeak-ng are needed to make the recordings (scripts/deps installs them)";
  }
  const testing::TempDir dir;
  const std::string to_raw = " -c 1 -b 32 -e floating-point -t raw";
  struct Recording {
    std::string name;
    std::uint32_t rate;
    std::string command;
  };
  const std::string speech_wav = (dir / "speech.wav").string();
  const std::string speech2_wav = (dir / "speech2.wav").string();
  ASSERT_EQ(std::system(("espeak-ng -w '" + speech_wav +
                         "' 'The quick brown fox jumps over the lazy dog while seven singers hum along.'")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("espeak-ng -v en+f3 -p 70 -w '" + speech2_wav +
                         "' 'Every good boy deserves fudge, and a melody rises slowly higher.'")
                            .c_str()),
            0);
  const Recording recordings[] = {
      {"sine sweep", 48000, "sox -n -r 48000" + to_raw + " OUT synth 3 sine 70-1000"},
      {"exponential saw sweep", 48000, "sox -n -r 48000" + to_raw + " OUT synth 3 sawtooth 80:900 vol 0.5"},
      {"square sweep", 44100, "sox -n -r 44100" + to_raw + " OUT synth 3 square 900-100 vol 0.3"},
      {"sine sweep with noise", 48000, "sox -R -n -r 48000" + to_raw + " OUT synth 3 sine 100-700 synth 3 whitenoise amod 0.9 vol 0.5"},
      {"speech", 48000, "sox '" + speech_wav + "'" + to_raw + " OUT rate 48000"},
      {"high speech", 44100, "sox '" + speech2_wav + "'" + to_raw + " OUT rate 44100"},
  };
  std::size_t windows = 0;
  std::size_t close = 0;
  std::size_t voiced = 0;
  PitchScratch scratch(2048);
  for (const Recording& r : recordings) {
    const std::vector<float> samples = raw_floats(r.command, dir / "out.raw");
    ASSERT_GT(samples.size(), 48000U) << r.name << ": " << r.command;
    for (std::size_t off = 0; off + 2048 <= samples.size(); off += 1024) {
      const std::vector<float> window(samples.begin() + static_cast<std::ptrdiff_t>(off),
                                      samples.begin() + static_cast<std::ptrdiff_t>(off + 2048));
      const std::optional<float> plain = reference_detect(window, r.rate);
      const std::optional<float> fast = detect_pitch_hz(window, r.rate, scratch);
      ++windows;
      double cents = plain.has_value() == fast.has_value() ? 0.0 : 1e9;
      if (plain && fast) {
        ++voiced;
        cents = std::fabs(1200.0 * std::log2(static_cast<double>(*fast) / *plain));
      }
      if (cents < 0.01) ++close;
      EXPECT_LT(cents, 1.0) << r.name << " at " << off << ": " << plain.value_or(0) << " Hz, now "
                            << fast.value_or(0) << " Hz";
    }
  }
  EXPECT_GE(static_cast<double>(close), 0.99 * static_cast<double>(windows)) << close << " of " << windows;
  EXPECT_GT(voiced, windows / 2);  // the recordings are mostly pitched
  std::printf("%zu windows, %zu with a pitch, %zu within 0.01 cent\n", windows, voiced, close);
}

TEST(PitchScratch, SizedForAFrameServesEveryRate) {
  PitchScratch scratch(2048);
  EXPECT_EQ(scratch.lag_capacity(), 1025U);
  const std::vector<float> x = sine(200.0F, 192000, 2048);
  EXPECT_TRUE(detect_pitch_hz(x, 192000, scratch));  // lag range capped at half the frame
  EXPECT_EQ(scratch.lag_capacity(), 1025U);
}

}  // namespace
}  // namespace quorindel::dsp
