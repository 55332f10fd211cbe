/*
 * Writes a stereo WAV through libsndfile into a temporary sibling of the target and renames it
 * into place on commit. A null handle_ marks a closed writer and an empty temp_ means there is
 * nothing left to delete; the destructor relies on both when it calls abandon.
 */
#include "render/detail/wav_writer.hpp"

#include <sndfile.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/std.h>

#include "platform/paths.hpp"

namespace quorindel::render::detail {

namespace {
SNDFILE* as_file(void* handle) noexcept { return static_cast<SNDFILE*>(handle); }
}  // namespace

std::filesystem::path temporary_render_path(const std::filesystem::path& target) {
  // The name as UTF-8 text and back: a `char` name would be read in the ANSI
  // code page on Windows.
  const std::string name = fmt::format(".{}.rendering", platform::path_text(target.filename()));
  std::filesystem::path temp = target;
  temp.replace_filename(platform::path_from_utf8(name));
  return temp;
}

core::Result<std::unique_ptr<PendingWavFile>> PendingWavFile::create(const std::filesystem::path& target,
                                                                     std::uint32_t sample_rate) {
  // A target such as "out/" has no name to build the temporary one from.
  if (!target.has_filename()) return core::Failure{fmt::format("Cannot write WAV file {}: no file name", target)};
  std::filesystem::path temp = temporary_render_path(target);
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
#ifdef _WIN32
  SNDFILE* file = sf_wchar_open(temp.c_str(), SFM_WRITE, &info);
#else
  SNDFILE* file = sf_open(temp.c_str(), SFM_WRITE, &info);
#endif
  if (file == nullptr) {
    // No handle exists after a failed open, so the error text is asked for with null.
    return core::Failure{fmt::format("Cannot create WAV file {}: {}", target, sf_strerror(nullptr))};
  }
  return std::unique_ptr<PendingWavFile>(new PendingWavFile(file, target, std::move(temp)));
}

PendingWavFile::PendingWavFile(void* handle, std::filesystem::path target, std::filesystem::path temp)
    : handle_(handle), target_(std::move(target)), temp_(std::move(temp)) {}

PendingWavFile::~PendingWavFile() { abandon(); }

core::Result<void> PendingWavFile::write(std::span<const std::int16_t> interleaved) {
  if (handle_ == nullptr) return core::Failure{fmt::format("Cannot write WAV file {}: already closed", target_)};
  // Counts single samples, not frames: 256 stereo frames are 512.
  const auto count = static_cast<sf_count_t>(interleaved.size());
  if (sf_write_short(as_file(handle_), interleaved.data(), count) != count) {
    // The handle stays open after a short write; abandon or the destructor still has to close it
    // and delete the file.
    return core::Failure{fmt::format("Cannot write WAV file {}: {}", target_, sf_strerror(as_file(handle_)))};
  }
  return {};
}

core::Result<void> PendingWavFile::commit() {
  if (handle_ == nullptr) return core::Failure{fmt::format("Cannot write WAV file {}: already closed", target_)};
  // Flushed to disk before the rename, so the previous file is not replaced while the new data is
  // still cached.
  sf_write_sync(as_file(handle_));
  // Cleared together with the close, so a later write or commit fails and the destructor does not
  // close twice.
  const int rc = sf_close(as_file(std::exchange(handle_, nullptr)));
  if (rc != 0) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    return core::Failure{fmt::format("Cannot finish WAV file {}: {}", target_, sf_error_number(rc))};
  }
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    return core::Failure{fmt::format("Cannot write WAV file {}: {}", target_, ec.message())};
  }
  // The temporary name no longer exists, so abandon must find nothing to remove.
  temp_.clear();
  return {};
}

void PendingWavFile::abandon() noexcept {
  if (handle_ != nullptr) sf_close(as_file(std::exchange(handle_, nullptr)));
  if (temp_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(std::exchange(temp_, {}), ignored);
}

}  // namespace quorindel::render::detail
