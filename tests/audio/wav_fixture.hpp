#pragma once
// WAV files made in code for the loader's tests and benchmarks: a RIFF/WAVE
// byte string with a chosen format chunk and data bytes.
//
//   WavFormat f; f.channels = 2; f.bits = 16;
//   std::string bytes = wav_file(f, pcm16({32767, -32768}));

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorindel::testing {

// Little-endian bytes of `value`, `width` bytes long.
inline std::string le_bytes(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

struct WavFormat {
  std::uint16_t tag = 1;        // 1 PCM, 3 IEEE float, 7 mu-law, ...
  std::uint16_t channels = 1;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;      // the bits-per-sample field (container width)
  bool extensible = false;      // WAVE_FORMAT_EXTENSIBLE with `tag` as sub-format
  std::uint16_t valid_bits = 0; // extensible only; 0 writes `bits`
};

inline std::string chunk(std::string_view id, std::string_view body) {
  std::string out(id);
  out += le_bytes(body.size(), 4);
  out += body;
  if (body.size() % 2 != 0) out.push_back('\0');
  return out;
}

inline std::string fmt_body(const WavFormat& f) {
  const std::uint16_t block = static_cast<std::uint16_t>(f.channels * ((f.bits + 7) / 8));
  std::string b;
  b += le_bytes(f.extensible ? 0xFFFE : f.tag, 2);
  b += le_bytes(f.channels, 2);
  b += le_bytes(f.rate, 4);
  b += le_bytes(static_cast<std::uint64_t>(f.rate) * block, 4);
  b += le_bytes(block, 2);
  b += le_bytes(f.bits, 2);
  if (f.extensible) {
    b += le_bytes(22, 2);
    b += le_bytes(f.valid_bits != 0 ? f.valid_bits : f.bits, 2);
    b += le_bytes(0, 4);  // channel mask
    b += le_bytes(f.tag, 2);
    b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return b;
}

// RIFF header + `before_data` chunks + fmt + data. `extra` chunks go between
// fmt and data.
inline std::string wav_file(const WavFormat& f, std::string_view data, std::string_view extra = {}) {
  std::string body = "WAVE";
  body += chunk("fmt ", fmt_body(f));
  body += extra;
  body += chunk("data", data);
  return "RIFF" + le_bytes(body.size(), 4) + body;
}

inline std::string pcm8(std::initializer_list<std::uint8_t> v) {
  std::string out;
  for (auto x : v) out.push_back(static_cast<char>(x));
  return out;
}
inline std::string pcm16(std::initializer_list<std::int16_t> v) {
  std::string out;
  for (auto x : v) out += le_bytes(static_cast<std::uint16_t>(x), 2);
  return out;
}
inline std::string pcm24(std::initializer_list<std::int32_t> v) {
  std::string out;
  for (auto x : v) out += le_bytes(static_cast<std::uint32_t>(x) & 0xFFFFFFu, 3);
  return out;
}
inline std::string pcm32(std::initializer_list<std::int32_t> v) {
  std::string out;
  for (auto x : v) out += le_bytes(static_cast<std::uint32_t>(x), 4);
  return out;
}
inline std::string f32(std::initializer_list<float> v) {
  std::string out;
  for (float x : v) {
    out += le_bytes(std::bit_cast<std::uint32_t>(x), 4);
  }
  return out;
}

}  // namespace quorindel::testing
