#pragma once
// A clip as the bytes of a mono 16-bit PCM WAV file, and the file name a clip
// is exported under. Writing the file is project/clip_export_files.hpp's.
//
//   encode_wav_mono16(clip, 48000)         // Result<std::string>: the file's bytes
//   sanitize_clip_name("Snare hit.A")      // "Snare_hit_A"
//
// Samples become trunc(clamp(x, -1, 1) x 32767), truncated toward zero:
// 1.5 -> 32767, -1 -> -32767 (never -32768), 0.49999 / 32767 -> 0.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorindel::dsp {

// The 16-bit value of one sample (see the header comment).
std::int16_t wav_pcm16_sample(float x) noexcept;

// The bytes of a canonical 44-byte-header RIFF/WAVE file: format 1 (PCM), one
// channel, `sample_rate`, 16 bits (block align 2, byte rate 2 x rate), then
// the samples little-endian. Fails when the rate is 0 or the data would not
// fit the format's 32-bit sizes.
core::Result<std::string> encode_wav_mono16(std::span<const float> samples, std::uint32_t sample_rate);

// The file-name form of a clip name: ASCII letters and digits, '-' and '_'
// stay; every other character (space, dot, slash, each non-ASCII character)
// becomes one '_'. "Snare hit.A" -> "Snare_hit_A", "Café" -> "Caf_". Bytes
// that are not UTF-8 count one character per ill-formed run.
std::string sanitize_clip_name(std::string_view name);

}  // namespace quorindel::dsp
