#pragma once
// The CLAP host: what a hosted CLAP plug-in sees of this program, and
// ClapInstance, one created plug-in with its lifecycle.
//
// Host identity (every instance): name "Quorindel", vendor "Quorindel",
// version "1.0", url kClapHostUrl. Host extensions answered by id: "clap.log",
// "clap.thread-check", "clap.params", "clap.state", "clap.latency",
// "clap.audio-ports", "clap.note-ports", "clap.gui", "clap.timer-support",
// "clap.posix-fd-support"; any other id gets none. Requests to restart, to
// process, to flush and for a main-thread callback are recorded (flags the
// owner may read) and never acted upon from the plug-in's own call.
//
// Threads: the thread that creates an instance is its main thread for its
// whole life (the plug-in rack's builder, the UI or a render job), and
// every main-thread call is made there — destroy too: an instance created
// inside a ClapInstanceHome::Scope (clap_main_thread.hpp) whose last holder
// lets go on another thread goes back to its home to be destroyed. The
// thread inside process(), start_processing() or stop_processing() is its
// audio thread for that call (CLAP's audio thread is symbolic: the host may
// mark any thread, the main thread included, as long as one at a time), and
// the device thread that processes it stays its audio thread between calls.
// The thread check answers exactly that: is_main_thread on the creating
// thread only, is_audio_thread inside an audio call or on the processing
// device thread. An instance is used by one audio thread at a time: its
// creator primes it, hands the started instance to the device thread with its
// adapter, and whoever destroys the adapter stops its processing.
//
//   auto inst = create_clap_instance(descriptor);          // clap_factory.hpp
//   (*inst)->activate(48000.0, 64, 64);
//   (*inst)->start_processing();
//   (*inst)->process(block.process_record(...));           // [audio]
//
// [SECTION] host identity and log
// [SECTION] parameter ranges
// [SECTION] instance

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "plugins/clap/extensions.hpp"
#include "plugins/clap_events.hpp"
#include "plugins/clap_library.hpp"
#include "plugins/clap_main_thread.hpp"

namespace quorindel::plugins {

// [SECTION] host identity and log ----------------------------------------------------

inline constexpr char kClapHostName[] = "Quorindel";
inline constexpr char kClapHostVendor[] = "Quorindel";
inline constexpr char kClapHostVersion[] = "1.0";
// No web address is claimed for the host (the maker's address is a build
// setting of the shell, empty by default); plug-ins get an empty text.
inline constexpr char kClapHostUrl[] = "";

// The lines the host's log callback writes for one message, each ending in a
// line break: "[CLAP plugin WARN] text\n". Severities 0..6 are named DEBUG,
// INFO, WARN, ERROR, FATAL, HOST_MISBEHAVING, PLUGIN_MISBEHAVING; any other
// value prints as WARN, then "[CLAP plugin PLUGIN_MISBEHAVING] Plugin logged
// with unknown log level: {raw}". Text that is not UTF-8 is printed with
// U+FFFD replacements, then "[CLAP plugin PLUGIN_MISBEHAVING] Plugin logged
// invalid UTF-8 data. Some characters may be invalid.". nullptr logs "".
std::string clap_log_text(std::int32_t severity, const char* message);

// [SECTION] parameter ranges ---------------------------------------------------------

// One parameter's range as its info gives it. Sliders, automation and saved
// snapshots hold 0..1; the plug-in sees values in min..max.
struct ClapParamRange {
  clap::Id id = clap::kInvalidId;
  double min_value = 0.0;
  double max_value = 1.0;
  bool stepped = false;   // integer values only
  void* cookie = nullptr;
};

// 0..1 (clamped; NaN counts as 0) to the plug-in's value: min + x (max - min),
// rounded to the nearest integer for a stepped parameter. A range that is not
// finite or is reversed gives x itself.
//   {min -24, max 24}: 0.25 -> -12;  {min 0, max 3, stepped}: 0.5 -> 2
double clap_plain_value(const ClapParamRange& range, double normalized) noexcept;

// The plug-in's value to 0..1: (v - min) / (max - min), clamped; an empty
// range gives 0; a range that is not finite or is reversed gives v clamped.
double clap_normalized_value(const ClapParamRange& range, double plain) noexcept;

// [SECTION] instance -------------------------------------------------------------------

// What the plug-in asked of the host through its callbacks. Flags are set from
// any thread; the owner reads and clears them.
struct ClapHostRequests {
  std::atomic<bool> restart{false};
  std::atomic<bool> process{false};
  std::atomic<bool> callback{false};
  std::atomic<bool> params_flush{false};
  std::atomic<bool> params_rescan{false};
  std::atomic<bool> state_dirty{false};
  std::atomic<bool> latency_changed{false};
  std::atomic<bool> gui_closed{false};
  std::atomic<std::uint64_t> gui_resize{0};   // (width << 32 | height) + 1, 0 none
};

struct ClapTimer {
  clap::Id id = clap::kInvalidId;
  std::uint32_t period_ms = 0;
  std::chrono::steady_clock::time_point next_due;
};

struct ClapFd {
  int fd = -1;
  std::uint32_t flags = 0;   // clap::kPosixFd... bits
};

class ClapInstance {
 public:
  ClapInstance(const ClapInstance&) = delete;
  ClapInstance& operator=(const ClapInstance&) = delete;
  // Stops processing and deactivates when needed, then destroys the plug-in;
  // the library is released after it.
  ~ClapInstance();

