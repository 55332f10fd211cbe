#pragma once
// Writing instrument presets: one instrument's sound settings (volume, pan,
// send levels, tuning, built-in effect chain) as a small JSON file that can be
// applied to another instrument or project. The reader is its own module.
//
//   encode_instrument_preset(inst) ==
//     "{\n  \"effects\": [],\n  \"pan\": 0.0,\n  \"send_levels\": [\n    0.0,\n    0.0\n  ],\n"
//     "  \"tuning\": {\n    \"EqualDivisions\": {\n      \"divisions\": 12,\n      \"offset\": 0\n    }\n  },\n"
//     "  \"volume\": 0.800000011920929\n}"                       // volume 0.8f
//   suggested_preset_file_name(inst)  == "Lead_preset.json"      // name "Lead"
//   save_instrument_preset(path, inst)  // temporary file renamed over `path`
//
// Layout: pretty-printed with two-space indents, keys in ascending byte order
// in every object (effects and tuning too), no line break after the closing
// brace. 32-bit floats are written as their exact 64-bit value; a value that
// is not finite is written as null (the reader then leaves that key alone).

#include <filesystem>
#include <string>

#include "core/result.hpp"
#include "model/instrument.hpp"

namespace quorindel::ui::panels {

// The preset file's text for `instrument`.
std::string encode_instrument_preset(const model::Instrument& instrument);

// "{name}_preset.json": what the save dialog proposes.
std::string suggested_preset_file_name(const model::Instrument& instrument);

// Writes the preset to `path` through a temporary file in the same folder, so
// a failed write leaves an existing file as it was. Failure text:
// "Failed to save preset {path}: {reason}".
core::Result<void> save_instrument_preset(const std::filesystem::path& path, const model::Instrument& instrument);

}  // namespace quorindel::ui::panels
