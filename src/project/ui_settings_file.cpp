#include "project/ui_settings_file.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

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

// [SECTION] zooms read as 32-bit floats
//
// The writer prints a zoom's shortest 32-bit digits; read as a double and
// narrowed afterwards, such text can land on a neighbouring float (the double
// nearest to "7.0385307e-26" narrows to 7.038531e-26). A second pass over the
// text, made only once the record has read, takes the two zooms' own number
// texts and converts each straight to a float.

// The zooms' values at the top level, object or array form; nothing else.
class ZoomNumbers : public nlohmann::json_sax<core::Json> {
 public:
  std::array<std::optional<float>, 2> zooms;  // playlist, piano roll

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override { return take(static_cast<float>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return take(static_cast<float>(v)); }
  bool number_float(number_float_t, const string_t& text) override {
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return scalar();
    return take(value);
  }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override { return open(false); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      slot_ = name == "default_playlist_zoom" ? 0 : name == "default_piano_roll_zoom" ? 1 : -1;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(bool array) {
    if (depth_ == 1) scalar();  // a nested value fills a slot too
    if (depth_ == 0) top_is_array_ = array;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // A value at the top level that is not a zoom moves the array position on.
  bool scalar() {
    if (depth_ == 1 && top_is_array_) ++element_;
    return true;
  }
  bool take(float value) {
    if (depth_ != 1) return true;
    const int slot = top_is_array_ ? element_ - 1 : slot_;  // array form: theme, then the two zooms
    if (slot == 0 || slot == 1) zooms[static_cast<std::size_t>(slot)] = value;
    return scalar();
  }

  int depth_ = 0;
  bool top_is_array_ = false;
  int element_ = 0;
  int slot_ = -1;
};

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
  model::UiSettings settings = std::move(read).value();
  ZoomNumbers numbers;
  if (core::Json::sax_parse(text.begin(), text.end(), &numbers)) {
    // Only finite floats replace what the record read (a value that rounds to
    // infinity as a float was refused by the record already).
    if (numbers.zooms[0] && std::isfinite(*numbers.zooms[0])) settings.default_playlist_zoom = *numbers.zooms[0];
    if (numbers.zooms[1] && std::isfinite(*numbers.zooms[1])) settings.default_piano_roll_zoom = *numbers.zooms[1];
  }
  return settings;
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
