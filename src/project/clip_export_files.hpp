#pragma once
// Writing a clip as a mono 16-bit PCM WAV file (dsp::encode_wav_mono16), to a
// chosen path or into the assets folder that the sample library loads from.
//
//   export_wav_mono(clip, 48000, "/tmp/take.wav");      // Result<void>
//   export_wav_to_assets(clip, 48000, "Snare hit.A");   // <assets>/Snare_hit_A.wav
//
// Files are written whole through platform::write_file_atomic, so a failed
// export leaves any earlier file of that name as it was.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "platform/assets_path.hpp"

namespace quorindel::project {

// Creates or replaces the file at `path`; failures carry the encoder's or the
// operating system's text.
core::Result<void> export_wav_mono(std::span<const float> samples, std::uint32_t sample_rate,
                                   const std::filesystem::path& path);

// Writes "{sanitised name}.wav" (dsp::sanitize_clip_name; an empty name gives
// ".wav") into the assets folder that resolve_named_dir("assets") finds — the
// one the sample library loads from — or into "assets" under the working
// folder when none exists, creating it with any missing parents. Overwrites a
// file of that name. Returns the written path (the folder as resolved, joined
// with the name).
core::Result<std::filesystem::path> export_wav_to_assets(std::span<const float> samples,
                                                         std::uint32_t sample_rate, std::string_view name);
core::Result<std::filesystem::path> export_wav_to_assets(std::span<const float> samples,
                                                         std::uint32_t sample_rate, std::string_view name,
                                                         const platform::AssetSearchRoots& roots);

}  // namespace quorindel::project
