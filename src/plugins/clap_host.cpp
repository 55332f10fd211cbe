/*
 * Hosts one CLAP plug-in per instance and answers the calls it makes back into the host. Callbacks
 * find their instance through host_data; most just set a request flag or edit the timer and
 * descriptor lists, and run_main_thread_work later acts on the callback flag and those lists. The
 * life cycle runs create, activate, start_processing, process, stop_processing, deactivate,
 * destroy, with active_ and processing_ guarding the order. A thread-local marker and two
 * remembered thread ids let the host tell a plug-in which thread it is on.
 */
#include "plugins/clap_host.hpp"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "core/utf8_lossy.hpp"
#include "platform/fd_poll.hpp"

namespace quorindel::plugins {

namespace {

// The instance whose audio-thread call (process, start or stop processing)
// runs on this thread right now.
thread_local const ClapInstance* tl_audio_call = nullptr;

// Marks the current thread as inside an audio call for one instance until the scope ends. The
// former value is put back instead of null, so a nested call for another instance leaves the outer
// one still marked, also when the plug-in throws.
class AudioCallScope {
 public:
  explicit AudioCallScope(const ClapInstance* instance) noexcept : previous_(tl_audio_call) {
    tl_audio_call = instance;
  }
  ~AudioCallScope() { tl_audio_call = previous_; }
  AudioCallScope(const AudioCallScope&) = delete;
  AudioCallScope& operator=(const AudioCallScope&) = delete;

 private:
  const ClapInstance* previous_;
};

// Indexed directly by the severity number, so the order matters and the range check in
// clap_log_text must match the length.
constexpr std::string_view kSeverityNames[] = {"DEBUG", "INFO",  "WARN",           "ERROR",
                                               "FATAL", "HOST_MISBEHAVING", "PLUGIN_MISBEHAVING"};

void append_log_line(std::string& out, std::string_view severity, std::string_view text) {
  out += "[CLAP plugin ";
  out += severity;
  out += "] ";
  out += text;
  out += '\n';
}

}  // namespace

// Builds one to three lines: the message, then a complaint for invalid UTF-8 and another for an
// unknown severity. Severity 9 with the text "x" gives a WARN line holding "x" and a
// PLUGIN_MISBEHAVING line that names level 9.
std::string clap_log_text(std::int32_t severity, const char* message) {
  const std::string_view raw = message != nullptr ? std::string_view(message) : std::string_view();
  const bool known = severity >= 0 && severity <= 6;
  const std::string_view name = known ? kSeverityNames[severity] : kSeverityNames[clap::kLogWarning];
  const bool valid = core::is_valid_utf8(raw);
  std::string out;
  append_log_line(out, name, valid ? std::string(raw) : core::utf8_lossy(raw));
  if (!valid) {
    append_log_line(out, kSeverityNames[clap::kLogPluginMisbehaving],
                    "Plugin logged invalid UTF-8 data. Some characters may be invalid.");
  }
  if (!known) {
    append_log_line(out, kSeverityNames[clap::kLogPluginMisbehaving],
                    fmt::format("Plugin logged with unknown log level: {}", severity));
  }
  return out;
}

// Maps 0..1 onto the parameter's range. In a stepped range of 0 to 3, 0.5 becomes 1.5 and rounds
// to 2. When the range has an infinite, NaN or reversed bound, the clamped input comes back
// unchanged.
double clap_plain_value(const ClapParamRange& range, double normalized) noexcept {
  double x = normalized >= 0.0 ? normalized : 0.0;  // NaN counts as 0
  if (x > 1.0) x = 1.0;
  const double lo = range.min_value;
  const double hi = range.max_value;
  if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return x;
  double v = lo + x * (hi - lo);
  if (range.stepped) v = std::round(v);
  // Rounding can leave a range with fractional ends: with a minimum of 0.2, the value 0.2 rounds
  // to 0 and is pulled back to 0.2.
  return std::fmin(std::fmax(v, lo), hi);
}

// The inverse mapping: -15 in a range of -60 to 0 gives 45 / 60 = 0.75. An unusable range skips
// the scaling, so the plain value is just clamped to 0..1.
double clap_normalized_value(const ClapParamRange& range, double plain) noexcept {
  const double lo = range.min_value;
  const double hi = range.max_value;
  double x = plain;
  if (std::isfinite(lo) && std::isfinite(hi) && hi >= lo) {
    // A range of a single value would divide by zero below.
    if (hi == lo) return 0.0;
    x = (plain - lo) / (hi - lo);
  }
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(x >= 0.0)) return 0.0;
  return x > 1.0 ? 1.0 : x;
}

