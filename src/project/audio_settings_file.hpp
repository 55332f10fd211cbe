#pragma once
// audio_settings.json: the global audio settings in the data folder.
//
// The file holds one object, keys in field order, two-space indentation and no
// line break after the closing brace. The default record is written
//   {
//     "auto_select_devices": true,
//     "output_device": null,
//     "input_device": null,
//     "sample_rate": 48000,
//     "buffer_latency": "Medium",
//     "channel_mode": "Stereo",
//     "save_with_project": false
//   }
// Reading never fails: a missing, unreadable or invalid file (any bad value,
// a repeated key, trailing text) gives the default record, silently. The
// reading rules themselves are model::AudioSettings's JSON form.
//
// Both run on the UI thread (start-up, the settings window); the file is not
// locked. Writes go to a temporary file renamed over the old one.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "model/audio_settings.hpp"

namespace quorindel::project {

inline constexpr std::string_view kAudioSettingsFileName = "audio_settings.json";

// The file's exact text for `settings`.
std::string format_audio_settings_file(const model::AudioSettings& settings);

// The record the text holds, or the default record when it holds none.
model::AudioSettings parse_audio_settings_file(std::string_view text);

// The record in `file`, or the default record on any failure.
model::AudioSettings load_audio_settings_file(const std::filesystem::path& file);

// Creates the file's folder with missing parents, then writes the file. The
// failure text is the file system's own, without a prefix ("Permission
// denied", "Is a directory").
core::Result<void> save_audio_settings_file(const std::filesystem::path& file,
                                            const model::AudioSettings& settings);

// platform::app_data_dir() / "audio_settings.json".
std::filesystem::path global_audio_settings_path();

// The global settings: read once at start-up and by the settings window.
// Never fails (the default record on any problem).
model::AudioSettings load_global_audio_settings();

// Writes the global settings file, creating the data folder when needed.
core::Result<void> save_global_audio_settings(const model::AudioSettings& settings);

}  // namespace quorindel::project
