#include "plugins/probe.hpp"

#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8_lossy.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/shared_library.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/diagnostics.hpp"
#include "plugins/plugin_scan.hpp"
#include "plugins/vst3_effect.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quorindel::plugins {

namespace {

std::string seconds_text(std::chrono::milliseconds timeout) {
  if (timeout.count() % 1000 == 0) return fmt::format("{}", timeout.count() / 1000);
  return fmt::format("{}", static_cast<double>(timeout.count()) / 1000.0);
}

// [SECTION] child: CLAP ------------------------------------------------------------------

// Creates the file's first plug-in, activates it, runs one block and destroys
// it. Failures are reported and still pass: only a crash fails a CLAP probe.
int probe_clap(std::string_view path, std::string_view plugin_id) {
  try {
    model::PluginDescriptor d;
    d.id = d.path = std::string(path);
    if (!plugin_id.empty()) d.clap_plugin_id = std::string(plugin_id);
    auto created = create_clap_instance(d);
    if (!created.ok()) {
      write_stderr_line(fmt::format("CLAP probe: {}", created.error()));
      return 0;
    }
    std::shared_ptr<ClapInstance> instance = std::move(*created);
    if (auto active = instance->activate(48000.0, 64, 64); !active.ok()) {
      write_stderr_line(fmt::format("CLAP probe: {}", active.error()));
      return 0;
    }
    if (!instance->start_processing()) {
      write_stderr_line("CLAP probe: plugin refused to start processing");
      return 0;
    }
    ClapAudioBlock block(instance->port_layout(), 64);
    ClapInputEventList in(16, 4096);
    ClapOutputEventList out(1024, 256 * 1024);
    instance->process(block.process_record(0, 64, nullptr, in.events(), out.events()));
  } catch (const std::exception& e) {
    write_stderr_line(fmt::format("CLAP probe: plugin threw: {}", e.what()));
  } catch (...) {
    write_stderr_line("CLAP probe: plugin threw");
  }
  return 0;
}

// [SECTION] child: VST3 ------------------------------------------------------------------

// The VST3 load of the probe: 0 loaded, 3 with "VST3 probe load failed: {}"
// when the load returned an error, 2 with "VST3 probe panicked while loading
// {}" when an exception escaped it.
int probe_vst3(std::string_view path, std::string_view class_id) {
  return run_vst3_probe_child(path, parse_vst3_class_id(class_id));
}

}  // namespace

PluginFileKind plugin_file_kind(std::string_view path) {
  const bool ends_clap = path.ends_with(".clap");
  // The extension of the last component; trailing separators name no component.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const bool extension_clap = platform::path_from_utf8(trimmed).extension() == ".clap";
  return ends_clap || extension_clap ? PluginFileKind::Clap : PluginFileKind::Vst3;
}

int run_plugin_probe_main(std::string_view plugin_path, std::string_view entry_class) {
#ifdef _WIN32
  // The parent reads the lines byte for byte, as on Linux: no "\r" before
  // each line break.
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // The plug-in's module stays loaded until the child ends, so an exception
  // thrown inside it can still be read and freed where it is caught.
  const platform::KeepSharedLibrariesLoaded keep_loaded;
  std::error_code ec;
  const auto status = std::filesystem::status(platform::path_from_utf8(plugin_path), ec);
  if (ec || !std::filesystem::exists(status)) {
    write_stderr_line("Plugin path does not exist");
    return 1;
  }
  // The one place a probe chooses its loader by file kind.
  switch (plugin_file_kind(plugin_path)) {
    case PluginFileKind::Clap:
      return probe_clap(plugin_path, entry_class);
    case PluginFileKind::Vst3:
      return probe_vst3(plugin_path, entry_class);
  }
  return 0;
}

std::optional<int> run_plugin_probe_main(int argc, const char* const* argv) {
  if (argc < 3 || argv == nullptr || argv[1] == nullptr || argv[2] == nullptr) return std::nullopt;
  if (std::string_view(argv[1]) != kPluginProbeFlag) return std::nullopt;
  platform::end_quietly_on_faults();  // a crashing plug-in ends the child at once
  const std::string_view entry_class = argc >= 4 && argv[3] != nullptr ? std::string_view(argv[3]) : std::string_view();
  return run_plugin_probe_main(std::string_view(argv[2]), entry_class);
}

namespace {

core::Result<void> run_probe_child(std::string_view plugin_path, std::string_view entry_class,
                                   const ProbeOptions& options);

}  // namespace

core::Result<void> probe_plugin_in_subprocess(std::string_view plugin_path, const ProbeOptions& options) {
  return run_probe_child(plugin_path, {}, options);
}

core::Result<void> probe_plugin_in_subprocess(const model::PluginDescriptor& entry, const ProbeOptions& options) {
  const std::optional<std::string> entry_class = plugin_entry_class(entry);
  return run_probe_child(entry.path, entry_class ? std::string_view(*entry_class) : std::string_view(), options);
}

namespace {

core::Result<void> run_probe_child(std::string_view plugin_path, std::string_view entry_class,
                                   const ProbeOptions& options) {
  std::filesystem::path program = options.executable;
  if (program.empty()) {
    auto self = platform::executable_path();
    if (!self) return core::Failure{"Could not determine the path of the running executable"};
    program = *self;
  }
  platform::ChildProcessOptions child;
  child.program = program;
  child.args = {std::string(kPluginProbeFlag), std::string(plugin_path)};
  if (!entry_class.empty()) child.args.emplace_back(entry_class);
  child.timeout = options.timeout;
  child.cancel = options.cancel;
  auto ran = platform::run_child_process(child);
  if (!ran.ok()) return core::Failure{fmt::format("Subprocess probe spawn failed: {}", ran.error())};
  const platform::ChildProcessOutcome& outcome = *ran;
  switch (outcome.end) {
    case platform::ChildEnd::Exited:
      if (outcome.exit_code == 0) return {};
      return core::Failure{fmt::format("Plugin probe failed: {}", core::utf8_lossy(outcome.stderr_text))};
    case platform::ChildEnd::Signalled: {
      return core::Failure{fmt::format("Plugin probe failed: {}probe child ended by signal {} ({})",
                                       core::utf8_lossy(outcome.stderr_text), outcome.signal_number,
                                       platform::child_signal_text(outcome.signal_number))};
    }
    case platform::ChildEnd::TimedOut:
      return core::Failure{fmt::format("Plugin probe failed: probe timed out after {} s", seconds_text(options.timeout))};
    case platform::ChildEnd::Cancelled:
      return core::Failure{"Plugin probe cancelled"};
  }
  return {};
}

}  // namespace

}  // namespace quorindel::plugins
