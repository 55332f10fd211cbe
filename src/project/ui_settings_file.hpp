#pragma once
// ui_settings.json: the global UI settings in the data folder.
//
// Six lines, keys in field order, no line break after the closing brace:
//   {
//     "theme": "Light",
//     "default_playlist_zoom": 2.5,
//     "default_piano_roll_zoom": 0.75,
//     "save_with_project": true
//   }
// The zooms are 32-bit floats in their shortest round-trip form with a
// fractional part or an exponent (1.0, 0.75, 1.1, 1e20; see format_f32_json).
// Reading follows model::UiSettings's rules and never fails: a missing,
// unreadable, non-UTF-8, malformed or incomplete file gives the defaults
// (Dark, 1.0, 1.0, false), silently, whatever part of it was valid.
//
// Written only by the settings window's "Save settings" (global scope); read
// twice at start-up. UI thread only.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "model/ui_settings.hpp"

namespace quorindel::project {

inline constexpr std::string_view kUiSettingsFileName = "ui_settings.json";

// The shortest decimal text that reads back as exactly `value` as a 32-bit
// float, written as the JSON writer of the original file format lays it out:
//   1.0f -> "1.0", 0.75f -> "0.75", 1.1f -> "1.1", 100.0f -> "100.0",
//   -0.0f -> "-0.0", 1e12f -> "1000000000000.0", 1e13f -> "1e13",
//   1.5e13f -> "1.5e13", 1e-6f -> "0.000001", 1e-7f -> "1e-7"; see the
// thresholds in the source. Not finite gives "null".
std::string format_f32_json(float value);

// The file's exact text for `settings`. A zoom that is not finite is written
// as 1.0, so the file always reads back.
std::string format_ui_settings_file(const model::UiSettings& settings);

// The record the text holds, or the defaults when it holds none.
model::UiSettings parse_ui_settings_file(std::string_view text);

// The record in `file`, or the defaults on any failure.
model::UiSettings load_ui_settings_file(const std::filesystem::path& file);

// Creates the file's folder with missing parents, then writes the file.
core::Result<void> save_ui_settings_file(const std::filesystem::path& file,
                                         const model::UiSettings& settings);

// platform::app_data_dir() / "ui_settings.json".
std::filesystem::path global_ui_settings_path();

// The global defaults (start-up theme, the settings window's working copy).
// Never fails and creates nothing.
model::UiSettings load_global_ui_settings();

// The settings window's "Save settings" for the global scope, after
// audio_settings.json was written: creates the data folder when needed and
// writes the file.
core::Result<void> save_global_ui_settings(const model::UiSettings& settings);

}  // namespace quorindel::project