  // Creates and initialises the plug-in `plugin_id` of the factory. The
  // calling thread becomes the main thread; the calling thread's home
  // (ClapInstanceHome::current) becomes the instance's home. Failure texts:
  //   "CLAP factory could not create plugin {id}"
  //   "CLAP plugin {id} failed to initialise"
  static core::Result<std::shared_ptr<ClapInstance>> create(std::shared_ptr<ClapLibrary> library,
                                                            const clap::PluginFactory& factory,
                                                            const std::string& plugin_id);

  const clap::Plugin& plugin() const noexcept { return *plugin_; }
  const std::string& plugin_id() const noexcept { return plugin_id_; }
  const ClapLibrary& library() const noexcept { return *library_; }
  const clap::Host& host() const noexcept { return host_; }

  // The plug-in's extension of that id, or nullptr (asked from the plug-in once
  // per call; the common ones below are asked once at creation).
  const void* extension(const char* id) const;
  const clap::PluginParams* params() const noexcept { return params_; }
  const clap::PluginState* state() const noexcept { return state_; }
  const clap::PluginLatency* latency_extension() const noexcept { return latency_; }
  const clap::PluginAudioPorts* audio_ports() const noexcept { return audio_ports_; }
  const clap::PluginNotePorts* note_ports() const noexcept { return note_ports_; }
  const clap::PluginGui* gui() const noexcept { return gui_; }

  // Lifecycle. activate refreshes the parameter ranges first. Failure text:
  // "CLAP plugin {id} failed to activate at {rate} Hz ({min}..{max} frames)".
  core::Result<void> activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames);
  void deactivate();
  // True when processing has started (a plug-in without start_processing
  // starts at once); false when the plug-in refused or is not activated.
  bool start_processing();
  void stop_processing();
  bool is_active() const noexcept { return active_; }
  bool is_processing() const noexcept { return processing_; }
  double sample_rate() const noexcept { return sample_rate_; }

  // [audio] One process call; kProcessError without calling the plug-in when
  // processing has not started. Whatever the plug-in throws passes through
  // (the crash guard above the adapter catches it). Allocates nothing.
  std::int32_t process(const clap::Process& process);

  // A parameter flush outside processing (false without "clap.params" or its
  // flush, or while processing). CLAP wants it on the main thread while the
  // plug-in is inactive and on the audio thread while it is active: an
  // active instance's flush is an audio call of this thread's.
  bool flush_params(const clap::InputEvents* in, const clap::OutputEvents* out);

  // The channel count of every audio port the plug-in declares (at most
  // kClapMaxPorts ports of kClapMaxPortChannels channels; beyond that the
  // layout says it is not within limits). A plug-in without
  // "clap.audio-ports" gets one stereo port each way.
  ClapPortLayout port_layout() const;

  // The plug-in's latency in frames (0 without the extension or inactive).
  std::uint32_t latency() const;

  // Parameter ranges read from the plug-in's infos, sorted by id; refreshed at
  // creation, at activation and by refresh_param_ranges (main thread).
  void refresh_param_ranges();
  const std::vector<ClapParamRange>& param_ranges() const noexcept { return ranges_; }
  // [any thread, no allocation] The range of that id, or nullptr.
  const ClapParamRange* find_param_range(clap::Id id) const noexcept;

  // What the plug-in asked for.
  ClapHostRequests& requests() noexcept { return requests_; }
  // Timers and descriptors the plug-in registered (copies).
  std::vector<ClapTimer> timers() const;
  std::vector<ClapFd> fds() const;
  // [main] Runs what the plug-in is waiting for on its main thread: a
  // requested on_main_thread call, timers that are due, descriptors that are
  // ready (polled without waiting). The UI calls it once per frame for an
  // instance whose editor is open; an engine instance's home calls it at
  // every serve (clap_main_thread.hpp).
  void run_main_thread_work();

  // Host callbacks resolve their instance through this (nullptr for a host
  // record that is not one of ours).
  static ClapInstance* from_host(const clap::Host* host) noexcept;
  bool on_main_thread_now() const noexcept;
  bool on_audio_thread_now() const noexcept;

 private:
  ClapInstance(std::shared_ptr<ClapLibrary> library, std::string plugin_id);
  friend struct ClapHostCallbacks;
  // The deleter of every instance's shared pointer: off its main thread, an
  // instance with a home is handed to it; otherwise it is destroyed here.
  static void dispose(ClapInstance* instance) noexcept;

  std::shared_ptr<ClapLibrary> library_;
  std::string plugin_id_;
  std::shared_ptr<ClapInstanceHome> home_;
  clap::Host host_{};
  const clap::Plugin* plugin_ = nullptr;
  const clap::PluginParams* params_ = nullptr;
  const clap::PluginState* state_ = nullptr;
  const clap::PluginLatency* latency_ = nullptr;
  const clap::PluginAudioPorts* audio_ports_ = nullptr;
  const clap::PluginNotePorts* note_ports_ = nullptr;
  const clap::PluginGui* gui_ = nullptr;
  bool initialised_ = false;
  bool active_ = false;
  bool processing_ = false;
  double sample_rate_ = 0.0;
  std::vector<ClapParamRange> ranges_;
  const std::thread::id main_thread_;
  std::atomic<std::thread::id> audio_thread_{};
  ClapHostRequests requests_;
  mutable std::mutex registrations_mutex_;
  std::vector<ClapTimer> timers_;
  std::vector<ClapFd> fds_;
  clap::Id next_timer_id_ = 1;
};

}  // namespace quorindel::plugins
