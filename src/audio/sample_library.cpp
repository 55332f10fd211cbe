#include "audio/sample_library.hpp"

#include "audio/wav_loader.hpp"
#include "platform/assets_path.hpp"

namespace quorindel::audio {

model::SampleId SampleLibrary::add(model::Sample sample) {
  const model::SampleId id = samples_.size();
  samples_.push_back(std::move(sample));
  return id;
}

const model::Sample* SampleLibrary::find(model::SampleId id) const noexcept {
  return id < samples_.size() ? &samples_[static_cast<std::size_t>(id)] : nullptr;
}

SampleLibrary SampleLibrary::load_samples_from_dir(const std::filesystem::path& folder) {
  SampleLibrary lib;
  for (const auto& path : platform::scan_wavs_recursive(folder)) {
    auto sample = load_wav(path);
    if (sample) lib.add(std::move(*sample));
  }
  return lib;
}

std::optional<SharedSampleLibrary::ReadView> SharedSampleLibrary::try_read() const {
  std::shared_lock<std::shared_mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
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
