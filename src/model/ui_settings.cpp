#include "model/ui_settings.hpp"

#include <cmath>
#include <limits>

#include "core/json_record.hpp"

namespace quorindel::model {

namespace {

constexpr std::array<std::pair<std::string_view, UiTheme>, 2> kThemes{{
    {"Dark", UiTheme::Dark},
    {"Light", UiTheme::Light},
}};

constexpr std::size_t kMinArrayValues = 3;

// A JSON number as a 32-bit float; a value that does not fit (it would round
// to infinity) fails the record like a wrong type.
float read_zoom(const core::RecordReader& r, std::string_view field) {
  const double d = r.required<double>(field);
  // Halfway between the largest float and the next power of two rounds to
  // infinity; everything below rounds to a finite float.
  constexpr double kLimit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  if (!std::isfinite(d) || std::fabs(d) >= kLimit) {
    throw core::JsonError("invalid value: " + core::describe_json(*r.find(field)) +
                          ", expected f32 (in `UiSettings." + std::string(field) + "`)");
  }
  return static_cast<float>(d);
}

}  // namespace

std::string_view ui_theme_name(UiTheme t) { return t == UiTheme::Light ? "Light" : "Dark"; }

float written_zoom(float zoom) noexcept { return std::isfinite(zoom) ? zoom : kDefaultUiZoom; }

core::Json to_json_value(UiTheme t) { return core::write_unit_enum(t, kThemes); }
// Only the string "Dark" or "Light": the tagged-object form of an enumeration
// is another type, and an error here.
void from_json_value(const core::Json& v, UiTheme& t) {
  if (!v.is_string()) core::throw_invalid_type(v, "\"Dark\" or \"Light\"");
  t = core::read_unit_enum(v, "UiTheme", kThemes);
}

core::Json to_json_value(const UiSettings& s) {
  return core::RecordWriter()
      .field("theme", s.theme)
      .field("default_playlist_zoom", written_zoom(s.default_playlist_zoom))
      .field("default_piano_roll_zoom", written_zoom(s.default_piano_roll_zoom))
      .field("save_with_project", s.save_with_project)
      .take();
}

void from_json_value(const core::Json& v, UiSettings& s) {
  core::RecordReader r(v, "UiSettings", kUiSettingsFields);
  if (r.is_array_form() && v.size() < kMinArrayValues) r.missing(kUiSettingsFields[v.size()]);
  s.theme = r.required<UiTheme>("theme");
  s.default_playlist_zoom = read_zoom(r, "default_playlist_zoom");
  s.default_piano_roll_zoom = read_zoom(r, "default_piano_roll_zoom");
  s.save_with_project = r.or_default<bool>("save_with_project", false);
}

}  // namespace quorindel::model
