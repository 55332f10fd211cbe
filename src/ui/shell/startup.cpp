#include "ui/shell/startup.hpp"

// Sections: [Command line] [Start-up] [Run and shut down]

#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "audio/midi_input.hpp"
#include "core/boundary_failure.hpp"
#include "platform/app_data.hpp"
#include "platform/assets_path.hpp"
#include "platform/environment.hpp"
#include "platform/file_dialogs.hpp"
#include "plugins/catalogue.hpp"
#include "project/audio_settings_file.hpp"
#include "project/project_paths.hpp"
#include "project/ui_settings_file.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/emergency_autosave.hpp"
#include "ui/shell/engine_startup.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/theme.hpp"
#include "platform/paths.hpp"

namespace quorindel::ui::shell {

// [Command line] ----------------------------------------------------------------

std::optional<std::filesystem::path> project_argument(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() >= 2 && arg.starts_with("--")) continue;
    const std::filesystem::path path = platform::path_from_utf8(arg);
    if (project::is_project_file(path)) return path;
    return std::nullopt;
  }
  return std::nullopt;
}

// [Start-up] --------------------------------------------------------------------

namespace {

void print_app_data_folder() {
  if (const core::Result<std::filesystem::path> folder = platform::ensure_app_data_dirs()) {
    fmt::print("App data: {}\n", folder->string());
  }
}

// A list of names in debug form: ["a", "b \"c\""].
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (const char c : names[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

void print_midi_ports() {
  const std::vector<std::string> inputs = audio::list_midi_inputs();
  const std::vector<std::string> outputs = audio::list_midi_outputs();
  if (inputs.empty() && outputs.empty()) return;
  fmt::print("MIDI inputs: {}\n", quoted_list(inputs));
  fmt::print("MIDI outputs: {}\n", quoted_list(outputs));
}

// Everything created before the window, in start-up order.
SharedEngine start_engine() {
  print_app_data_folder();
  print_midi_ports();
  audio::SampleLibrary samples =
      audio::SampleLibrary::load_samples_from_dir(platform::resolve_named_dir("assets"));
  SharedEngine engine = create_shared_engine(project::load_global_audio_settings(), std::move(samples));
  plugins::load_catalogue_from_cache(engine.document->lock()->plugin_manager);
  std::fflush(stdout);
  return engine;
}

void attach(ZozedeRoredo& app, SharedEngine& engine, std::optional<std::filesystem::path> project) {
  app.set_pending_project_open(std::move(project));
  app.set_producer(engine.audio_producer);
  app.set_sequencer_state(engine.document);
  app.set_transport_producer(engine.transport_producer);
  app.set_playhead(engine.playhead);
  app.set_bpm_atomic(engine.tempo);
  app.set_plugin_controls(engine.plugin_controls);
  app.set_plugin_load_errors(engine.plugin_load_errors);
  // The engine's side of the instrument editors' hand-over: CLAP instruments
  // are suspended while their editor opens and not rebuilt while it is open.
  app.set_clap_editor_gate(engine.clap_editor_gate);
  app.set_clap_editor_open(engine.clap_editor_open);
  app.set_plugin_rack(engine.plugin_rack);
  app.set_shared_meters(engine.meters);
  app.set_retire_ring(engine.retire_ring);
  app.file_dialogs = platform::make_native_file_dialogs();
  app.audio_input_device = platform::make_rtaudio_device();
}

}  // namespace

// [Run and shut down] -----------------------------------------------------------

int run_application(int argc, char** argv) {
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  SharedEngine engine = start_engine();
  // The hooks hold their own reference to the document and are armed before
  // any thread can fail.
  EmergencyAutosave::instance().attach(engine.document);
  install_emergency_autosave_hook();
  core::set_boundary_failure_handler(emergency_boundary_failure);

  EngineThreads threads = start_engine_threads(engine, platform::make_rtaudio_device());
  int exit_code = 0;
  {
    ZozedeRoredo app(engine.samples);
    attach(app, engine, project_argument(args));
    // The rate the stream got (recordings are loaded at it), once it is known;
    // a stream that starts later is followed by the frame.
    for (int i = 0; i < 300 && threads.audio_status().state == audio::AudioOutputState::Starting; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    app.set_stream_sample_rate(threads.audio_status().sample_rate);
    app.audio_status_source = [&threads] { return threads.audio_status(); };

    MainWindowCallbacks callbacks;
    callbacks.on_start = [] { apply_theme(project::load_global_ui_settings().theme); };
    callbacks.draw_frame = [&app](WindowFrame& frame) {
      FrameInput input;
      input.dropped_paths = std::move(frame.dropped_paths);
      input.previous_frame_busy_seconds = frame.previous_frame_busy_seconds;
      input.native_handles = std::move(frame.native_handles);
      return app.update(input).max_wait;
    };
    callbacks.on_close = [&app] { app.on_exit(); };
    exit_code = run_main_window(MainWindowOptions{}, callbacks);
    if (exit_code != 0) EmergencyAutosave::instance().write_now();
  }
  // Stop the stream and end the threads before anything they use goes away.
  threads.stop(engine.audio_consumer ? &*engine.audio_consumer : nullptr);
  core::set_boundary_failure_handler(nullptr);
  EmergencyAutosave::instance().detach();
  return exit_code;
}

}  // namespace quorindel::ui::shell
