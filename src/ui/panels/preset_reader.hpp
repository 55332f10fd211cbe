#pragma once
// Reading instrument preset files: the one reader behind the asset browser's
// "Load" and the instrument rack's "Load preset". Both apply the same keys of
// the same file to the same instrument in the same way.
//
//   core::Result<PresetValues> read = read_preset_file("presets/Lead_preset.json");
//   if (!read) status(read.error());        // "Cannot read preset: ..." / "Invalid preset JSON: ..."
//   PresetApplied done = apply_preset(*read, instrument);
//   if (done.reload_instruments()) push Reload 0x04 (the word 0x408);
//   status(preset_loaded_message(path));    // "Loaded preset Lead_preset.json"
//
// What is read, each key on its own (a key that is missing, of the wrong type
// or does not decode leaves that part of the instrument as it was):
//   "volume"  a JSON number (integer or float), clamped to 0..4   {"volume": 3} -> 3.0, 9 -> 4.0
//   "pan"     a JSON number, clamped to -1..1
//   "tuning"  a Tuning record ({"EqualDivisions": {...}} / {"Custom": {...}})
//   "effects" an array that reads as a whole effect chain
// A number beyond the range of a 32-bit float (1e39) leaves its whole key
// unapplied, also inside a tuning or an effect. "send_levels" and unknown keys
// are ignored. A file that parses always counts as a channel change.
//
// The file must be a regular file of at most 1 MiB (kMaxPresetFileBytes).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/result.hpp"
#include "model/effect_model.hpp"
#include "model/instrument.hpp"
#include "model/tuning.hpp"

namespace quorindel::ui::panels {

inline constexpr std::uintmax_t kMaxPresetFileBytes = std::uintmax_t{1} << 20;  // 1 MiB
inline constexpr float kPresetMaxVolume = 4.0f;

// The usable keys of one preset file.
struct PresetValues {
  std::optional<float> volume;               // already clamped to 0..4
  std::optional<float> pan;                  // already clamped to -1..1
  std::optional<model::Tuning> tuning;
  std::optional<model::EffectChain> effects;
  bool operator==(const PresetValues&) const = default;
};

// What applying a preset changed, for the caller's engine pushes.
struct PresetApplied {
  bool channel_changed = false;  // always true after a successful read: push the channel
  bool tuning_changed = false;   // the file held a usable tuning
  bool chain_changed = false;    // the file held a usable effect chain
  // A tuning or chain change needs the scheduler's instrument reload (0x408).
  bool reload_instruments() const noexcept { return tuning_changed || chain_changed; }
};

// The keys of a parsed preset document; anything but an object gives no keys.
PresetValues preset_values_from_json(const core::Json& document);

// Parses preset text. Failure: "Invalid preset JSON: {parser's message}".
core::Result<PresetValues> parse_preset_text(std::string_view text);

// Reads and parses a preset file. Failures:
//   "Cannot read preset: {path}: {reason}"  (missing, not a regular file,
//                                             larger than 1 MiB, unreadable)
//   "Invalid preset JSON: {parser's message}"
core::Result<PresetValues> read_preset_file(const std::filesystem::path& path);

// Applies the present values to `instrument` (volume, pan, tuning, effects).
PresetApplied apply_preset(const PresetValues& values, model::Instrument& instrument);

// "Loaded preset {file name}", with "preset" in place of a file name that is
// missing or not valid UTF-8.
std::string preset_loaded_message(const std::filesystem::path& path);

}  // namespace quorindel::ui::panels
