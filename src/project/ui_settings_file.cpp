#include "project/ui_settings_file.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "core/json_record.hpp"
#include "platform/app_data.hpp"
#include "platform/files.hpp"

namespace quorindel::project {

namespace fs = std::filesystem;

namespace {

constexpr core::JsonParseOptions kParseOptions{.max_depth = 128};

// Plain notation while the value is below 1e13 and the first significant
// digit lies at most five places after the point; otherwise d.ddde<exp>.
constexpr int kMaxIntegerDigits = 13;
constexpr int kMaxLeadingZeros = 5;

}  // namespace

std::string format_f32_json(float value) {
  if (!std::isfinite(value)) return "null";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0f) return out + "0.0";
  // Shortest round-trip digits, e.g. "1.234e+33" or "7.5e-01".
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;    // |value| = digits * 10^k
  if (k >= 0 && kk <= kMaxIntegerDigits) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= kMaxIntegerDigits) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -(kMaxLeadingZeros + 1) && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string format_ui_settings_file(const model::UiSettings& s) {
  std::string out = "{\n  \"theme\": \"";
  out += model::ui_theme_name(s.theme);  // "Dark" or "Light": nothing to escape
  out += "\",\n  \"default_playlist_zoom\": ";
  out += format_f32_json(model::written_zoom(s.default_playlist_zoom));
  out += ",\n  \"default_piano_roll_zoom\": ";
  out += format_f32_json(model::written_zoom(s.default_piano_roll_zoom));
  out += ",\n  \"save_with_project\": ";
  out += s.save_with_project ? "true" : "false";
  out += "\n}";
  return out;
}

model::UiSettings parse_ui_settings_file(std::string_view text) {
  auto read = core::parse_json_as<model::UiSettings>(text, kParseOptions);
  if (!read) return {};
  return std::move(read).value();
}

model::UiSettings load_ui_settings_file(const fs::path& file) {
  const auto text = platform::read_file(file);
  if (!text) return {};
  return parse_ui_settings_file(*text);
}

core::Result<void> save_ui_settings_file(const fs::path& file, const model::UiSettings& settings) {
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return core::Failure{ec.message()};
  }
  return platform::write_file_atomic(file, format_ui_settings_file(settings));
}

fs::path global_ui_settings_path() { return platform::app_data_dir() / kUiSettingsFileName; }

model::UiSettings load_global_ui_settings() { return load_ui_settings_file(global_ui_settings_path()); }

core::Result<void> save_global_ui_settings(const model::UiSettings& settings) {
  return save_ui_settings_file(global_ui_settings_path(), settings);
}

}  // namespace quorindel::project
