#pragma once
// Writing a clip as a mono 16-bit PCM WAV file, to a chosen path or into the
// assets folder that the sample library loads from.
//
//   export_wav_mono(clip, 48000, "/tmp/take.wav");      // Result<void>
//   export_wav_to_assets(clip, 48000, "Snare hit.A");   // <assets>/Snare_hit_A.wav
//
// Samples become trunc(clamp(x, -1, 1) x 32767), truncated toward zero:
// 1.5 -> 32767, -1 -> -32767 (never -32768), 0.49999 / 32767 -> 0.
// Files are written whole through platform::write_file_atomic, so a failed
// export leaves any earlier file of that name as it was.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/assets_path.hpp"

namespace quorindel::dsp {

// The 16-bit value of one sample (see the header comment).
std::int16_t wav_pcm16_sample(float x) noexcept;

// The bytes of a canonical 44-byte-header RIFF/WAVE file: format 1 (PCM), one
// channel, `sample_rate`, 16 bits (block align 2, byte rate 2 x rate), then
// the samples little-endian. Fails when the rate is 0 or the data would not
// fit the format's 32-bit sizes.
core::Result<std::string> encode_wav_mono16(std::span<const float> samples, std::uint32_t sample_rate);

// Creates or replaces the file at `path`; failures carry the writer's or the
// operating system's text.
core::Result<void> export_wav_mono(std::span<const float> samples, std::uint32_t sample_rate,
                                   const std::filesystem::path& path);

// The file-name form of a clip name: ASCII letters and digits, '-' and '_'
// stay; every other character (space, dot, slash, each non-ASCII character)
// becomes one '_'. "Snare hit.A" -> "Snare_hit_A", "Café" -> "Caf_". Bytes
// that are not UTF-8 count one character per ill-formed run.
std::string sanitize_clip_name(std::string_view name);

// Writes "{sanitised name}.wav" (an empty name gives ".wav") into the assets
// folder that resolve_named_dir("assets") finds — the one the sample library
// loads from — or into "assets" under the working folder when none exists,
// creating it with any missing parents. Overwrites a file of that name.
// Returns the written path (the folder as resolved, joined with the name).
core::Result<std::filesystem::path> export_wav_to_assets(std::span<const float> samples,
                                                         std::uint32_t sample_rate, std::string_view name);
core::Result<std::filesystem::path> export_wav_to_assets(std::span<const float> samples,
                                                         std::uint32_t sample_rate, std::string_view name,
                                                         const platform::AssetSearchRoots& roots);

}  // namespace quorindel::dsp
