/*
 * Loads plug-ins, puts saved state and parameters into them, and reads both back. Loading goes
 * through load_once, either directly for an insert effect or through the layout retry for probes
 * and snapshots. A load failure ends the operation and travels up as text, while a failed state or
 * parameter is only written to standard error. Saved state goes in before single parameters, since
 * restoring it afterwards could overwrite them. For an effect, the plug-in then moves into a
 * runner, which is started before its control is registered.
 */
#include "plugins/vst3_effect.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/utf8.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/plugin_scan.hpp"
#include "platform/paths.hpp"

namespace quorindel::plugins {

using vst3::Tuid;

namespace {

constexpr std::string_view kStageLoad = "load_plugin";
constexpr std::string_view kStageRunnerStart = "RT runner start";

core::Result<std::unique_ptr<Vst3Plugin>> load_once(std::string_view path, double sample_rate, int inputs,
                                                    const std::optional<Tuid>& class_id) {
  Vst3LoadSettings settings;
  settings.sample_rate = sample_rate;
  settings.input_channels = inputs;
  settings.class_id = class_id;
  auto plugin = load_vst3_plugin(platform::path_from_utf8(path), settings);
  // The text already carries the file label and the stage, so callers pass it on unchanged.
  if (!plugin) return core::Failure{format_vst3_load_error(path, kStageLoad, plugin.error())};
  return plugin;
}

}  // namespace

std::string vst3_file_label(std::string_view path) {
  const std::string name = platform::path_text(platform::path_from_utf8(path).filename());
  // A path that ends in a separator has an empty last component, so the whole path is used then
  // too.
  if (!name.empty() && core::is_valid_utf8(name)) return name;
  return std::string(path);
}

std::optional<Tuid> vst3_class_of(const model::PluginDescriptor& entry) {
  const auto part = plugin_entry_class(entry);
  // Without a class part the loader gets nullopt and takes the file's first class.
  if (!part) return std::nullopt;
  return parse_vst3_class_id(*part);
}

core::Result<std::unique_ptr<Vst3Plugin>> load_vst3_plugin_with_layout(std::string_view path, double sample_rate,
                                                                       int input_channels,
                                                                       const std::optional<Tuid>& class_id) {
  auto first = load_once(path, sample_rate, input_channels, class_id);
  // Only a request for 0 inputs gets a second attempt: a failure with 1 input is returned as it
  // is, a failure with 0 is tried again with 2.
  if (first || input_channels != 0) return first;
  auto second = load_once(path, sample_rate, 2, class_id);
  if (second) return second;
  return core::Failure{fmt::format("{}; effect layout retry: {}", first.error(), second.error())};
}

core::Result<void> probe_vst3_plugin(std::string_view path, const std::optional<Tuid>& class_id) {
  auto plugin = load_vst3_plugin_with_layout(path, 48000.0, 0, class_id);
  if (!plugin) return core::Failure{plugin.error()};
  // The plug-in is owned by the local result, so it is released on return and only the outcome is
  // left.
  return {};
}

int run_vst3_probe_child(std::string_view path, const std::optional<Tuid>& class_id) {
  try {
    // A returned error gives 3, while an exception leaves the try block and gives 2, so the exit
    // code tells the two apart.
    if (auto r = probe_vst3_plugin(path, class_id); !r) {
      write_stderr_line(fmt::format("VST3 probe load failed: {}", r.error()));
      return 3;
    }
    return 0;
  } catch (...) {
    write_stderr_line(fmt::format("VST3 probe panicked while loading {}", path));
    return 2;
  }
}

void apply_hosted_vst3_state(std::string_view path, Vst3Plugin& plugin, const model::HostedPlugin& record) {
  if (!record.state.empty()) {
    if (auto r = plugin.restore_state(record.state); !r) {
      write_stderr_line(fmt::format("[plugin] {} — state restore failed: {}", vst3_file_label(path), r.error()));
    }
  }
  // Runs even when the state was refused, so the saved values still arrive. If an id is listed
  // twice, the later value is the one set last.
  for (const model::PluginParamSnapshot& p : record.params) {
    if (auto r = plugin.set_parameter(p.id, p.normalized); !r) {
      write_stderr_line(
          fmt::format("[plugin] {} — set_parameter {} failed: {}", vst3_file_label(path), p.id, r.error()));
    }
  }
}

std::vector<model::PluginParamSnapshot> collect_vst3_param_snapshots(Vst3Plugin& plugin) {
  std::vector<model::PluginParamSnapshot> out;
  auto params = plugin.parameters();
  if (!params) return out;
  // With 300 parameters the first 256 are kept and the last 44 left out.
  const std::size_t n = std::min(params->size(), kMaxVst3ParamSnapshots);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vst3ParameterInfo& info = (*params)[i];
    model::PluginParamSnapshot s;
    s.id = info.id;
    s.name = info.name;
    s.normalized = info.normalized;
    if (auto text = plugin.parameter_text(info.id, info.normalized)) s.display = std::move(*text);
    out.push_back(std::move(s));
  }
  return out;
}

