#pragma once
// Sample: one mono sound loaded from disk (or recorded, bounced, frozen), with
// the rate it was recorded at. The audio data is shared and immutable, so
// voices, clip previews and copies of the sample library hold the same buffer
// without copying it and read it without a lock.
//
//   Sample s = Sample::from_mono("kick", {0.5f, -0.25f}, 48000);
//   s.frames() == 2; s.data->at(1) == -0.25f; s.channels == 1
//
// A sample's id is its index in the sample library (audio/sample_library.hpp);
// notes, rhythm-tree nodes, instruments and audio clips store ids, and a saved
// project lists the file behind each id it uses, so ids survive a rebuilt
// library (project/sample_references.hpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorindel::model {

// Index of a sample in the sample library.
using SampleId = std::uint64_t;

// The id that names no sample (every bit set): plays silence, and no sample
// appended to a library ever takes it.
inline constexpr SampleId kNoSample = std::numeric_limits<SampleId>::max();

struct Sample {
  // Display name: the file stem for loaded files.
  std::string name;
  // The mono samples, -1..1 nominal (not clamped). Never null; shared and
  // never changed after creation.
  std::shared_ptr<const std::vector<float>> data = empty_data();
  // Frames per second the samples were recorded at; nothing resamples on load.
  std::uint32_t sample_rate = 0;
  // Always 1: every sample is mono.
  std::uint16_t channels = 1;
  // The canonical path of the file the sample was loaded from; none for audio
  // made in the program (recordings, previews, bounces, freezes), which a
  // saved project writes beside itself.
  std::optional<std::filesystem::path> source_path;
  // The path below the assets folder, '/' separators, that a saved project
  // listed for this sample ("drums/kick.wav"); kept on a placeholder for a
  // file that could not be read (project/project_samples.hpp) so that every
  // later save lists it again and the sample is found once the asset is
  // installed, whatever assets folder this machine has. None otherwise.
  std::optional<std::string> listed_assets_path;

  // A sample owning `samples` through a new shared handle, channels 1.
  static Sample from_mono(std::string name, std::vector<float> samples, std::uint32_t sample_rate);

  std::size_t frames() const noexcept { return data ? data->size() : 0; }
  std::span<const float> view() const noexcept {
    return data ? std::span<const float>(*data) : std::span<const float>();
  }

  // One shared empty buffer, so a default Sample allocates nothing.
  static std::shared_ptr<const std::vector<float>> empty_data();
};

}  // namespace quorindel::model
