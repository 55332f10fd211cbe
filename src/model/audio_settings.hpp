#pragma once
// AudioSettings: the user's audio preferences, kept in audio_settings.json in
// the data folder (project/audio_settings_file.hpp) and optionally inside a
// project under "audio_settings".
//
// Only `sample_rate` reaches the engine (read once at start-up); the output
// stream always opens the default device with its default configuration.
//
// JSON: an object with the seven keys below, or an array of 3 to 7 values in
// field order. Every key may be missing on reading and then takes
//   auto_select_devices true, devices absent, sample_rate 48000,
//   buffer_latency "Low" (not the default record's "Medium"),
//   channel_mode "Stereo", save_with_project false.
// A repeated key, a wrong type, an unknown enumeration name or a sample rate
// outside 0..4294967295 fails the record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace quorindel::model {

// Latency preference. JSON "Low", "Medium", "High".
enum class BufferLatency : std::uint8_t { Low = 0, Medium = 1, High = 2 };
// Channel preference. JSON "Stereo", "Mono".
enum class ChannelMode : std::uint8_t { Stereo = 0, Mono = 1 };

struct AudioSettings {
  bool auto_select_devices = true;
  std::optional<std::string> output_device;   // chosen output device name
  std::optional<std::string> input_device;    // chosen input device name
  std::uint32_t sample_rate = 48000;          // Hz
  BufferLatency buffer_latency = BufferLatency::Medium;
  ChannelMode channel_mode = ChannelMode::Stereo;
  bool save_with_project = false;             // keep these settings with projects

  bool operator==(const AudioSettings&) const = default;
};

// Field names in declaration order (the key order of audio_settings.json).
inline constexpr std::array<std::string_view, 7> kAudioSettingsFields{
    "auto_select_devices", "output_device", "input_device", "sample_rate",
    "buffer_latency",      "channel_mode",  "save_with_project"};

// "Low" / "Medium" / "High" and "Stereo" / "Mono".
std::string_view buffer_latency_name(BufferLatency b);
std::string_view channel_mode_name(ChannelMode c);

core::Json to_json_value(BufferLatency b);
void from_json_value(const core::Json& v, BufferLatency& b);
core::Json to_json_value(ChannelMode c);
void from_json_value(const core::Json& v, ChannelMode& c);
// Keys sorted when written (the form projects carry).
core::Json to_json_value(const AudioSettings& s);
void from_json_value(const core::Json& v, AudioSettings& s);

}  // namespace quorindel::model
