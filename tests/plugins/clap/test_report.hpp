#pragma once
// What the test plug-ins tell the tests about their host: a report extension
// ("org.quorindel.test.report") that every well-behaved test plug-in offers.
// Shared by the plug-ins (tests/plugins/clap/*.cpp) and the tests that load
// them; plain data, read through a pointer into the plug-in.

#include <cstdint>

#include "plugins/clap/extensions.hpp"

namespace quorindel::testing::clap_plugins {

inline constexpr char kReportExtension[] = "org.quorindel.test.report";

// Plug-in ids inside quorindel_test_plugins.clap, in factory order.
inline constexpr char kGainId[] = "org.quorindel.test.gain";
inline constexpr char kNotesId[] = "org.quorindel.test.notes";
inline constexpr char kManyParamsId[] = "org.quorindel.test.many-params";
inline constexpr char kBareId[] = "org.quorindel.test.bare";
inline constexpr char kToneId[] = "org.quorindel.test.tone";

// Exported by quorindel_test_plugins beside clap_entry: the tone instances
// alive now, and the most alive at once since the last reset.
inline constexpr char kToneInstancesSymbol[] = "quorindel_test_tone_instances";
using ToneInstancesFunction = std::int32_t (*)(std::int32_t* peak, int reset_peak);

// Parameters of the gain plug-in.
inline constexpr plugins::clap::Id kGainParam = 1;     // linear gain 0..2, default 1
inline constexpr plugins::clap::Id kTrimParam = 2;     // trim -24..24 dB, default 0
inline constexpr plugins::clap::Id kModeParam = 3;     // stepped 0..3, default 0

// The host extensions a plug-in asks for, one bit each, in this order.
inline constexpr const char* kHostExtensionIds[] = {
    plugins::clap::kExtLog,         plugins::clap::kExtThreadCheck,  plugins::clap::kExtParams,
    plugins::clap::kExtState,       plugins::clap::kExtLatency,      plugins::clap::kExtAudioPorts,
    plugins::clap::kExtNotePorts,   plugins::clap::kExtGui,          plugins::clap::kExtTimerSupport,
    plugins::clap::kExtPosixFdSupport};
inline constexpr int kHostExtensionCount = 10;

// One input event the plug-in received, as it saw it.
struct SeenEvent {
  std::uint32_t block = 0;       // index of the process call (0 = first)
  std::uint32_t time = 0;
  std::uint16_t type = 0;
  std::int32_t note_id = 0;
  std::int16_t port = 0;
  std::int16_t channel = 0;
  std::int16_t key = 0;
  double value = 0.0;            // velocity or parameter value
  std::uint32_t param_id = 0;
  std::uint8_t midi[3] = {0, 0, 0};
  std::uint32_t sysex_size = 0;
  std::uint8_t sysex[16] = {};   // first bytes of a SysEx
};

inline constexpr int kMaxSeenEvents = 256;

struct Report {
  // Host identity as the plug-in read it at creation.
  char host_name[32] = {};
  char host_vendor[32] = {};
  char host_version[16] = {};
  plugins::clap::Version host_clap_version;

  std::uint32_t host_extensions_found = 0;   // bit i: kHostExtensionIds[i] answered
  bool unknown_extension_answered = false;   // "org.quorindel.no-such-extension"

  // Thread checks: in init, in activate, and in process / start_processing.
  bool main_in_init = false;
  bool audio_in_init = true;
  bool main_in_process = true;
  bool audio_in_process = false;
  bool audio_in_start_processing = false;

  // Results of exercise_host (called by a test on the main thread).
  bool exercised = false;
  std::uint32_t note_dialects = 0;
  bool audio_ports_flag_supported = true;
  bool timer_registered = false;
  bool timer_unregistered = false;
  bool fd_registered = false;
  bool fd_modified = false;
  bool fd_unregistered = false;
  bool gui_resize_accepted = false;
  std::uint32_t timer_fired = 0;             // on_timer calls
  std::uint32_t fd_fired = 0;                // on_fd calls
  std::uint32_t main_thread_callbacks = 0;   // on_main_thread calls

  // Lifecycle.
  double sample_rate = 0.0;
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
  std::uint32_t activations = 0;
  std::uint32_t blocks = 0;
  std::int64_t last_steady_time = -2;
  std::uint32_t last_frames = 0;
  std::uint32_t last_inputs = 0;
  std::uint32_t last_outputs = 0;
  bool last_had_transport = false;
  double last_tempo = 0.0;
  std::uint32_t flushes = 0;

  // The editor ("clap.gui", x11, embedded only).
  std::uint32_t gui_creates = 0;
  std::uint32_t gui_destroys = 0;
  std::uint64_t gui_parent = 0;              // the window set_parent gave
  std::uint64_t gui_window = 0;              // the editor's own X11 window (or HWND)
  bool gui_visible = false;
  std::uint32_t gui_width = 0;
  std::uint32_t gui_height = 0;
  std::uint32_t gui_clicks = 0;              // a click sets Gain to 0.5 and asks for a flush
  bool gui_fd_registered = false;

  std::uint32_t seen_count = 0;              // may exceed kMaxSeenEvents; the rest are lost
  SeenEvent seen[kMaxSeenEvents];
};

struct ReportExtension {
  const Report* (*report)(const plugins::clap::Plugin* plugin) = nullptr;
  // Calls every host extension once from the calling (main) thread.
  void (*exercise_host)(const plugins::clap::Plugin* plugin) = nullptr;
  // Logs through the host's "clap.log".
  void (*log)(const plugins::clap::Plugin* plugin, std::int32_t severity, const char* message) = nullptr;
  // Returns a parameter's current plain value (NaN when unknown).
  double (*value)(const plugins::clap::Plugin* plugin, plugins::clap::Id id) = nullptr;
};

}  // namespace quorindel::testing::clap_plugins