// [SECTION] host callbacks ------------------------------------------------------------

struct ClapHostCallbacks {
  static const void* get_extension(const clap::Host* host, const char* id);
  static void request_restart(const clap::Host* host) { flag(host, &ClapHostRequests::restart); }
  static void request_process(const clap::Host* host) { flag(host, &ClapHostRequests::process); }
  static void request_callback(const clap::Host* host) {
    // The flag is set before the home is asked, so the thread that serves the request finds it
    // already there.
    flag(host, &ClapHostRequests::callback);
    // An engine instance's request is served by its home's thread.
    if (auto* self = ClapInstance::from_host(host); self != nullptr && self->home_) {
      self->home_->ask(self->on_audio_thread_now());
    }
  }

  // Only stores an atomic flag, so a plug-in may call it from any thread, and no plug-in code is
  // re-entered from here. A host pointer that from_host does not recognise is ignored.
  static void flag(const clap::Host* host, std::atomic<bool> ClapHostRequests::*member) {
    if (auto* self = ClapInstance::from_host(host)) (self->requests_.*member).store(true);
  }

  // Callbacks return into plug-in code: nothing may escape them.
  static void log(const clap::Host*, std::int32_t severity, const char* msg) noexcept {
    try {
      // The lines are joined first and written in one call, which keeps a message and its
      // complaints together.
      const std::string text = clap_log_text(severity, msg);
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    } catch (...) {
    }
  }

  static bool is_main_thread(const clap::Host* host) {
    const auto* self = ClapInstance::from_host(host);
    return self != nullptr && self->on_main_thread_now();
  }
  static bool is_audio_thread(const clap::Host* host) {
    const auto* self = ClapInstance::from_host(host);
    return self != nullptr && self->on_audio_thread_now();
  }

  static void params_rescan(const clap::Host* host, std::uint32_t) { flag(host, &ClapHostRequests::params_rescan); }
  static void params_clear(const clap::Host*, clap::Id, std::uint32_t) {}
  static void params_request_flush(const clap::Host* host) { flag(host, &ClapHostRequests::params_flush); }

  static void state_mark_dirty(const clap::Host* host) { flag(host, &ClapHostRequests::state_dirty); }
  static void latency_changed(const clap::Host* host) { flag(host, &ClapHostRequests::latency_changed); }

  static bool audio_ports_flag_supported(const clap::Host*, std::uint32_t) { return false; }
  static void ports_rescan(const clap::Host*, std::uint32_t) {}
  static std::uint32_t note_dialects(const clap::Host*) {
    return clap::kNoteDialectClap | clap::kNoteDialectMidi | clap::kNoteDialectMidiMpe;
  }

