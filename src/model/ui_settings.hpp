#pragma once
// UiSettings: the user's interface preferences — colour theme, the default
// zooms of the arrangement view and the piano roll, and whether the record
// travels with the project.
//
// Three copies exist: ui_settings.json in the data folder (the global
// defaults, project/ui_settings_file.hpp), the settings window's working copy
// and, optionally, the document's, which projects store under "ui_settings".
// The record enforces no range: the settings window keeps the zooms within
// 0.1..8.0 and the shell raises a zoom below 0.05 when it applies one.
//
// JSON value (projects): keys sorted, zooms widened to 64 bits
//   {"default_piano_roll_zoom": 1.0, "default_playlist_zoom": 1.100000023841858,
//    "save_with_project": false, "theme": "Dark"}
// Reading (also for the file): "theme" ("Dark" or "Light", exactly), and both
// zooms (any JSON number that fits a 32-bit float) are required,
// "save_with_project" is optional (false); unknown keys are skipped; a
// repeated key or any wrong value fails the whole record. An array of the
// values in field order, three or four long, is accepted too.
// A zoom that is not finite is written as the default 1.0, so a written
// record always reads back.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/json_fwd.hpp"

namespace quorindel::model {

// Colour theme of the whole window. JSON "Dark" or "Light".
enum class UiTheme : std::uint8_t { Dark = 0, Light = 1 };

struct UiSettings {
  UiTheme theme = UiTheme::Dark;
  float default_playlist_zoom = 1.0f;     // arrangement zoom applied with the defaults
  float default_piano_roll_zoom = 1.0f;   // piano-roll zoom applied with the defaults
  bool save_with_project = false;         // the shell copies the record into the document

  bool operator==(const UiSettings&) const = default;
};

inline constexpr float kDefaultUiZoom = 1.0f;

// Field names in declaration order (the key order of ui_settings.json).
inline constexpr std::array<std::string_view, 4> kUiSettingsFields{
    "theme", "default_playlist_zoom", "default_piano_roll_zoom", "save_with_project"};

// "Dark" or "Light".
std::string_view ui_theme_name(UiTheme t);

// A zoom as it is written: unchanged when finite, else kDefaultUiZoom.
float written_zoom(float zoom) noexcept;

core::Json to_json_value(UiTheme t);
void from_json_value(const core::Json& v, UiTheme& t);
core::Json to_json_value(const UiSettings& s);
void from_json_value(const core::Json& v, UiSettings& s);

}  // namespace quorindel::model
