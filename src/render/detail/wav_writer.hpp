#pragma once
// The render's WAV file: 16-bit stereo PCM written through libsndfile into a
// temporary file beside the target, renamed over the target on commit. Until
// commit the user's previous file at the target is untouched; abandoning the
// writer (or destroying it uncommitted) deletes the temporary file.
//
//   auto w = PendingWavFile::create("song.wav", 48000);   // ".song.wav.rendering"
//   w->write(frames);                                    // interleaved L R
//   w->commit();                                         // header sizes, rename

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "core/result.hpp"

namespace quorindel::render::detail {

class PendingWavFile {
 public:
  static core::Result<std::unique_ptr<PendingWavFile>> create(const std::filesystem::path& target,
                                                              std::uint32_t sample_rate);
  ~PendingWavFile();
  PendingWavFile(const PendingWavFile&) = delete;
  PendingWavFile& operator=(const PendingWavFile&) = delete;

  // Appends interleaved stereo samples (an even count).
  core::Result<void> write(std::span<const std::int16_t> interleaved);
  // Finalises the header, closes and renames over the target.
  core::Result<void> commit();
  // Closes and deletes the temporary file (a failure to delete is ignored).
  void abandon() noexcept;

  const std::filesystem::path& temporary_path() const noexcept { return temp_; }

 private:
  PendingWavFile(void* handle, std::filesystem::path target, std::filesystem::path temp);

  void* handle_;  // SNDFILE*
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

// ".{name}.rendering" beside the target.
std::filesystem::path temporary_render_path(const std::filesystem::path& target);

}  // namespace quorindel::render::detail