  static void gui_resize_hints_changed(const clap::Host*) {}
  static bool gui_request_resize(const clap::Host* host, std::uint32_t width, std::uint32_t height) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr) return false;
    // Packs both sizes into one atomic so that a reader cannot see the width of one request with
    // the height of another. The added 1 makes a 0 by 0 request differ from an empty slot; a
    // reader subtracts it before splitting the word.
    self->requests_.gui_resize.store(((std::uint64_t{width} << 32) | height) + 1);
    return true;
  }
  // Accepts the request for a known host, but records nothing.
  static bool gui_request_show(const clap::Host* host) { return ClapInstance::from_host(host) != nullptr; }
  static bool gui_request_hide(const clap::Host* host) { return ClapInstance::from_host(host) != nullptr; }
  static void gui_closed(const clap::Host* host, bool) { flag(host, &ClapHostRequests::gui_closed); }

  static bool register_timer(const clap::Host* host, std::uint32_t period_ms, clap::Id* timer_id) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr || timer_id == nullptr) return false;
    // Growing the list can throw, and the exception must not travel into the plug-in's code; it
    // becomes a plain refusal.
    try {
      std::lock_guard lock(self->registrations_mutex_);
      const clap::Id id = self->next_timer_id_++;
      // A period of 0 is raised to 1 ms, and the first call falls due one full period from now.
      const auto period = std::max<std::uint32_t>(period_ms, 1);
      self->timers_.push_back({id, period, std::chrono::steady_clock::now() + std::chrono::milliseconds(period)});
      *timer_id = id;
      return true;
    } catch (...) {
      return false;
    }
  }
  static bool unregister_timer(const clap::Host* host, clap::Id timer_id) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr) return false;
    std::lock_guard lock(self->registrations_mutex_);
    auto& t = self->timers_;
    const auto it = std::find_if(t.begin(), t.end(), [&](const ClapTimer& x) { return x.id == timer_id; });
    if (it == t.end()) return false;
    t.erase(it);
    return true;
  }

  static bool register_fd(const clap::Host* host, int fd, std::uint32_t flags) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr || fd < 0) return false;
    try {
      std::lock_guard lock(self->registrations_mutex_);
      auto& f = self->fds_;
      // One entry per descriptor: modify_fd and unregister_fd stop at the first match, so a
      // duplicate would be left behind.
      if (std::any_of(f.begin(), f.end(), [&](const ClapFd& x) { return x.fd == fd; })) return false;
      f.push_back({fd, flags});
      return true;
    } catch (...) {
      return false;
    }
  }
  static bool modify_fd(const clap::Host* host, int fd, std::uint32_t flags) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr) return false;
    std::lock_guard lock(self->registrations_mutex_);
    for (auto& x : self->fds_) {
      if (x.fd == fd) {
        x.flags = flags;
        return true;
      }
    }
    return false;
  }
  static bool unregister_fd(const clap::Host* host, int fd) {
    auto* self = ClapInstance::from_host(host);
    if (self == nullptr) return false;
    std::lock_guard lock(self->registrations_mutex_);
    auto& f = self->fds_;
    const auto it = std::find_if(f.begin(), f.end(), [&](const ClapFd& x) { return x.fd == fd; });
    if (it == f.end()) return false;
    f.erase(it);
    return true;
  }

  // These tables are shared by all instances and last as long as the program's static data, so a
  // plug-in may keep the pointers. The host argument of each call tells the instances apart.
  static constexpr clap::HostLog kLog{&log};
  static constexpr clap::HostThreadCheck kThreadCheck{&is_main_thread, &is_audio_thread};
  static constexpr clap::HostParams kParams{&params_rescan, &params_clear, &params_request_flush};
  static constexpr clap::HostState kState{&state_mark_dirty};
  static constexpr clap::HostLatency kLatency{&latency_changed};
  static constexpr clap::HostAudioPorts kAudioPorts{&audio_ports_flag_supported, &ports_rescan};
  static constexpr clap::HostNotePorts kNotePorts{&note_dialects, &ports_rescan};
  static constexpr clap::HostGui kGui{&gui_resize_hints_changed, &gui_request_resize, &gui_request_show,
                                      &gui_request_hide, &gui_closed};
  static constexpr clap::HostTimerSupport kTimers{&register_timer, &unregister_timer};
  static constexpr clap::HostPosixFdSupport kFds{&register_fd, &modify_fd, &unregister_fd};
};

// Compares the text of the id, not its address. Null is the CLAP way of saying that the host does
// not offer an extension.
const void* ClapHostCallbacks::get_extension(const clap::Host*, const char* id) {
  if (id == nullptr) return nullptr;
  const std::string_view want(id);
  if (want == clap::kExtLog) return &kLog;
  if (want == clap::kExtThreadCheck) return &kThreadCheck;
  if (want == clap::kExtParams) return &kParams;
  if (want == clap::kExtState) return &kState;
  if (want == clap::kExtLatency) return &kLatency;
  if (want == clap::kExtAudioPorts) return &kAudioPorts;
  if (want == clap::kExtNotePorts) return &kNotePorts;
  if (want == clap::kExtGui) return &kGui;
  if (want == clap::kExtTimerSupport) return &kTimers;
  if (want == clap::kExtPosixFdSupport) return &kFds;
  return nullptr;
}

// [SECTION] instance --------------------------------------------------------------------

