#pragma once
// HostedPlugin: what the document stores for one plug-in slot — which
// catalogue plug-in sits there, its saved state, the slot switches and the
// last known parameter values. PluginParamSnapshot: one saved parameter.
//
// JSON (keys sorted when written):
//   {"bypass": false, "descriptor_id": "/p/Foo.vst3", "enabled": true,
//    "mix": 0.30000001192092896, "params": [], "prefer_native_editor": null,
//    "state": [1, 2, 255]}
// On reading, "descriptor_id", "state", "enabled" and "mix" are required;
// "bypass" (false), "params" (empty) and "prefer_native_editor" (absent, also
// for null) are optional. "state" must be an array of integers 0..255. A
// parameter needs "id" (unsigned 32-bit), "name" and "normalized"; "display"
// may be missing or null.
//
// Numbers that are not finite: the generic rule writes them as null, which
// does not read back and would lose the whole slot with its state. So a `mix`
// or a parameter value that is not finite is recorded as the field's default
// (mix 1.0, value 0.0): the reader, the writer and whoever fills a record use
// recorded_mix / recorded_param_value. A parameter value is recorded inside
// 0..1 as well: a file holding 50 opens with 1.0, so no plug-in is ever sent
// a value past its range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"

namespace quorindel::model {

struct PluginParamSnapshot {
  std::uint32_t id = 0;                 // the plug-in's parameter id
  std::string name;                     // as the plug-in reports it
  // The normalized value 0..1 (CLAP plug-ins: mapped to and from the
  // parameter's own range, plugins/clap_state.hpp).
  double normalized = 0.0;
  std::optional<std::string> display;   // the plug-in's own text for the value

  bool operator==(const PluginParamSnapshot&) const = default;
};

struct HostedPlugin {
  std::string descriptor_id;            // `id` of the catalogue descriptor, exact text
  std::vector<std::uint8_t> state;      // the plug-in's own saved state; empty = none
  bool enabled = true;                  // a disabled slot is skipped when the rack is built
  bool bypass = false;                  // the processor passes audio through unchanged
  // Dry/wet: 0 dry, 1 fully processed. Kept unclamped here; clamped to 0..1
  // when the processor is built.
  float mix = 1.0f;
  std::vector<PluginParamSnapshot> params;   // in the order the plug-in listed them
  // Overrides the document-wide native-editor default; absent follows it.
  std::optional<bool> prefer_native_editor;

  bool operator==(const HostedPlugin&) const = default;
};

inline constexpr float kDefaultPluginMix = 1.0f;
inline constexpr double kDefaultParamValue = 0.0;

// `mix` as a record keeps it: unchanged when finite, else 1.0.
float recorded_mix(float mix) noexcept;
// A parameter value as a record keeps it: clamped to 0..1 when finite
// (1.7 -> 1.0, -1 -> 0.0), else 0.0.
double recorded_param_value(double value) noexcept;

core::Json to_json_value(const PluginParamSnapshot& p);
void from_json_value(const core::Json& v, PluginParamSnapshot& p);
core::Json to_json_value(const HostedPlugin& h);
void from_json_value(const core::Json& v, HostedPlugin& h);

}  // namespace quorindel::model
