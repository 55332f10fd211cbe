/*
 * Turns audio settings into indented JSON text and back, and moves that text to and from disk.
 * Loading falls back to default settings when reading or parsing fails, so callers get no error;
 * saving reports failure as a message. The global functions apply the same load and save to one
 * path in the application data folder.
 */
#include "project/audio_settings_file.hpp"

#include <system_error>

#include "core/json_record.hpp"
#include "platform/app_data.hpp"
#include "platform/files.hpp"

namespace quorindel::project {

namespace fs = std::filesystem;

namespace {

constexpr core::JsonParseOptions kParseOptions{.max_depth = 128};

// The atomic write names the file in front of the file system's text; the
// settings window shows that text alone.
std::string file_system_text(const fs::path& file, std::string message) {
  // Must match the writer's wording exactly: "Failed to write a.json: No space left" becomes "No
  // space left", while a message with another start passes through whole.
  const std::string prefix = "Failed to write " + file.string() + ": ";
  if (message.starts_with(prefix)) message.erase(0, prefix.size());
  return message;
}

// An unset device is written as null, which keeps it distinct from an empty name.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace

std::string format_audio_settings_file(const model::AudioSettings& s) {
  // ordered_json keeps insertion order, so the assignments below fix the key order in the file.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["auto_select_devices"] = s.auto_select_devices;
  o["output_device"] = optional_text(s.output_device);
  o["input_device"] = optional_text(s.input_device);
  o["sample_rate"] = s.sample_rate;
  o["buffer_latency"] = std::string(model::buffer_latency_name(s.buffer_latency));
  o["channel_mode"] = std::string(model::channel_mode_name(s.channel_mode));
  o["save_with_project"] = s.save_with_project;
  // Device names come from the device layer; never let one stop the write.
  return o.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

model::AudioSettings parse_audio_settings_file(std::string_view text) {
  auto read = core::parse_json_as<model::AudioSettings>(text, kParseOptions);
  // One parse failure discards the whole text; no partly read settings are returned.
  if (!read) return {};
  return std::move(read).value();
}

model::AudioSettings load_audio_settings_file(const fs::path& file) {
  const auto text = platform::read_file(file);
  if (!text) return {};
  return parse_audio_settings_file(*text);
}

core::Result<void> save_audio_settings_file(const fs::path& file, const model::AudioSettings& settings) {
  if (file.has_parent_path()) {
    // A folder that already exists leaves ec clear, so repeated saves pass through here.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return core::Failure{ec.message()};
  }
  auto written = platform::write_file_atomic(file, format_audio_settings_file(settings));
  if (!written) return core::Failure{file_system_text(file, written.error())};
  return written;
}

fs::path global_audio_settings_path() { return platform::app_data_dir() / kAudioSettingsFileName; }

model::AudioSettings load_global_audio_settings() {
  return load_audio_settings_file(global_audio_settings_path());
}

core::Result<void> save_global_audio_settings(const model::AudioSettings& settings) {
  return save_audio_settings_file(global_audio_settings_path(), settings);
}

}  // namespace quorindel::project