ClapInstance::ClapInstance(std::shared_ptr<ClapLibrary> library, std::string plugin_id)
    : library_(std::move(library)), plugin_id_(std::move(plugin_id)), main_thread_(std::this_thread::get_id()) {
  host_.clap_version = clap::kVersion;
  // Lets callbacks find their way back from the C struct. The plug-in keeps the address of host_,
  // so the instance must not move.
  host_.host_data = this;
  host_.name = kClapHostName;
  host_.vendor = kClapHostVendor;
  host_.url = kClapHostUrl;
  host_.version = kClapHostVersion;
  host_.get_extension = &ClapHostCallbacks::get_extension;
  host_.request_restart = &ClapHostCallbacks::request_restart;
  host_.request_process = &ClapHostCallbacks::request_process;
  host_.request_callback = &ClapHostCallbacks::request_callback;
}

// Stops, deactivates and destroys in that order. An instance whose init failed is destroyed here
// too. The library handle is a member and is released after this body, so the plug-in's code is
// still loaded while destroy runs.
ClapInstance::~ClapInstance() {
  if (home_) home_->leave(this);
  if (plugin_ == nullptr) return;
  // A plug-in that throws while being shut down must not end the program.
  try {
    if (processing_) stop_processing();
    if (active_) deactivate();
  } catch (...) {
  }
  // A separate block, so that a throw while stopping does not skip the destroy call.
  try {
    if (plugin_->destroy != nullptr) plugin_->destroy(plugin_);
  } catch (...) {
  }
}

// The deleter of the shared pointer. When the last holder lets go on a thread other than the
// creating one, the home is offered the instance first; if it takes it, deletion is no longer done
// here. Without a home, or when it declines, the instance is deleted on the current thread.
void ClapInstance::dispose(ClapInstance* instance) noexcept {
  if (instance == nullptr) return;
  if (instance->home_ && instance->main_thread_ != std::this_thread::get_id() && instance->home_->take(instance)) {
    return;
  }
  delete instance;
}

core::Result<std::shared_ptr<ClapInstance>> ClapInstance::create(std::shared_ptr<ClapLibrary> library,
                                                                 const clap::PluginFactory& factory,
                                                                 const std::string& plugin_id) {
  // Owned from the start, so each early return below also cleans up whatever was created so far.
  std::shared_ptr<ClapInstance> self(new ClapInstance(std::move(library), plugin_id), &ClapInstance::dispose);
  self->home_ = ClapInstanceHome::current();
  // Done before the plug-in exists, because it may already call back into the host while it is
  // being created.
  if (self->home_) self->home_->enrol(self.get());
  if (factory.create_plugin != nullptr) {
    self->plugin_ = factory.create_plugin(&factory, &self->host_, plugin_id.c_str());
  }
  if (self->plugin_ == nullptr) {
    return core::Failure{fmt::format("CLAP factory could not create plugin {}", plugin_id)};
  }
  if (self->plugin_->init == nullptr || !self->plugin_->init(self->plugin_)) {
    return core::Failure{fmt::format("CLAP plugin {} failed to initialise", plugin_id)};
  }
  // CLAP forbids asking a plug-in for extensions before init has succeeded, so the lookups come
  // after this point.
  self->initialised_ = true;
  self->params_ = static_cast<const clap::PluginParams*>(self->extension(clap::kExtParams));
  self->state_ = static_cast<const clap::PluginState*>(self->extension(clap::kExtState));
  self->latency_ = static_cast<const clap::PluginLatency*>(self->extension(clap::kExtLatency));
  self->audio_ports_ = static_cast<const clap::PluginAudioPorts*>(self->extension(clap::kExtAudioPorts));
  self->note_ports_ = static_cast<const clap::PluginNotePorts*>(self->extension(clap::kExtNotePorts));
  self->gui_ = static_cast<const clap::PluginGui*>(self->extension(clap::kExtGui));
  self->refresh_param_ranges();
  return self;
}

const void* ClapInstance::extension(const char* id) const {
  if (plugin_->get_extension == nullptr) return nullptr;
  return plugin_->get_extension(plugin_, id);
}

// Does nothing on an active instance, even when the rate or frame limits differ; to change them,
// deactivate first. After a failure the instance stays inactive and can be tried again.
core::Result<void> ClapInstance::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
  if (active_) return {};
  // Rebuilds the range list, so pointers obtained earlier from find_param_range are no longer
  // valid.
  refresh_param_ranges();
  if (plugin_->activate == nullptr || !plugin_->activate(plugin_, sample_rate, min_frames, max_frames)) {
    return core::Failure{fmt::format("CLAP plugin {} failed to activate at {} Hz ({}..{} frames)", plugin_id_,
                                     sample_rate, min_frames, max_frames)};
  }
  active_ = true;
  sample_rate_ = sample_rate;
  return {};
}

