/*
 * Keeps loaded samples in a vector, fills it from WAV files and guards the live one with a shared
 * mutex. load_samples_from_dir sends each scanned path through load_sample_file, which records the
 * path that find_source later compares. The shared wrapper adds under the exclusive lock and
 * copies under the shared one.
 */
#include "audio/sample_library.hpp"

#include <system_error>

#include "audio/wav_loader.hpp"
#include "platform/assets_path.hpp"

namespace quorindel::audio {

model::SampleId SampleLibrary::add(model::Sample sample) {
  const model::SampleId id = samples_.size();
  samples_.push_back(std::move(sample));
  return id;
}

const model::Sample* SampleLibrary::find(model::SampleId id) const noexcept {
  // With 3 samples, id 3 gives nullptr. The pointer aims into the vector, so a later add can
  // invalidate it.
  return id < samples_.size() ? &samples_[static_cast<std::size_t>(id)] : nullptr;
}

std::optional<model::SampleId> SampleLibrary::find_source(const std::filesystem::path& canonical_path) const noexcept {
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    // A sample without audio that names a file is a placeholder for a file
    // that could not be read (project_samples.hpp), never the file's sample.
    const model::Sample& s = samples_[i];
    if (s.source_path && s.frames() > 0 && *s.source_path == canonical_path) return i;
  }
  return std::nullopt;
}

core::Result<model::Sample> load_sample_file(const std::filesystem::path& path) {
  core::Result<model::Sample> sample = load_wav(path);
  if (!sample) return sample;
  std::error_code ec;
  // This overload reports failure through `ec` instead of throwing, so a readable sample is kept
  // either way.
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  sample->source_path = ec ? path : std::move(canonical);
  return sample;
}

SampleLibrary SampleLibrary::load_samples_from_dir(const std::filesystem::path& folder) {
  SampleLibrary lib;
  for (const auto& path : platform::scan_wavs_recursive(folder)) {
    auto sample = load_sample_file(path);
    // A failed file uses up no id, so ids stay contiguous.
    if (sample) lib.add(std::move(*sample));
  }
  return lib;
}

std::optional<SharedSampleLibrary::ReadView> SharedSampleLibrary::try_read() const {
  std::shared_lock<std::shared_mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  // The lock moves into the view, so shared access lasts as long as the view does.
  return ReadView{lib_, std::move(lock)};
}

model::SampleId SharedSampleLibrary::add(model::Sample sample) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  return lib_.add(std::move(sample));
}

SampleLibrary SharedSampleLibrary::copy() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return lib_;
}

}  // namespace quorindel::audio
