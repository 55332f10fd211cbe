/*
 * Builds the whole preset text in memory and then hands it to an atomic file write, so nothing
 * reaches the disk until encoding has succeeded; a thrown encoding error and a failed write both
 * come back as a Failure that opens with "Failed to save preset" and the path.
 */
#include "ui/panels/instrument_preset_writer.hpp"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <string_view>

#include "core/json_text.hpp"
#include "platform/files.hpp"

namespace quorindel::ui::panels {

std::string encode_instrument_preset(const model::Instrument& instrument) {
  core::Json effects = core::Json::array();
  // Slots keep their chain order, and an empty chain gives an empty array rather than a missing
  // key.
  for (const model::EffectModel& slot : instrument.effects) effects.push_back(model::to_json_value(slot));
  core::Json root = core::Json::object();
  root["effects"] = std::move(effects);
  root["pan"] = static_cast<double>(instrument.pan);
  root["send_levels"] = core::Json::array(
      {static_cast<double>(instrument.send_levels[0]), static_cast<double>(instrument.send_levels[1])});
  root["tuning"] = model::to_json_value(instrument.tuning);
  root["volume"] = static_cast<double>(instrument.volume);
  return core::dump_pretty_exact(root);
}

std::string suggested_preset_file_name(const model::Instrument& instrument) {
  return instrument.name + "_preset.json";
}

core::Result<void> save_instrument_preset(const std::filesystem::path& path, const model::Instrument& instrument) {
  std::string text;
  try {
    text = encode_instrument_preset(instrument);
  } catch (const std::exception& error) {
    return core::Failure{fmt::format("Failed to save preset {}: {}", path.string(), error.what())};
  }
  core::Result<void> written = platform::write_file_atomic(path, text);
  if (written) return {};
  // The writer's text names the path already; keep only its reason.
  std::string_view reason = written.error();
  // "Failed to write a.json: disk full" thus becomes "Failed to save preset a.json: disk full"; an
  // error without this prefix is kept whole as the reason.
  const std::string prefix = fmt::format("Failed to write {}: ", path.string());
  if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
  return core::Failure{fmt::format("Failed to save preset {}: {}", path.string(), reason)};
}

}  // namespace quorindel::ui::panels