void ClapInstance::deactivate() {
  if (!active_) return;
  // A plug-in has to be stopped before it is deactivated.
  if (processing_) stop_processing();
  if (plugin_->deactivate != nullptr) plugin_->deactivate(plugin_);
  active_ = false;
}

bool ClapInstance::start_processing() {
  if (!active_) return false;
  if (processing_) return true;
  // In place before the plug-in is entered, so that its thread check already answers "audio
  // thread" inside this call.
  AudioCallScope scope(this);
  // Relaxed order is enough: the id is only compared, and no other data is published through it.
  audio_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  // A plug-in without this function counts as started; one that returns false leaves processing_
  // unset, and process() then reports an error.
  if (plugin_->start_processing != nullptr && !plugin_->start_processing(plugin_)) return false;
  processing_ = true;
  return true;
}

void ClapInstance::stop_processing() {
  if (!processing_) return;
  AudioCallScope scope(this);
  if (plugin_->stop_processing != nullptr) plugin_->stop_processing(plugin_);
  processing_ = false;
}

std::int32_t ClapInstance::process(const clap::Process& process) {
  if (!processing_ || plugin_->process == nullptr) return clap::kProcessError;
  AudioCallScope scope(this);
  // Stored again on each block, so the answer follows when processing moves to another thread.
  audio_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return plugin_->process(plugin_, &process);
}

// Refused while processing, when parameter events go through process() instead. CLAP places this
// call on the audio thread for an active plug-in and on the main thread otherwise, hence the
// marker in one branch only.
bool ClapInstance::flush_params(const clap::InputEvents* in, const clap::OutputEvents* out) {
  if (params_ == nullptr || params_->flush == nullptr || processing_) return false;
  if (active_) {
    AudioCallScope scope(this);
    params_->flush(plugin_, in, out);
  } else {
    params_->flush(plugin_, in, out);
  }
  return true;
}

// Asks for each port's channel count, inputs first. Without a usable audio-ports extension the
// plug-in is taken to be stereo in and out. A plug-in declaring 70 outputs yields 64 entries with
// within_limits false, which clap_layout_refusal then turns down.
ClapPortLayout ClapInstance::port_layout() const {
  ClapPortLayout layout;
  if (audio_ports_ == nullptr || audio_ports_->count == nullptr || audio_ports_->get == nullptr) {
    layout.inputs = {2};
    layout.outputs = {2};
    return layout;
  }
  for (const bool is_input : {true, false}) {
    auto& ports = is_input ? layout.inputs : layout.outputs;
    const std::uint32_t declared = audio_ports_->count(plugin_, is_input);
    const std::uint32_t n = std::min(declared, kClapMaxPorts);
    if (declared > n) layout.within_limits = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      clap::AudioPortInfo info{};
      // A port that cannot be described is counted as stereo instead of being dropped, which keeps
      // later ports at their index.
      const std::uint32_t channels = audio_ports_->get(plugin_, i, is_input, &info) ? info.channel_count : 2;
      if (channels > kClapMaxPortChannels) layout.within_limits = false;
      ports.push_back(std::min(channels, kClapMaxPortChannels));
    }
  }
  return layout;
}

std::uint32_t ClapInstance::latency() const {
  // Inactive instances report 0, since CLAP defines latency for an activated plug-in.
  if (!active_ || latency_ == nullptr || latency_->get == nullptr) return 0;
  return latency_->get(plugin_);
}

void ClapInstance::refresh_param_ranges() {
  ranges_.clear();
  if (params_ == nullptr || params_->count == nullptr || params_->get_info == nullptr) return;
  const std::uint32_t n = params_->count(plugin_);
  // The count comes from the plug-in, so the advance reservation is capped; a longer list still
  // grows as it is filled.
  ranges_.reserve(std::min<std::uint32_t>(n, 4096));
  for (std::uint32_t i = 0; i < n; ++i) {
    clap::ParamInfo info{};
    if (!params_->get_info(plugin_, i, &info)) continue;
    ranges_.push_back({info.id, info.min_value, info.max_value, (info.flags & clap::kParamIsStepped) != 0,
                       info.cookie});
  }
  // find_param_range searches by halving and needs this order. Being stable, the sort leaves the
  // first reported entry in front when an id occurs twice, and that is the one found.
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const ClapParamRange& a, const ClapParamRange& b) { return a.id < b.id; });
}

