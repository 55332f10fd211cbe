#pragma once
// A mono 16-bit 48 kHz WAV file for the end-to-end checks' assets folder.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorindel::app_test {

// Writes `frames` values of `value(i)` (in -1..1, scaled by 32767).
template <class Value>
void write_mono_wav(const std::filesystem::path& path, std::uint32_t frames, Value value) {
  constexpr std::uint32_t kRate = 48000;
  std::string bytes;
  auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF); };
  auto u16 = [&](std::uint16_t v) { for (int i = 0; i < 2; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF); };
  bytes += "RIFF";
  u32(36 + frames * 2);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  bytes += "data";
  u32(frames * 2);
  for (std::uint32_t i = 0; i < frames; ++i) {
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value(i) * 32767.0))));
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 440 Hz tone at half scale.
inline void write_tone_wav(const std::filesystem::path& path, std::uint32_t frames) {
  write_mono_wav(path, frames, [](std::uint32_t i) { return 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * i / 48000.0); });
}

}  // namespace quorindel::app_test
