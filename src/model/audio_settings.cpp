/*
 * Converts the audio preferences and their two enumerations to and from JSON. One name table per
 * enumeration serves the display name, the writer and the reader, so the three agree on spelling.
 * Reading a record goes through a reader that knows the field list, and each field is then fetched
 * by name with its own fallback.
 */
#include "model/audio_settings.hpp"

#include "core/json_record.hpp"

namespace quorindel::model {

namespace {

// These spellings are stored in saved files: renaming one makes existing settings that use it fail
// to read.
constexpr std::array<std::pair<std::string_view, BufferLatency>, 3> kLatencies{{
    {"Low", BufferLatency::Low},
    {"Medium", BufferLatency::Medium},
    {"High", BufferLatency::High},
}};

constexpr std::array<std::pair<std::string_view, ChannelMode>, 2> kChannelModes{{
    {"Stereo", ChannelMode::Stereo},
    {"Mono", ChannelMode::Mono},
}};

// The array form must carry at least the first three values.
constexpr std::size_t kMinArrayValues = 3;

}  // namespace

std::string_view buffer_latency_name(BufferLatency b) {
  for (const auto& [name, e] : kLatencies)
    if (e == b) return name;
  // Reached only for a value outside the table, such as one cast from an integer; a new enumerator
  // needs its table row or it would show this name.
  return "Medium";
}

std::string_view channel_mode_name(ChannelMode c) {
  for (const auto& [name, e] : kChannelModes)
    if (e == c) return name;
  return "Stereo";
}

core::Json to_json_value(BufferLatency b) { return core::write_unit_enum(b, kLatencies); }
void from_json_value(const core::Json& v, BufferLatency& b) {
  b = core::read_unit_enum(v, "BufferLatency", kLatencies);
}
core::Json to_json_value(ChannelMode c) { return core::write_unit_enum(c, kChannelModes); }
void from_json_value(const core::Json& v, ChannelMode& c) {
  c = core::read_unit_enum(v, "ChannelMode", kChannelModes);
}

core::Json to_json_value(const AudioSettings& s) {
  return core::RecordWriter()
      .field("auto_select_devices", s.auto_select_devices)
      .field("output_device", s.output_device)
      .field("input_device", s.input_device)
      .field("sample_rate", s.sample_rate)
      .field("buffer_latency", s.buffer_latency)
      .field("channel_mode", s.channel_mode)
      .field("save_with_project", s.save_with_project)
      .take();
}

void from_json_value(const core::Json& v, AudioSettings& s) {
  core::RecordReader r(v, "AudioSettings", kAudioSettingsFields);
  // The array's size is also the index of the first absent field: two values report
  // "input_device". Later fields may be left off and take the fallbacks below.
  if (r.is_array_form() && v.size() < kMinArrayValues) r.missing(kAudioSettingsFields[v.size()]);
  // Missing keys take these values; note "Low" where the default record has Medium.
  s.auto_select_devices = r.or_default<bool>("auto_select_devices", true);
  // A device has no fallback name; an absent key leaves it unset.
  s.output_device = r.optional<std::string>("output_device");
  s.input_device = r.optional<std::string>("input_device");
  s.sample_rate = r.or_default<std::uint32_t>("sample_rate", 48000);
  s.buffer_latency = r.or_default<BufferLatency>("buffer_latency", BufferLatency::Low);
  s.channel_mode = r.or_default<ChannelMode>("channel_mode", ChannelMode::Stereo);
  s.save_with_project = r.or_default<bool>("save_with_project", false);
}

}  // namespace quorindel::model
