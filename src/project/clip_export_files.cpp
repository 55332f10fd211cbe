/*
 * Turns clip samples into WAV bytes and puts them on disk, with both export_wav_to_assets forms
 * ending in export_wav_mono, which does the writing and hands failures back as text.
 */
#include "project/clip_export_files.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "dsp/clip_export.hpp"
#include "platform/files.hpp"

namespace quorindel::project {

namespace fs = std::filesystem;

core::Result<void> export_wav_mono(std::span<const float> samples, std::uint32_t sample_rate,
                                   const fs::path& path) {
  core::Result<std::string> bytes = dsp::encode_wav_mono16(samples, sample_rate);
  // Returning here leaves `path` untouched when encoding fails.
  if (!bytes) return core::Failure{bytes.error()};
  return platform::write_file_atomic(path, *bytes);
}

core::Result<fs::path> export_wav_to_assets(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::string_view name, const platform::AssetSearchRoots& roots) {
  const fs::path folder = platform::resolve_named_dir("assets", roots);
  std::error_code ec;
  // The error_code form reports failure without throwing, and a folder that already exists is no
  // error. This runs before encoding, so a failed encode can leave a new, empty folder.
  fs::create_directories(folder, ec);
  if (ec) return core::Failure{fmt::format("Failed to create {}: {}", folder.string(), ec.message())};
  // The extension is added after sanitising, which turns dots into underscores: "Snare hit.A"
  // gives "Snare_hit_A", then "Snare_hit_A.wav".
  fs::path path = folder / fmt::format("{}.wav", dsp::sanitize_clip_name(name));
  core::Result<void> written = export_wav_mono(samples, sample_rate, path);
  if (!written) return core::Failure{written.error()};
  return path;
}

core::Result<fs::path> export_wav_to_assets(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::string_view name) {
  // The search roots are asked for on each call, not kept here.
  return export_wav_to_assets(samples, sample_rate, name, platform::current_search_roots());
}

}  // namespace quorindel::project