core::Result<Vst3Snapshot> snapshot_vst3_plugin(std::string_view path, const std::vector<std::uint8_t>& state,
                                                double sample_rate, int input_channels,
                                                const std::optional<Tuid>& class_id,
                                                std::span<const model::PluginParamSnapshot> values) {
  auto plugin = load_vst3_plugin_with_layout(path, sample_rate, input_channels, class_id);
  if (!plugin) return core::Failure{plugin.error()};
  // Refers to the plug-in owned by the local result. This is a separate instance that lives only
  // for this call, so a running one is not touched.
  Vst3Plugin& p = **plugin;
  if (!state.empty()) {
    if (auto r = p.restore_state(state); !r) {
      write_stderr_line(fmt::format("[plugin] {} — snapshot state restore: {}", vst3_file_label(path), r.error()));
    }
  }
  for (const model::PluginParamSnapshot& v : values) {
    if (auto r = p.set_parameter(v.id, v.normalized); !r) {
      write_stderr_line(fmt::format("[plugin] {} — snapshot set_parameter {}: {}", vst3_file_label(path), v.id, r.error()));
    }
  }
  // The state is read once the plug-in has processed what was set.
  if (auto processed = process_silent_block(p); !processed) {
    write_stderr_line(fmt::format("[plugin] {} — snapshot block: {}", vst3_file_label(path), processed.error()));
  }
  Vst3Snapshot snapshot;
  // On an error the state stays empty and no message is written; the parameters are still
  // collected.
  if (auto saved = p.save_state()) snapshot.state = std::move(*saved);
  snapshot.params = collect_vst3_param_snapshots(p);
  return snapshot;
}

core::Result<Vst3LoadedEffect> load_vst3_effect(std::string_view path, const model::HostedPlugin& record,
                                                const PluginSlotKey& key, PluginControlRegistry& registry,
                                                double sample_rate, SharedPluginTransportState transport,
                                                const std::optional<Tuid>& class_id) {
  // Calls load_once directly: the layout retry acts only on 0 inputs, and this already asks for 2.
  auto plugin = load_once(path, sample_rate, 2, class_id);
  if (!plugin) return core::Failure{plugin.error()};
  // Done while the plug-in is still owned here, before the runner takes it over and starts.
  apply_hosted_vst3_state(path, **plugin, record);
  // The channel counts must be read now, because the plug-in pointer is moved away in the next
  // statement.
  const int inputs = (*plugin)->input_channels();
  const int outputs = (*plugin)->output_channels();
  auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), Vst3RealtimeRunner::kEffectQueueCapacity,
                                           std::move(transport));
  if (auto started = runner->start(); !started) {
    return core::Failure{format_vst3_load_error(path, kStageRunnerStart, started.error())};
  }
  // Registered only after a successful start, so a failed one leaves no entry under the key.
  registry.register_vst3(key, runner->control(), runner->controller_link());
  // Needs its own statement: the braces below are evaluated left to right, so the runner would
  // already be moved from when the buffers are built.
  const int frames = runner->plugin().max_block_frames();
  // A plug-in with 1 input and 6 outputs gets buffers of 2 and 6 channels. A saved mix of 1.4
  // becomes 1.0.
  Vst3LoadedEffect effect{std::move(runner), Vst3AudioBuffers(std::max(2, inputs), std::max(2, outputs), frames,
                                                               sample_rate),
                          core::clamp_finite(record.mix, 0.0f, 1.0f), record.bypass};
  return effect;
}

}  // namespace quorindel::plugins
