/*
 * Converts plug-in slots and their parameter snapshots to and from JSON records. Writer and reader
 * pass the mix and the parameter values through the same two filters, so a non-finite number is
 * replaced whichever way the record travels.
 */
#include "model/hosted_plugin.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_record.hpp"

namespace quorindel::model {

float recorded_mix(float mix) noexcept { return std::isfinite(mix) ? mix : kDefaultPluginMix; }

double recorded_param_value(double value) noexcept {
  // Tested before the clamp: std::clamp would let NaN through and turn +infinity into 1.0 rather
  // than the default.
  if (!std::isfinite(value)) return kDefaultParamValue;
  return std::clamp(value, 0.0, 1.0);
}

core::Json to_json_value(const PluginParamSnapshot& p) {
  return core::RecordWriter()
      .field("id", p.id)
      .field("name", p.name)
      .field("normalized", recorded_param_value(p.normalized))
      .field("display", p.display)
      .take();
}

void from_json_value(const core::Json& v, PluginParamSnapshot& p) {
  // These names must match the keys written above. The count is explicit, so raising it without
  // adding a name leaves an empty entry.
  static constexpr std::array<std::string_view, 4> kFields{"id", "name", "normalized", "display"};
  core::RecordReader r(v, "PluginParamSnapshot", kFields);
  p.id = r.required<std::uint32_t>("id");
  p.name = r.required<std::string>("name");
  p.normalized = recorded_param_value(r.required<double>("normalized"));
  p.display = r.optional<std::string>("display");
}

core::Json to_json_value(const HostedPlugin& h) {
  return core::RecordWriter()
      .field("descriptor_id", h.descriptor_id)
      .field("state", h.state)
      .field("enabled", h.enabled)
      .field("bypass", h.bypass)
      .field("mix", recorded_mix(h.mix))
      .field("params", h.params)
      .field("prefer_native_editor", h.prefer_native_editor)
      .take();
}

// Members are overwritten one at a time, so an exception from a later key leaves the earlier ones
// already replaced.
void from_json_value(const core::Json& v, HostedPlugin& h) {
  static constexpr std::array<std::string_view, 7> kFields{
      "descriptor_id", "state", "enabled", "bypass", "mix", "params", "prefer_native_editor"};
  core::RecordReader r(v, "HostedPlugin", kFields);
  h.descriptor_id = r.required<std::string>("descriptor_id");
  h.state = r.required<std::vector<std::uint8_t>>("state");
  h.enabled = r.required<bool>("enabled");
  h.bypass = r.or_default<bool>("bypass", false);
  h.mix = recorded_mix(r.required<float>("mix"));
  // A missing key still assigns an empty list, so parameters already held by h do not survive the
  // read.
  h.params = r.or_default<std::vector<PluginParamSnapshot>>("params", {});
  h.prefer_native_editor = r.optional<bool>("prefer_native_editor");
}

}  // namespace quorindel::model
