/*
 * Turns a preset file into optional values and copies those onto an instrument in a separate step.
 * Reading runs from file checks through text parsing to key extraction; a failure in the first two
 * ends the read with a message, while an unusable key merely stays empty. Because the instrument
 * is not touched until apply_preset, a failed read leaves it unchanged.
 */
#include "ui/panels/preset_reader.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/json_record.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace quorindel::ui::panels {

namespace {

// Deepest nesting a preset may have; real ones nest four levels.
constexpr int kMaxPresetDepth = 64;

// True when every number in `value` (at any depth) is finite and fits a
// 32-bit float. Walks without recursion.
bool numbers_fit_float(const core::Json& value) {
  // An explicit stack of pointers into the caller's tree, which is not modified during the walk.
  // Visiting order does not matter, since one bad number decides the answer.
  std::vector<const core::Json*> pending{&value};
  while (!pending.empty()) {
    const core::Json* v = pending.back();
    pending.pop_back();
    // Integers need no check: even the largest 64-bit value, about 1.8e19, is far below the float
    // maximum of about 3.4e38.
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return false;
    } else if (v->is_structured()) {
      for (const core::Json& child : *v) pending.push_back(&child);
    }
  }
  return true;
}

// A plain number key as a float clamped to [lo, hi]; none when missing, not a
// number or out of float range.
std::optional<float> clamped_number(const core::Json& document, const char* key, float lo, float hi) {
  const auto it = document.find(key);
  // The range check must precede the cast below, because converting a double outside float's range
  // is undefined; clamping afterwards would be too late.
  if (it == document.end() || !it->is_number() || !numbers_fit_float(*it)) return std::nullopt;
  const float value = static_cast<float>(it->get<double>());
  return std::clamp(value, lo, hi);
}

// Decodes one key as a whole record. A decoding error becomes none here, so one malformed record
// does not stop the other keys from being used.
template <class T>
std::optional<T> record_key(const core::Json& document, const char* key) {
  const auto it = document.find(key);
  if (it == document.end() || !numbers_fit_float(*it)) return std::nullopt;
  try {
    return core::read_json<T>(*it);
  } catch (const core::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

PresetValues preset_values_from_json(const core::Json& document) {
  PresetValues values;
  if (!document.is_object()) return values;
  values.volume = clamped_number(document, "volume", 0.0f, kPresetMaxVolume);
  values.pan = clamped_number(document, "pan", -1.0f, 1.0f);
  values.tuning = record_key<model::Tuning>(document, "tuning");
  // The array test keeps other JSON types away from the chain decoder; for "tuning" the decoder
  // itself judges the shape.
  if (const auto it = document.find("effects"); it != document.end() && it->is_array()) {
    values.effects = record_key<model::EffectChain>(document, "effects");
  }
  return values;
}

core::Result<PresetValues> parse_preset_text(std::string_view text) {
  core::Json document;
  try {
    core::JsonParseOptions options;
    // The size limit alone would still admit about a million nested brackets, so depth is capped
    // separately.
    options.max_depth = kMaxPresetDepth;
    document = core::parse_json(text, options);
  } catch (const core::JsonError& e) {
    return core::Failure{fmt::format("Invalid preset JSON: {}", e.what())};
  }
  return preset_values_from_json(document);
}

core::Result<PresetValues> read_preset_file(const std::filesystem::path& path) {
  const auto cannot = [&](std::string_view reason) {
    return core::Failure{fmt::format("Cannot read preset: {}: {}", path.string(), reason)};
  };
  std::error_code ec;
  // Follows symbolic links, so a link to a regular file is accepted.
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) return cannot(ec.message());
  if (!std::filesystem::is_regular_file(status)) return cannot("not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return cannot(ec.message());
  // Checked before reading, to avoid loading a huge file into memory. A file of exactly 1048576
  // bytes passes.
  if (size > kMaxPresetFileBytes) return cannot("larger than 1 MiB");
  core::Result<std::string> bytes = platform::read_file(path);
  if (!bytes) return core::Failure{fmt::format("Cannot read preset: {}", bytes.error())};
  // The file may have grown between the size check and the read.
  if (bytes->size() > kMaxPresetFileBytes) return cannot("larger than 1 MiB");
  return parse_preset_text(*bytes);
}

PresetApplied apply_preset(const PresetValues& values, model::Instrument& instrument) {
  PresetApplied applied;
  applied.channel_changed = true;
  if (values.volume) instrument.volume = *values.volume;
  if (values.pan) instrument.pan = *values.pan;
  if (values.tuning) {
    // A present tuning or chain replaces the old one whole, and its flag is set without comparing,
    // so loading an identical preset still requests the reload.
    instrument.tuning = *values.tuning;
    applied.tuning_changed = true;
  }
  if (values.effects) {
    instrument.effects = *values.effects;
    applied.chain_changed = true;
  }
  return applied;
}

std::string preset_loaded_message(const std::filesystem::path& path) {
  const auto name = platform::path_to_utf8(path.filename());
  if (!name || name->empty()) return "Loaded preset preset";
  return fmt::format("Loaded preset {}", *name);
}

}  // namespace quorindel::ui::panels
