/*
 * Turns mono float samples into the bytes of a WAV file held in a string, and clip names into
 * plain ASCII file names. The encoder first checks that the sizes fit the header's 32-bit fields,
 * then appends the header field by field and fills in the samples behind it. The name conversion
 * repairs the UTF-8 first, so that it can count characters by their lead bytes.
 */
#include "dsp/clip_export.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/utf8_lossy.hpp"

namespace quorindel::dsp {

// [SECTION] encoding ----------------------------------------------------------------

namespace {

// 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header.
constexpr std::uint64_t kHeaderBytes = 44;

// Shifts give the low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFFU));
  out.push_back(static_cast<char>((v >> 8) & 0xFFU));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFFU));
}

}  // namespace

std::int16_t wav_pcm16_sample(float x) noexcept {
  // NaN clamps to -1 in clamp_finite; a NaN sample is written as silence.
  if (std::isnan(x)) return 0;
  // Scaling by 32767 on both sides keeps the range symmetric; 0.5 gives 16383.5, which becomes
  // 16383.
  return core::sat_cast<std::int16_t>(core::clamp_finite(x, -1.0F, 1.0F) * 32767.0F);
}

core::Result<std::string> encode_wav_mono16(std::span<const float> samples, std::uint32_t sample_rate) {
  if (sample_rate == 0) return core::Failure{"Cannot write a WAV file at a sample rate of 0 Hz"};
  // Computed in 64 bits so that the checks below see the true sizes, not wrapped ones.
  const std::uint64_t data_bytes = std::uint64_t{samples.size()} * 2;
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * 2;
  // The RIFF size leaves out its own first 8 bytes, so data + 36 must fit in 32 bits: at most
  // 2147483629 samples. The smaller data size then fits too.
  if (data_bytes + kHeaderBytes - 8 > 0xFFFFFFFFULL) {
    return core::Failure{fmt::format("Clip too long for a WAV file: {} samples", samples.size())};
  }
  if (byte_rate > 0xFFFFFFFFULL) {
    return core::Failure{fmt::format("Sample rate too high for a WAV file: {} Hz", sample_rate)};
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(kHeaderBytes + data_bytes));
  out.append("RIFF");
  // Three samples are 6 data bytes and give a RIFF size of 42.
  put_u32(out, static_cast<std::uint32_t>(data_bytes + kHeaderBytes - 8));
  out.append("WAVE");
  out.append("fmt ");
  put_u32(out, 16);                       // fmt chunk size
  put_u16(out, 1);                        // integer PCM
  put_u16(out, 1);                        // channels
  put_u32(out, sample_rate);
  put_u32(out, static_cast<std::uint32_t>(byte_rate));
  put_u16(out, 2);                        // block align
  put_u16(out, 16);                       // bits per sample
  out.append("data");
  put_u32(out, static_cast<std::uint32_t>(data_bytes));
  const std::size_t header = out.size();
  out.resize(static_cast<std::size_t>(kHeaderBytes + data_bytes));
  // Taken after the resize, which could otherwise move the buffer; the loop then overwrites
  // exactly two bytes per sample.
  char* data = out.data() + header;
  for (const float x : samples) {
    // The unsigned cast keeps the two's complement bits: -1.0 becomes -32767, 0x8001, stored as 01
    // 80.
    const auto v = static_cast<std::uint16_t>(wav_pcm16_sample(x));
    *data++ = static_cast<char>(v & 0xFFU);
    *data++ = static_cast<char>((v >> 8) & 0xFFU);
  }
  return out;
}

// [SECTION] file names --------------------------------------------------------------

std::string sanitize_clip_name(std::string_view name) {
  // Ill-formed bytes become one U+FFFD per run, so each is one character below.
  const std::string text = core::utf8_lossy(name);
  std::string out;
  // Each input byte adds at most one character, so this is enough room.
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80) {
      // A lead byte starts a non-ASCII character; continuation bytes add nothing.
      if ((byte & 0xC0U) != 0x80U) out.push_back('_');
      continue;
    }
    // Explicit ranges keep the result independent of the locale, unlike std::isalnum.
    const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '_';
    out.push_back(keep ? ch : '_');
  }
  // Different names can end up equal: "a.b" and "a b" both give "a_b".
  return out;
}

}  // namespace quorindel::dsp