// The pointer refers into ranges_ and lasts until the next refresh_param_ranges, which activate()
// also runs.
const ClapParamRange* ClapInstance::find_param_range(clap::Id id) const noexcept {
  const auto it = std::lower_bound(ranges_.begin(), ranges_.end(), id,
                                   [](const ClapParamRange& r, clap::Id want) { return r.id < want; });
  return it != ranges_.end() && it->id == id ? &*it : nullptr;
}

bool ClapInstance::on_main_thread_now() const noexcept { return main_thread_ == std::this_thread::get_id(); }

bool ClapInstance::on_audio_thread_now() const noexcept {
  if (tl_audio_call == this) return true;
  const auto me = std::this_thread::get_id();
  // Covers the time between calls: the thread that last started or processed still counts, unless
  // it is also the main thread, as when blocks are run from there.
  return audio_thread_.load(std::memory_order_relaxed) == me && main_thread_ != me;
}

ClapInstance* ClapInstance::from_host(const clap::Host* host) noexcept {
  if (host == nullptr || host->host_data == nullptr) return nullptr;
  auto* self = static_cast<ClapInstance*>(host->host_data);
  // Rejects a copied host struct, whose host_data would match but whose address does not.
  return &self->host_ == host ? self : nullptr;
}

std::vector<ClapTimer> ClapInstance::timers() const {
  std::lock_guard lock(registrations_mutex_);
  return timers_;
}

std::vector<ClapFd> ClapInstance::fds() const {
  std::lock_guard lock(registrations_mutex_);
  return fds_;
}

void ClapInstance::run_main_thread_work() {
  // The flag is cleared before the call, so a request made from inside on_main_thread stays set
  // for the next run.
  if (requests_.callback.exchange(false) && plugin_->on_main_thread != nullptr) plugin_->on_main_thread(plugin_);

  std::vector<clap::Id> due;
  std::vector<ClapFd> watched;
  {
    const auto now = std::chrono::steady_clock::now();
    // Due timers and descriptors are copied under the lock and served after it is released. A
    // plug-in may register or unregister from its callback, which takes this same mutex and would
    // otherwise deadlock.
    std::lock_guard lock(registrations_mutex_);
    for (auto& t : timers_) {
      if (t.next_due <= now) {
        due.push_back(t.id);
        // Counted from now, not from the missed due time, so a late run causes one call instead of
        // a burst. With a period of 10 ms due at 100 and served at 135, the next is due at 145.
        t.next_due = now + std::chrono::milliseconds(t.period_ms);
      }
    }
    watched = fds_;
  }
  if (!due.empty()) {
    const auto* timer_ext = static_cast<const clap::PluginTimerSupport*>(extension(clap::kExtTimerSupport));
    if (timer_ext != nullptr && timer_ext->on_timer != nullptr) {
      for (const clap::Id id : due) timer_ext->on_timer(plugin_, id);
    }
  }
  if (!watched.empty()) {
    const auto* fd_ext = static_cast<const clap::PluginPosixFdSupport*>(extension(clap::kExtPosixFdSupport));
    if (fd_ext == nullptr || fd_ext->on_fd == nullptr) return;
    for (const ClapFd& w : watched) {
      const platform::FdEvents ready = platform::poll_fd_now(
          w.fd, {.read = (w.flags & clap::kPosixFdRead) != 0, .write = (w.flags & clap::kPosixFdWrite) != 0});
      std::uint32_t flags = 0;
      if (ready.read) flags |= clap::kPosixFdRead;
      if (ready.write) flags |= clap::kPosixFdWrite;
      // Errors are reported even when the plug-in asked only for reading or writing, so it can
      // drop a dead descriptor.
      if (ready.error || ready.invalid) flags |= clap::kPosixFdError;
      if (flags != 0) fd_ext->on_fd(plugin_, w.fd, flags);
    }
  }
}

}  // namespace quorindel::plugins
