// quorindel_test_plugins.clap: the well-behaved test plug-ins, in factory
// order: a stereo gain effect with parameters and state, a note-recording
// instrument, a plug-in with 100 parameters, a bare plug-in that offers no
// extension at all, and a pitched tone instrument.

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string_view>
#include <vector>

#include "plugin_kit.hpp"
#include "test_report.hpp"
#ifdef _WIN32
#include "win32_test_editor.hpp"
#else
#include "x11_test_editor.hpp"
#endif

namespace quorindel::testing::clap_plugins {
namespace {

// Implements five plug-ins that tests drive through the CLAP interface and then question about
// what the host did. Three derive from ReportingPlugin, which notes host calls and events in a
// Report that tests read through its own extension; ManyParams and Bare sit directly on PluginKit.
// In a process call the events are taken first, updating parameters or queuing note changes, and
// then render produces the audio, applying the queued changes at their frames. Extension tables
// are static and find their object through the plug-in pointer. The factory creates the objects,
// and clap_entry hands out the factory.
struct ParamDef {
  clap::Id id;
  const char* name;
  double min, max, def;
  std::uint32_t flags;
};

// A plug-in with parameters, state, ports and the report extension. Its
// state is "QTP1", the parameter count, then (id, value) pairs.
class ReportingPlugin : public PluginKit {
 public:
  // The parameter list decides whether the params extension is offered, and audio_inputs and
  // note_input decide which ports are declared. 240 by 160 is the editor size unless the host sets
  // another before giving it a parent window.
  ReportingPlugin(const clap::Host* host, const clap::PluginDescriptor* desc, std::vector<ParamDef> params,
                  std::uint32_t audio_inputs, bool note_input)
      : PluginKit(host, desc), defs_(std::move(params)), audio_inputs_(audio_inputs), note_input_(note_input) {
    // values_[i] belongs to defs_[i] from here on; index_of, value and the state code rely on the
    // two vectors having the same length and order.
    for (const auto& d : defs_) values_.push_back(d.def);
    report_.gui_width = 240;
    report_.gui_height = 160;
  }

  bool init() override {
    // A null name, vendor or version is recorded as an empty string, since copy_text needs real
    // text to copy.
    copy_text(report_.host_name, sizeof report_.host_name, host_->name ? host_->name : "");
    copy_text(report_.host_vendor, sizeof report_.host_vendor, host_->vendor ? host_->vendor : "");
    copy_text(report_.host_version, sizeof report_.host_version, host_->version ? host_->version : "");
    report_.host_clap_version = host_->clap_version;
    for (int i = 0; i < kHostExtensionCount; ++i) {
      // Bit i stands for entry i of kHostExtensionIds: finding the entry at index 3 sets 1 << 3,
      // which is 8. Reordering that list changes what the bits mean.
      if (host_->get_extension(host_, kHostExtensionIds[i]) != nullptr) report_.host_extensions_found |= 1u << i;
    }
    // Asks for an id made up for this test, so a host that answers with a pointer whatever the id
    // is shows up in the report.
    report_.unknown_extension_answered = host_->get_extension(host_, "org.quorindel.no-such-extension") != nullptr;
    if (auto* tc = host_extension<clap::HostThreadCheck>(clap::kExtThreadCheck)) {
      report_.main_in_init = tc->is_main_thread(host_);
      report_.audio_in_init = tc->is_audio_thread(host_);
    }
    return true;
  }

  bool activate(double sr, std::uint32_t lo, std::uint32_t hi) override {
    report_.sample_rate = sr;
    report_.min_frames = lo;
    report_.max_frames = hi;
    ++report_.activations;
    // Called before activate returns, so the host gets this notice while its own activate call is
    // still running and has to cope with that.
    if (auto* lat = host_extension<clap::HostLatency>(clap::kExtLatency)) lat->changed(host_);
    return true;
  }

  bool start_processing() override {
    if (auto* tc = host_extension<clap::HostThreadCheck>(clap::kExtThreadCheck)) {
      report_.audio_in_start_processing = tc->is_audio_thread(host_);
    }
    return true;
  }

  // The order matters: events are taken before render, so a parameter event anywhere in the block
  // already holds for the whole block, while queued notes keep their frame. blocks is raised last,
  // so an event seen in the first call is recorded with block 0.
  std::int32_t process(const clap::Process& p) override {
    if (auto* tc = host_extension<clap::HostThreadCheck>(clap::kExtThreadCheck)) {
      report_.main_in_process = tc->is_main_thread(host_);
      report_.audio_in_process = tc->is_audio_thread(host_);
    }
    report_.last_steady_time = p.steady_time;
    report_.last_frames = p.frames_count;
    report_.last_inputs = p.audio_inputs_count;
    report_.last_outputs = p.audio_outputs_count;
    report_.last_had_transport = p.transport != nullptr;
    // A tempo of 0 stands for a missing transport; last_had_transport tells that apart from a
    // transport that really carries 0.
    report_.last_tempo = p.transport ? p.transport->tempo : 0.0;
    if (p.in_events != nullptr) {
      const std::uint32_t n = p.in_events->size(p.in_events);
      for (std::uint32_t i = 0; i < n; ++i) take_event(*p.in_events->get(p.in_events, i));
    }
    // Asks for its main thread from the audio thread once, as plug-ins do
    // for work they may not do while processing.
    if (report_.blocks == 0) host_->request_callback(host_);
    render(p);
    ++report_.blocks;
    return clap::kProcessContinue;
  }

  const void* extension(const char* id) override {
    const std::string_view want(id);
    if (want == kReportExtension) return &kReportExt;
    // A plug-in without parameters does not offer the params extension, which also leaves the host
    // no flush to call. State is offered even then, and consists of the 8-byte header.
    if (want == clap::kExtParams && !defs_.empty()) return &kParams;
    if (want == clap::kExtState) return &kState;
    if (want == clap::kExtLatency) return &kLatency;
    if (want == clap::kExtAudioPorts) return &kAudioPorts;
    if (want == clap::kExtNotePorts) return &kNotePorts;
    if (want == clap::kExtTimerSupport) return &kTimer;
    if (want == clap::kExtPosixFdSupport) return &kFd;
    if (want == clap::kExtGui) return &kGui;
    return nullptr;
  }

  void on_main_thread() override { ++report_.main_thread_callbacks; }

 protected:
  // Called once per process call, after the events of that block have gone through take_event. An
  // override fills the channels of output port 0 for frames_count frames.
  virtual void render(const clap::Process& p) = 0;
  // These hooks run before render, while the events are being read, so an override that cares
  // about timing must store the event's time and act on it in render. By default the event is
  // dropped here, though take_event still records it.
  virtual void on_note(const clap::EventNote&, bool /*on*/) {}
  virtual void on_midi(const clap::EventMidi&) {}
  virtual void on_sysex(const clap::EventMidiSysex&) {}

  double value(clap::Id id) const {
    for (std::size_t i = 0; i < defs_.size(); ++i) {
      if (defs_[i].id == id) return values_[i];
    }
    // NaN stands for an unknown id. The params functions turn it into a false return, so they need
    // no lookup of their own.
    return NAN;
  }

  // Tests get a pointer to this very object, not a copy, so the pointer is good only as long as
  // the plug-in instance lives.
  Report report_;

 private:
  int index_of(clap::Id id) const {
    for (std::size_t i = 0; i < defs_.size(); ++i) {
      if (defs_[i].id == id) return static_cast<int>(i);
    }
    return -1;
  }

  // First acts on the event, then records it. The casts rely on the header being the first member
  // of each event struct, with space and type telling which struct it is.
  void take_event(const clap::EventHeader& h) {
    if (h.space_id == clap::kCoreEventSpaceId && h.type == clap::kEventParamValue) {
      const auto& e = reinterpret_cast<const clap::EventParamValue&>(h);
      // An id that is not in defs_ changes nothing but is still recorded below. The value is
      // stored as it comes, without being held to the parameter's range.
      if (const int i = index_of(e.param_id); i >= 0) values_[static_cast<std::size_t>(i)] = e.value;
    }
    if (h.space_id == clap::kCoreEventSpaceId && (h.type == clap::kEventNoteOn || h.type == clap::kEventNoteOff)) {
      on_note(reinterpret_cast<const clap::EventNote&>(h), h.type == clap::kEventNoteOn);
    }
    if (h.space_id == clap::kCoreEventSpaceId && h.type == clap::kEventMidi) {
      on_midi(reinterpret_cast<const clap::EventMidi&>(h));
    }
    if (h.space_id == clap::kCoreEventSpaceId && h.type == clap::kEventMidiSysex) {
      on_sysex(reinterpret_cast<const clap::EventMidiSysex&>(h));
    }
    // The count goes on after the seen array is full, so seen_count can exceed kMaxSeenEvents: it
    // tells how many events arrived, not how many entries are filled.
    const std::uint32_t slot = report_.seen_count++;
    if (slot >= static_cast<std::uint32_t>(kMaxSeenEvents)) return;
    SeenEvent& s = report_.seen[slot];
    s.block = report_.blocks;
    s.time = h.time;
    s.type = h.type;
    switch (h.type) {
      case clap::kEventNoteOn:
      case clap::kEventNoteOff: {
        const auto& e = reinterpret_cast<const clap::EventNote&>(h);
        s.note_id = e.note_id;
        s.port = e.port_index;
        s.channel = e.channel;
        s.key = e.key;
        s.value = e.velocity;
        break;
      }
      case clap::kEventParamValue: {
        const auto& e = reinterpret_cast<const clap::EventParamValue&>(h);
        s.param_id = e.param_id;
        s.value = e.value;
        s.note_id = e.note_id;
        s.channel = e.channel;
        s.key = e.key;
        s.port = e.port_index;
        break;
      }
      case clap::kEventMidi: {
        const auto& e = reinterpret_cast<const clap::EventMidi&>(h);
        s.port = static_cast<std::int16_t>(e.port_index);
        std::memcpy(s.midi, e.data, 3);
        break;
      }
      case clap::kEventMidiSysex: {
        const auto& e = reinterpret_cast<const clap::EventMidiSysex&>(h);
        s.port = static_cast<std::int16_t>(e.port_index);
        s.sysex_size = e.size;
        // At most 16 bytes are kept, while sysex_size holds the full length: a 21-byte message
        // leaves its first 16 bytes here and 21 as its size. The bytes are copied because the
        // buffer belongs to the event.
        std::memcpy(s.sysex, e.buffer, e.size < 16 ? e.size : 16);
        break;
      }
      default:
        break;
    }
  }

  // Runs when a test calls the report extension. It looks up each host extension and skips those
  // the host does not offer, so the matching report fields keep their earlier values.
  void exercise_host() {
    report_.exercised = true;
    if (auto* np = host_extension<clap::HostNotePorts>(clap::kExtNotePorts)) {
      report_.note_dialects = np->supported_dialects(host_);
      np->rescan(host_, 0);
    }
    if (auto* ap = host_extension<clap::HostAudioPorts>(clap::kExtAudioPorts)) {
      report_.audio_ports_flag_supported = ap->is_rescan_flag_supported(host_, 1);
      ap->rescan(host_, 0);
    }
    if (auto* params = host_extension<clap::HostParams>(clap::kExtParams)) {
      params->rescan(host_, clap::kParamRescanValues);
      params->clear(host_, kGainParam, 0);
      params->request_flush(host_);
    }
    if (auto* st = host_extension<clap::HostState>(clap::kExtState)) st->mark_dirty(host_);
    if (auto* lat = host_extension<clap::HostLatency>(clap::kExtLatency)) lat->changed(host_);
    if (auto* gui = host_extension<clap::HostGui>(clap::kExtGui)) {
      gui->resize_hints_changed(host_);
      report_.gui_resize_accepted = gui->request_resize(host_, 320, 200);
      gui->request_show(host_);
      gui->request_hide(host_);
      gui->closed(host_, false);
    }
    if (auto* timers = host_extension<clap::HostTimerSupport>(clap::kExtTimerSupport)) {
      clap::Id a = clap::kInvalidId;
      clap::Id b = clap::kInvalidId;
      // Registers two timers. The first stays registered, and its ticks are counted in
      // timer_fired.
      report_.timer_registered = timers->register_timer(host_, 1, &a) && timers->register_timer(host_, 1, &b);
      // Removing b must work once and then fail, so a host that says yes to an id it no longer
      // knows leaves this false.
      report_.timer_unregistered = timers->unregister_timer(host_, b) && !timers->unregister_timer(host_, b);
    }
#ifndef _WIN32  // descriptors are watched on Linux only
    if (auto* fds = host_extension<clap::HostPosixFdSupport>(clap::kExtPosixFdSupport)) {
      // The pipe is opened once per instance: a second run finds pipe_[0] set and skips the block,
      // so no descriptors are lost.
      if (pipe_[0] < 0 && ::pipe(pipe_) == 0) {
        report_.fd_registered = fds->register_fd(host_, pipe_[0], clap::kPosixFdRead);
        report_.fd_modified = fds->modify_fd(host_, pipe_[0], clap::kPosixFdRead | clap::kPosixFdError);
        // The write end is registered and taken off again at once, while the read end stays
        // watched for the byte written next.
        report_.fd_unregistered = fds->register_fd(host_, pipe_[1], clap::kPosixFdWrite) &&
                                  fds->unregister_fd(host_, pipe_[1]);
        const char byte = 'x';
        // The byte makes the read end readable, so a working host calls on_fd. If it cannot be
        // written that call will not come, and the result is marked as failed.
        if (::write(pipe_[1], &byte, 1) != 1) report_.fd_registered = false;
      }
    }
#endif
    // These three come last and are host calls without an extension lookup. The first should come
    // back as on_main_thread, which raises main_thread_callbacks.
    host_->request_callback(host_);
    host_->request_process(host_);
    host_->request_restart(host_);
  }

 public:
  ~ReportingPlugin() override {
    // The editor goes first, while the host pointer and the editor object are still usable. It
    // covers a host that destroys the plug-in without destroying its GUI.
    destroy_gui();
    if (pipe_[0] >= 0) {
      if (auto* fds = host_extension<clap::HostPosixFdSupport>(clap::kExtPosixFdSupport)) {
        // Unregistered before the close, since the system may give a closed descriptor's number to
        // another file, which the host would then be watching.
        fds->unregister_fd(host_, pipe_[0]);
      }
      ::close(pipe_[0]);
      ::close(pipe_[1]);
    }
  }

 private:
  // Set in the constructor and not changed afterwards; take_event, click and a state load change
  // values_ alone.
  std::vector<ParamDef> defs_;
  std::vector<double> values_;
  // Only tested against zero: any other number gives one stereo input port, so Gain's 2 does not
  // mean two ports.
  std::uint32_t audio_inputs_;
  bool note_input_;
  // Read end, then write end. -1 means the pipe has not been opened, which exercise_host and the
  // destructor both test.
  int pipe_[2] = {-1, -1};

  static ReportingPlugin* me(const clap::Plugin* p);

  // The tables are declared here and defined below the class, where the class is complete and
  // their lambdas can reach its private members through me.
  static const ReportExtension kReportExt;
  static const clap::PluginParams kParams;
  static const clap::PluginState kState;
  static const clap::PluginLatency kLatency;
  static const clap::PluginAudioPorts kAudioPorts;
  static const clap::PluginNotePorts kNotePorts;
  static const clap::PluginTimerSupport kTimer;
  static const clap::PluginPosixFdSupport kFd;
  static const clap::PluginGui kGui;

#ifdef _WIN32
  Win32TestEditor editor_;
#else
  X11TestEditor editor_;
#endif
  // Tells the editor's timer from the ones exercise_host makes. It is invalid while no editor
  // timer is registered.
  clap::Id gui_timer_ = clap::kInvalidId;
  // Set by a click and cleared when the edit is sent, so two clicks before one flush give a single
  // event.
  bool edit_pending_ = false;

  // Reached from both the timer and the descriptor callback, so the editor's events are handled
  // whichever the host delivers first. The callback's two arguments do not affect the edit.
  void pump_gui() {
    editor_.pump([this](int, int) { click(); });
  }
  // A click in the editor sets Gain to 0.5, as a user's edit would, and asks
  // the host for a flush to report it.
  void click() {
    ++report_.gui_clicks;
    const int k = index_of(kGainParam);
    if (k < 0) return;
    // The plug-in's own value changes at once, before the host hears of it. The pending mark is
    // set before the request, so a flush that comes during request_flush already finds the edit.
    values_[static_cast<std::size_t>(k)] = 0.5;
    edit_pending_ = true;
    if (auto* params = host_extension<clap::HostParams>(clap::kExtParams)) params->request_flush(host_);
  }
  void emit_edits(const clap::OutputEvents* out) {
    // Without an output list the edit stays pending for a later flush.
    if (!edit_pending_ || out == nullptr) return;
    edit_pending_ = false;
    clap::EventParamValue e{};
    e.header.size = sizeof e;
    e.header.space_id = clap::kCoreEventSpaceId;
    e.header.type = clap::kEventParamValue;
    e.param_id = kGainParam;
    e.value = 0.5;
    out->try_push(out, &e.header);
  }
  // Serves both the GUI's destroy function and the destructor. The descriptor and timer are taken
  // from the host before the editor is destroyed, so the host holds no registration for an editor
  // that is gone. It returns early without a window, so gui_destroys counts windows closed, not
  // calls.
  void destroy_gui() {
    if (editor_.window() == 0) return;
    if (auto* fds = host_extension<clap::HostPosixFdSupport>(clap::kExtPosixFdSupport)) {
      fds->unregister_fd(host_, editor_.fd());
    }
    if (auto* timers = host_extension<clap::HostTimerSupport>(clap::kExtTimerSupport)) {
      timers->unregister_timer(host_, gui_timer_);
    }
    gui_timer_ = clap::kInvalidId;
    editor_.destroy();
    ++report_.gui_destroys;
    report_.gui_visible = false;
  }
};

ReportingPlugin* ReportingPlugin::me(const clap::Plugin* p) { return self<ReportingPlugin>(p); }

// Gives tests the live report, the exercise run, a way to log through the host and the plain value
// of a parameter. The entries are positional, so their order must follow ReportExtension.
const ReportExtension ReportingPlugin::kReportExt{
      [](const clap::Plugin* p) -> const Report* { return &me(p)->report_; },
      [](const clap::Plugin* p) { me(p)->exercise_host(); },
      [](const clap::Plugin* p, std::int32_t severity, const char* msg) {
        if (auto* log = me(p)->host_extension<clap::HostLog>(clap::kExtLog)) log->log(me(p)->host_, severity, msg);
      },
      [](const clap::Plugin* p, clap::Id id) { return me(p)->value(id); }};

const clap::PluginParams ReportingPlugin::kParams{
      [](const clap::Plugin* p) {
        me(p)->on_main("clap_plugin_params.count()");
        return static_cast<std::uint32_t>(me(p)->defs_.size());
      },
      [](const clap::Plugin* p, std::uint32_t i, clap::ParamInfo* info) {
        me(p)->on_main("clap_plugin_params.get_info()");
        const auto& defs = me(p)->defs_;
        if (i >= defs.size()) return false;
        *info = clap::ParamInfo{};
        info->id = defs[i].id;
        // Automatable is added to every parameter here, so the definitions name just the extra
        // flags, such as stepped for Mode.
        info->flags = defs[i].flags | clap::kParamIsAutomatable;
        copy_text(info->name, sizeof info->name, defs[i].name);
        info->min_value = defs[i].min;
        info->max_value = defs[i].max;
        info->default_value = defs[i].def;
        return true;
      },
      [](const clap::Plugin* p, clap::Id id, double* out) {
        me(p)->on_main("clap_plugin_params.get_value()");
        const double v = me(p)->value(id);
        if (std::isnan(v)) return false;
        *out = v;
        return true;
      },
      [](const clap::Plugin* p, clap::Id id, double v, char* buf, std::uint32_t cap) {
        me(p)->on_main("clap_plugin_params.value_to_text()");
        // The lookup only confirms that the id exists. The text is made from the v passed in, not
        // from the current value: 0.5 gives "0.50".
        if (std::isnan(me(p)->value(id))) return false;
        std::snprintf(buf, cap, "%.2f", v);
        return true;
      },
      [](const clap::Plugin*, clap::Id, const char*, double*) { return false; },
      [](const clap::Plugin* p, const clap::InputEvents* in, const clap::OutputEvents* out) {
        // While the plug-in is active this must come on the audio thread, otherwise on the main
        // thread; the kit ends the process if it does not.
        me(p)->on_main_or_active_audio("clap_plugin_params.flush()");
        ++me(p)->report_.flushes;
        const std::uint32_t n = in->size(in);
        for (std::uint32_t i = 0; i < n; ++i) me(p)->take_event(*in->get(in, i));
        // Sent after the incoming events have been taken, so the host's changes go in before a
        // pending click is reported.
        me(p)->emit_edits(out);
      }};

const clap::PluginState ReportingPlugin::kState{
      [](const clap::Plugin* p, const clap::OutputStream* s) {
        me(p)->on_main("clap_plugin_state.save()");
        const auto* self = me(p);
        const std::uint32_t count = static_cast<std::uint32_t>(self->defs_.size());
        // The layout is 4 bytes of tag, 4 of count, then 12 per parameter: 4 for the id and 8 for
        // the value. Gain's three parameters give 8 + 36 = 44 bytes. Numbers are stored in the
        // machine's byte order, and a short write fails the save.
        if (s->write(s, "QTP1", 4) != 4 || s->write(s, &count, 4) != 4) return false;
        for (std::size_t i = 0; i < self->defs_.size(); ++i) {
          if (s->write(s, &self->defs_[i].id, 4) != 4 || s->write(s, &self->values_[i], 8) != 8) return false;
        }
        return true;
      },
      [](const clap::Plugin* p, const clap::InputStream* s) {
        me(p)->on_main("clap_plugin_state.load()");
        // Reads in small pieces, as real plug-ins do, until the stream ends.
        std::vector<std::uint8_t> bytes;
        // Five bytes match neither the 4-byte nor the 8-byte fields, so fields are split across
        // reads. If each read is filled, 44 bytes take nine reads, and a tenth returns 0 for the
        // end.
        std::uint8_t chunk[5];
        for (;;) {
          const std::int64_t n = s->read(s, chunk, sizeof chunk);
          if (n < 0) return false;
          if (n == 0) break;
          bytes.insert(bytes.end(), chunk, chunk + n);
        }
        // The size test must stay first, as both the tag comparison and the count read need these
        // 8 bytes.
        if (bytes.size() < 8 || std::memcmp(bytes.data(), "QTP1", 4) != 0) return false;
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 4, 4);
        // The length must fit the count exactly: 3 entries need 44 bytes. This keeps the copies
        // below inside the vector, and since it comes before any value is set, a refused state
        // leaves the parameters as they were.
        if (bytes.size() != 8 + std::size_t{count} * 12) return false;
        auto* self = me(p);
        for (std::uint32_t i = 0; i < count; ++i) {
          clap::Id id = 0;
          double v = 0;
          std::memcpy(&id, bytes.data() + 8 + i * 12, 4);
          // Copied rather than read through a pointer because the values are not aligned: the
          // first lies at byte 12, which is no multiple of 8.
          std::memcpy(&v, bytes.data() + 12 + i * 12, 8);
          // Entries with an unknown id are skipped, and parameters missing from the state keep
          // their present value.
          if (const int k = self->index_of(id); k >= 0) self->values_[static_cast<std::size_t>(k)] = v;
        }
        return true;
      }};

const clap::PluginLatency ReportingPlugin::kLatency{[](const clap::Plugin* p) -> std::uint32_t {
  me(p)->on_main("clap_plugin_latency.get()");
  // A fixed number for tests to look for. The render functions do not delay their output by it.
  return 3;
}};

const clap::PluginAudioPorts ReportingPlugin::kAudioPorts{
      [](const clap::Plugin* p, bool is_input) -> std::uint32_t {
        me(p)->on_main("clap_plugin_audio_ports.count()");
        // Inputs are one port or none; there is always one output. get below must agree with this,
        // and gives the input port id 0 and the output port id 1.
        return is_input ? (me(p)->audio_inputs_ > 0 ? 1u : 0u) : 1u;
      },
      [](const clap::Plugin* p, std::uint32_t i, bool is_input, clap::AudioPortInfo* info) {
        me(p)->on_main("clap_plugin_audio_ports.get()");
        if (i != 0 || (is_input && me(p)->audio_inputs_ == 0)) return false;
        *info = clap::AudioPortInfo{};
        info->id = is_input ? 0 : 1;
        copy_text(info->name, sizeof info->name, is_input ? "In" : "Out");
        info->flags = clap::kAudioPortIsMain;
        info->channel_count = 2;
        info->port_type = clap::kPortStereo;
        return true;
      }};

const clap::PluginNotePorts ReportingPlugin::kNotePorts{
      [](const clap::Plugin* p, bool is_input) -> std::uint32_t {
        me(p)->on_main("clap_plugin_note_ports.count()");
        // Notes are input only, so the output side has no note port even for the instruments.
        return is_input && me(p)->note_input_ ? 1 : 0;
      },
      [](const clap::Plugin* p, std::uint32_t i, bool is_input, clap::NotePortInfo* info) {
        me(p)->on_main("clap_plugin_note_ports.get()");
        if (i != 0 || !is_input || !me(p)->note_input_) return false;
        *info = clap::NotePortInfo{};
        info->id = 0;
        // MIDI is accepted beside CLAP's own notes because Tone takes its pitch bend and tuning
        // from MIDI messages; notes themselves are preferred as CLAP events.
        info->supported_dialects = clap::kNoteDialectClap | clap::kNoteDialectMidi;
        info->preferred_dialect = clap::kNoteDialectClap;
        copy_text(info->name, sizeof info->name, "Notes");
        return true;
      }};

const clap::PluginTimerSupport ReportingPlugin::kTimer{[](const clap::Plugin* p, clap::Id id) {
    me(p)->on_main("clap_plugin_timer_support.on_timer()");
    // Any other id belongs to a timer made by exercise_host and is just counted.
    if (id == me(p)->gui_timer_) {
      me(p)->pump_gui();
      return;
    }
    ++me(p)->report_.timer_fired;
  }};
const clap::PluginPosixFdSupport ReportingPlugin::kFd{[](const clap::Plugin* p, int fd, std::uint32_t) {
    me(p)->on_main("clap_plugin_posix_fd_support.on_fd()");
    if (fd == me(p)->editor_.fd()) {
      me(p)->pump_gui();
      return;
    }
    ++me(p)->report_.fd_fired;
    char byte;
    // Takes the waiting byte out of the pipe. Left there, it would keep the descriptor readable
    // and a polling host would call again and again.
    if (::read(fd, &byte, 1) < 0) return;
  }};

// The editor: x11, embedded only; 240 by 160 until the host sizes it.
const clap::PluginGui ReportingPlugin::kGui{
    [](const clap::Plugin* p, const char* api, bool floating) {
      me(p)->on_main("clap_plugin_gui.is_api_supported()");
      return !floating && std::string_view(api) == clap::kWindowApiNative;
    },
    [](const clap::Plugin* p, const char** api, bool* floating) {
      me(p)->on_main("clap_plugin_gui.get_preferred_api()");
      *api = clap::kWindowApiNative;
      *floating = false;
      return true;
    },
    [](const clap::Plugin* p, const char* api, bool floating) {
      me(p)->on_main("clap_plugin_gui.create()");
      if (floating || std::string_view(api) != clap::kWindowApiNative) return false;
      // No window exists yet, as it is made in set_parent. A GUI that is created but not given a
      // parent therefore raises gui_creates without a matching gui_destroys.
      ++me(p)->report_.gui_creates;
      return true;
    },
    [](const clap::Plugin* p) { me(p)->on_main("clap_plugin_gui.destroy()"); me(p)->destroy_gui(); },
    [](const clap::Plugin* p, double) { me(p)->on_main("clap_plugin_gui.set_scale()"); return false; },
    [](const clap::Plugin* p, std::uint32_t* w, std::uint32_t* h) {
      me(p)->on_main("clap_plugin_gui.get_size()");
      *w = me(p)->report_.gui_width;
      *h = me(p)->report_.gui_height;
      return true;
    },
    [](const clap::Plugin* p) { me(p)->on_main("clap_plugin_gui.can_resize()"); return true; },
    [](const clap::Plugin* p, clap::GuiResizeHints* hints) {
      me(p)->on_main("clap_plugin_gui.get_resize_hints()");
      *hints = clap::GuiResizeHints{true, true, false, 0, 0};
      return true;
    },
    [](const clap::Plugin* p, std::uint32_t*, std::uint32_t*) { me(p)->on_main("clap_plugin_gui.adjust_size()"); return true; },
    [](const clap::Plugin* p, std::uint32_t w, std::uint32_t h) {
      me(p)->on_main("clap_plugin_gui.set_size()");
      // The size is kept in the report as well as passed to the editor: get_size answers from it,
      // and set_parent uses it for the new window, so a size set earlier is honoured.
      me(p)->report_.gui_width = w;
      me(p)->report_.gui_height = h;
      me(p)->editor_.resize(w, h);
      return true;
    },
    [](const clap::Plugin* p, const clap::Window* window) {
      me(p)->on_main("clap_plugin_gui.set_parent()");
      auto* self = me(p);
      if (window == nullptr || std::string_view(window->api) != clap::kWindowApiNative) return false;
#ifdef _WIN32
      const auto parent = reinterpret_cast<std::uintptr_t>(window->win32);
#else
      const auto parent = window->x11;
#endif
      // On failure nothing has been registered with the host yet, so there is nothing to undo.
      if (!self->editor_.create(parent, self->report_.gui_width, self->report_.gui_height)) return false;
      self->report_.gui_parent = parent;
      self->report_.gui_window = self->editor_.window();
      if (auto* fds = self->host_extension<clap::HostPosixFdSupport>(clap::kExtPosixFdSupport)) {
        self->report_.gui_fd_registered = fds->register_fd(self->host_, self->editor_.fd(), clap::kPosixFdRead);
      }
      if (auto* timers = self->host_extension<clap::HostTimerSupport>(clap::kExtTimerSupport)) {
        // The timer pumps the editor as well, which keeps it responding where the host offers no
        // descriptor support.
        timers->register_timer(self->host_, 15, &self->gui_timer_);
      }
      return true;
    },
    [](const clap::Plugin* p, const clap::Window*) { me(p)->on_main("clap_plugin_gui.set_transient()"); return false; },
    [](const clap::Plugin* p, const char*) { me(p)->on_main("clap_plugin_gui.suggest_title()");},
    [](const clap::Plugin* p) {
      me(p)->on_main("clap_plugin_gui.show()");
      me(p)->editor_.show(true);
      me(p)->report_.gui_visible = true;
      return true;
    },
    [](const clap::Plugin* p) {
      me(p)->on_main("clap_plugin_gui.hide()");
      // Hiding keeps the window and its registrations, so a later show needs no new parent.
      me(p)->editor_.show(false);
      me(p)->report_.gui_visible = false;
      return true;
    }};

// Stereo gain: out = in x gain x 10^(trim / 20). Its Mode sets the tail it
// reports through "clap.tail" when asked: 0 none (no extension), 1 a tail of
// 0 frames, 2 an echo of the input at half level 4800 frames later and a tail
// of 4800 frames, 3 an infinite tail.
class Gain final : public ReportingPlugin {
 public:
  // Serves as both the delay of the echo and the tail reported for it, so the two cannot drift
  // apart.
  static constexpr std::uint32_t kEchoFrames = 4800;

  Gain(const clap::Host* host, const clap::PluginDescriptor* desc)
      : ReportingPlugin(host, desc,
                        {{kGainParam, "Gain", 0.0, 2.0, 1.0, 0},
                         {kTrimParam, "Trim", -24.0, 24.0, 0.0, 0},
                         {kModeParam, "Mode", 0.0, 3.0, 0.0, clap::kParamIsStepped}},
                        2, false),
        echo_(2 * kEchoFrames, 0.0f) {}

  const void* extension(const char* id) override {
    // The answer depends on Mode at the moment of asking, so a host that asked while Mode was 0
    // must ask again to see a tail.
    if (std::string_view(id) == clap::kExtTail) return mode() == 0 ? nullptr : &kTail;
    return ReportingPlugin::extension(id);
  }

 private:
  // Rounds to the nearest step, as parameter values are doubles: 1.6 counts as mode 2.
  int mode() const { return static_cast<int>(std::lround(value(kModeParam))); }

  void render(const clap::Process& p) override {
    // Worked out once per block from the values left by its events. Gain 0.5 with Trim 20 gives
    // 0.5 x 10 = 5.
    const auto g = static_cast<float>(value(kGainParam) * std::pow(10.0, value(kTrimParam) / 20.0));
    const bool echo = mode() == 2;
    for (std::uint32_t c = 0; c < 2; ++c) {
      // A missing input port or channel is treated as silence, so an echo still in the line can
      // ring out.
      const float* in = p.audio_inputs_count > 0 && p.audio_inputs[0].channel_count > c ? p.audio_inputs[0].data32[c] : nullptr;
      float* out = p.audio_outputs[0].data32[c];
      // The two channels lie one after the other in echo_, the second starting at index 4800.
      float* line = echo_.data() + c * kEchoFrames;
      for (std::uint32_t i = 0; i < p.frames_count; ++i) {
        const float x = in ? in[i] : 0.0f;
        out[i] = x * g;
        if (!echo) continue;
        const std::uint32_t at = (echo_at_ + i) % kEchoFrames;
        // The slot still holds the input of 4800 frames ago, so it must be read before the next
        // line overwrites it. With echo_at_ at 0, a 1.0 at frame 0 goes into slot 0 and comes back
        // as 0.5 at frame 4800. The line stores plain input, so the echo ignores the gain and does
        // not repeat.
        out[i] += 0.5f * line[at];
        line[at] = x;
      }
    }
    // Moved after both channels are done, because both must start from the same position.
    echo_at_ = (echo_at_ + p.frames_count) % kEchoFrames;
  }

  static const clap::PluginTail kTail;
  std::vector<float> echo_;   // per channel, the last kEchoFrames input frames
  std::uint32_t echo_at_ = 0;
};

const clap::PluginTail Gain::kTail{[](const clap::Plugin* p) -> std::uint32_t {
  switch (self<Gain>(p)->mode()) {
    case 2: return kEchoFrames;
    case 3: return clap::kTailInfinite;
    // Covers mode 1, and also mode 0 if the host still holds the table from an earlier mode.
    default: return 0;
  }
}};

// Instrument: no audio input; outputs 0.25 per held note on both channels,
// each note from the frame its event's time names.
class Notes final : public ReportingPlugin {
 public:
  Notes(const clap::Host* host, const clap::PluginDescriptor* desc) : ReportingPlugin(host, desc, {}, 0, true) {}

 private:
  struct Change {
    std::uint32_t time;
    bool on;
  };
  void on_note(const clap::EventNote& e, bool on) override {
    // Changes beyond 256 in one block are dropped. Those kept stay in order of arrival, which
    // render relies on.
    if (changes_count_ < kMaxChanges) changes_[changes_count_++] = {e.header.time, on};
  }
  // Counts note-ons, not keys: the same key pressed twice needs two note-offs. A note-off with
  // nothing held is ignored, so the count does not go below zero.
  void apply(const Change& c) { held_ += c.on ? 1 : (held_ > 0 ? -1 : 0); }
  void render(const clap::Process& p) override {
    // Walks the queue once alongside the frames, which needs the changes sorted by time. A note-on
    // at time 10 leaves frames 0 to 9 at 0 and makes frame 10 the first at 0.25. Changes timed
    // past the block's end are applied after the loop, so held_ is right for the next block.
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < p.frames_count; ++i) {
      while (next < changes_count_ && changes_[next].time <= i) apply(changes_[next++]);
      const float v = 0.25f * static_cast<float>(held_);
      p.audio_outputs[0].data32[0][i] = v;
      p.audio_outputs[0].data32[1][i] = v;
    }
    while (next < changes_count_) apply(changes_[next++]);
    changes_count_ = 0;
  }
  // A fixed array, so queuing during process does not allocate memory.
  static constexpr std::size_t kMaxChanges = 256;
  Change changes_[kMaxChanges] = {};
  std::size_t changes_count_ = 0;
  int held_ = 0;
};

// Instrument: a sine of amplitude 0.25 per held key, from the frame its
// note-on's time names, at the sample rate the host activated it with. Both
// channels carry the same signal. It tunes as a synth that honours the MIDI
// Tuning Standard does, adding up three things for a key k on channel c:
//   - the key's tuning, k (A4 = key 69 = 440 Hz) until a real-time single
//     note tuning change (F0 7F dd 08 02 pp nn, then nn times kk xx yy zz,
//     F7) sets it to xx + (yy << 7 | zz) / 16384;
//   - channel c's offset for the key's pitch class, 0 until a real-time
//     scale/octave tuning in 1-byte form (F0 7F dd 08 08 ff gg hh v0 … v11
//     F7) addressing c sets it to v - 64 cents;
//   - channel c's pitch bend, over ±2 semitones (8192 = none).
// So key 69 at 44.1 kHz repeats every 100.227 frames, and key 61 retuned to
// 60.5 and bent down 50 cents sounds 60.0. Changes apply to held keys too.
// Live tone instances in this process, and the most there were at once since
// the count was last reset (quorindel_test_tone_instances).
std::atomic<std::int32_t> g_tones_live{0};
// Raised by Tone's constructor and set back to the live count by a reset; destroying a tone leaves
// it alone.
std::atomic<std::int32_t> g_tones_peak{0};

// Events become Change records, and render applies them at their frame. There is one voice per
// key, so a key pressed on two channels shares a voice and follows the channel of the latest
// note-on. Tunings and bends outlast the block.
class Tone final : public ReportingPlugin {
 public:
  Tone(const clap::Host* host, const clap::PluginDescriptor* desc) : ReportingPlugin(host, desc, {}, 0, true) {
    for (std::size_t k = 0; k < key_tuning_.size(); ++k) key_tuning_[k] = static_cast<double>(k);
    const std::int32_t live = ++g_tones_live;
    std::int32_t peak = g_tones_peak.load();
    // Raises the peak to live unless another thread has already stored as much. A failed exchange
    // loads the present peak, so the loop compares afresh each time round.
    while (live > peak && !g_tones_peak.compare_exchange_weak(peak, live)) {
    }
  }
  ~Tone() override { --g_tones_live; }

  bool activate(double sr, std::uint32_t lo, std::uint32_t hi) override {
    sample_rate_ = sr;
    return ReportingPlugin::activate(sr, lo, hi);
  }

 private:
  enum class Kind : std::uint8_t { NoteOn, NoteOff, Bend, KeyTuning, ScaleTuning };
  // One record serves all five kinds, and kind tells which of the other fields count. The rest
  // keep their defaults.
  struct Change {
    std::uint32_t time = 0;
    Kind kind = Kind::NoteOn;
    std::int16_t key = 0;
    std::int16_t channel = 0;
    double value = 0.0;                    // bend or key tuning, semitones
    std::uint16_t channels = 0;            // scale tuning: bit c for channel c
    std::array<std::int8_t, 12> cents{};   // scale tuning per pitch class
  };
  void queue(const Change& c) {
    if (changes_count_ < kMaxChanges) changes_[changes_count_++] = c;
  }
  void on_note(const clap::EventNote& e, bool on) override {
    queue({.time = e.header.time, .kind = on ? Kind::NoteOn : Kind::NoteOff, .key = e.key, .channel = e.channel});
  }
  void on_midi(const clap::EventMidi& e) override {
    // Takes pitch bend alone, on any channel. A note sent as a MIDI message makes no sound here,
    // since notes arrive through on_note.
    if ((e.data[0] & 0xF0) != 0xE0) return;
    // The low seven bits come first. Data bytes 00 30 give 48 << 7 = 6144, and (6144 - 8192) /
    // 8192 x 2 is -0.5 semitones.
    const int bend = (e.data[1] & 0x7F) | (e.data[2] & 0x7F) << 7;
    queue({.time = e.header.time,
           .kind = Kind::Bend,
           .channel = static_cast<std::int16_t>(e.data[0] & 0x0F),
           .value = static_cast<double>(bend - 8192) / 8192.0 * 2.0});
  }
  void on_sysex(const clap::EventMidiSysex& e) override {
    const std::uint8_t* b = e.buffer;
    const std::uint32_t n = e.size;
    // The device byte b[2] is not tested, so a message to any device is taken. Eight bytes at
    // least are needed for the fields read before the lengths are checked further.
    if (b == nullptr || n < 8 || b[0] != 0xF0 || b[1] != 0x7F || b[3] != 0x08 || b[n - 1] != 0xF7) return;
    if (b[4] == 0x02) {   // single note tuning change
      const std::uint32_t count = b[6];
      // The second condition keeps a whole entry in front of the closing F7, even when the count
      // claims more than was sent. One entry makes 12 bytes: 11 < 12 lets it in, and 15 < 12 stops
      // a second.
      for (std::uint32_t i = 0; i < count && 7 + 4 * i + 4 < n; ++i) {
        const std::uint8_t* t = b + 7 + 4 * i;
        if (t[1] == 0x7F && t[2] == 0x7F && t[3] == 0x7F) continue;   // "no change"
        queue({.time = e.header.time,
               .kind = Kind::KeyTuning,
               .key = static_cast<std::int16_t>(t[0] & 0x7F),
               .value = t[1] + static_cast<double>(t[2] << 7 | t[3]) / 16384.0});
      }
    } else if (b[4] == 0x08 && n == 21) {   // scale/octave tuning, 1-byte form
      Change c{.time = e.header.time, .kind = Kind::ScaleTuning};
      // hh carries channels 0 to 6, gg 7 to 13 and the low two bits of ff 14 and 15, counted from
      // 0. So 00 00 01 addresses channel 0 alone and 03 7F 7F all sixteen.
      c.channels = static_cast<std::uint16_t>((b[7] & 0x7F) | (b[6] & 0x7F) << 7 | (b[5] & 0x03) << 14);
      for (std::size_t p = 0; p < 12; ++p) c.cents[p] = static_cast<std::int8_t>(b[8 + p] - 64);
      queue(c);
    }
  }
  double semitones(std::size_t key, std::size_t channel) const {
    // Tuning is in semitones and the scale offset in cents, hence the division. An offset of 50
    // for pitch class 9 puts key 69 at 69.5.
    return key_tuning_[key] + scale_cents_[channel][key % 12] / 100.0 + bend_[channel];
  }
  void apply(const Change& c) {
    switch (c.kind) {
      case Kind::NoteOn:
      case Kind::NoteOff: {
        // Voices exist for keys 0 to 127, so an event with a negative key, as a wildcard would
        // have, does nothing.
        if (c.key < 0 || c.key > 127) return;
        auto& v = voices_[static_cast<std::size_t>(c.key)];
        // The sine starts from zero for a fresh note, but a second note-on for a held key keeps
        // the phase and so makes no jump.
        if (c.kind == Kind::NoteOn && !v.held) v.phase = 0.0;
        v.held = c.kind == Kind::NoteOn;
        if (v.held) v.channel = static_cast<std::size_t>(c.channel & 0x0F);
        break;
      }
      case Kind::Bend:
        bend_[static_cast<std::size_t>(c.channel & 0x0F)] = c.value;
        break;
      case Kind::KeyTuning:
        // The key was cut to seven bits in on_sysex, so it fits the table.
        key_tuning_[static_cast<std::size_t>(c.key)] = c.value;
        break;
      case Kind::ScaleTuning:
        for (std::size_t ch = 0; ch < 16; ++ch) {
          if ((c.channels >> ch & 1u) == 0) continue;
          for (std::size_t p = 0; p < 12; ++p) scale_cents_[ch][p] = c.cents[p];
        }
        break;
    }
    // A bend or scale change can affect many keys, so the frequency of every voice is worked out
    // again, held or not. A pitch of 69 gives 440 Hz, 81 gives 880 and 60 about 261.63.
    for (std::size_t k = 0; k < voices_.size(); ++k) {
      voices_[k].hz = 440.0 * std::pow(2.0, (semitones(k, voices_[k].channel) - 69.0) / 12.0);
    }
  }
  void render(const clap::Process& p) override {
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < p.frames_count; ++i) {
      while (next < changes_count_ && changes_[next].time <= i) apply(changes_[next++]);
      double sum = 0.0;
      for (auto& v : voices_) {
        if (!v.held) continue;
        sum += 0.25 * std::sin(2.0 * std::numbers::pi * v.phase);
        // At 440 Hz and 44.1 kHz this adds about 0.00998 of a cycle per frame. Only the step
        // depends on pitch, so a retuned held note goes on without a break.
        v.phase += v.hz / sample_rate_;
        // Dropping the whole cycles keeps the phase small, so precision does not fade on long
        // notes.
        v.phase -= std::floor(v.phase);
      }
      p.audio_outputs[0].data32[0][i] = static_cast<float>(sum);
      p.audio_outputs[0].data32[1][i] = static_cast<float>(sum);
    }
    while (next < changes_count_) apply(changes_[next++]);
    changes_count_ = 0;
  }
  struct Voice {
    bool held = false;
    std::size_t channel = 0;
    double hz = 0.0;
    double phase = 0.0;   // in cycles, 0..1
  };
  static constexpr std::size_t kMaxChanges = 256;
  Change changes_[kMaxChanges] = {};
  std::size_t changes_count_ = 0;
  std::array<Voice, 128> voices_{};
  std::array<double, 128> key_tuning_{};                  // semitones per key
  std::array<std::array<double, 12>, 16> scale_cents_{};  // per channel and pitch class
  std::array<double, 16> bend_{};                         // semitones per channel
  // Used until activate brings the host's rate.
  double sample_rate_ = 48000.0;
};

// 100 parameters, ids 1000..1099, range 0..10, default id - 1000 (mod 11).
// The value of 1005 cannot be read; the name of 1001 is not UTF-8.
class ManyParams final : public PluginKit {
 public:
  using PluginKit::PluginKit;
  std::int32_t process(const clap::Process&) override { return clap::kProcessContinue; }
  const void* extension(const char* id) override {
    return std::string_view(id) == clap::kExtParams ? &kParams : nullptr;
  }

 private:
  static constexpr clap::PluginParams kParams{
      [](const clap::Plugin*) -> std::uint32_t { return 100; },
      [](const clap::Plugin*, std::uint32_t i, clap::ParamInfo* info) {
        if (i >= 100) return false;
        *info = clap::ParamInfo{};
        info->id = 1000 + i;
        char name[32];
        // For i = 1 the name is the three bytes P, 0xFF and 1. The percent sign ends the hex
        // escape, so the number is still formatted.
        std::snprintf(name, sizeof name, i == 1 ? "P\xff%u" : "P%u", i);
        copy_text(info->name, sizeof info->name, name);
        info->min_value = 0.0;
        info->max_value = 10.0;
        info->default_value = static_cast<double>(i % 11);
        return true;
      },
      [](const clap::Plugin*, clap::Id id, double* out) {
        // Parameter 1005 is still listed by get_info, so a host meets a known parameter whose
        // value it cannot get.
        if (id == 1005 || id < 1000 || id >= 1100) return false;
        *out = static_cast<double>((id - 1000) % 11);
        return true;
      },
      [](const clap::Plugin*, clap::Id id, double v, char* buf, std::uint32_t cap) {
        // Even ids have no text, so the host needs a fallback of its own; for 1001 a value of 2.5
        // gives "2.5 units".
        if (id % 2 == 0) return false;
        std::snprintf(buf, cap, "%g units", v);
        return true;
      },
      nullptr, nullptr};
};

// Offers nothing: no parameters, state, ports or anything else.
class Bare final : public PluginKit {
 public:
  using PluginKit::PluginKit;
  std::int32_t process(const clap::Process& p) override {
    for (std::uint32_t port = 0; port < p.audio_outputs_count; ++port) {
      for (std::uint32_t c = 0; c < p.audio_outputs[port].channel_count; ++c) {
        // Clears every channel the host passed, so the output is silence and not whatever the
        // buffers held before.
        std::memset(p.audio_outputs[port].data32[c], 0, sizeof(float) * p.frames_count);
      }
    }
    return clap::kProcessContinue;
  }
};

const char* const kEffectFeatures[] = {"audio-effect", "stereo", nullptr};
const char* const kInstrumentFeatures[] = {"instrument", "synthesizer", nullptr};

// The order is the factory's order, and create refers to the entries by index. A new plug-in needs
// its entry here, a higher count in both factory functions and its own branch in create.
constexpr clap::PluginDescriptor kDescriptors[] = {
    {clap::kVersion, kGainId, "Test Gain", "Quorindel Tests", "", "", "", "1.0.0", "Stereo gain", kEffectFeatures},
    {clap::kVersion, kNotesId, "Test Notes", "Quorindel Tests", "", "", "", "1.0.0", "Records notes",
     kInstrumentFeatures},
    {clap::kVersion, kManyParamsId, "Test Many Params", "Quorindel Tests", "", "", "", "1.0.0", "", kEffectFeatures},
    {clap::kVersion, kBareId, "Test Bare", "Quorindel Tests", "", "", "", "1.0.0", "", kEffectFeatures},
    {clap::kVersion, kToneId, "Test Tone", "Quorindel Tests", "", "", "", "1.0.0", "Sine per key, A4 = 440 Hz",
     kInstrumentFeatures},
};

constexpr clap::PluginFactory kFactory{
    [](const clap::PluginFactory*) -> std::uint32_t { return 5; },
    [](const clap::PluginFactory*, std::uint32_t i) -> const clap::PluginDescriptor* {
      return i < 5 ? &kDescriptors[i] : nullptr;
    },
    [](const clap::PluginFactory*, const clap::Host* host, const char* id) -> const clap::Plugin* {
      // Compares the text, not the address, so the host may pass its own copy of the id. An
      // unknown id gives null.
      const std::string_view want(id);
      if (want == kGainId) return (new Gain(host, &kDescriptors[0]))->plugin();
      if (want == kNotesId) return (new Notes(host, &kDescriptors[1]))->plugin();
      if (want == kManyParamsId) return (new ManyParams(host, &kDescriptors[2]))->plugin();
      if (want == kBareId) return (new Bare(host, &kDescriptors[3]))->plugin();
      if (want == kToneId) return (new Tone(host, &kDescriptors[4]))->plugin();
      return nullptr;
    }};

// One count per loaded copy of the library. Deinit lowers it, so after a matched init and deinit
// the file can be initialised again.
int g_init_count = 0;

}  // namespace
}  // namespace quorindel::testing::clap_plugins

// The tone instances alive now; `peak` (when given) receives the most that
// lived at once since the last call with `reset_peak` set, which starts the
// count again from those alive now.
QTP_EXPORT std::int32_t quorindel_test_tone_instances(std::int32_t* peak, int reset_peak) {
  using namespace quorindel::testing::clap_plugins;
  const std::int32_t live = g_tones_live.load();
  // Read before a reset, so the caller gets the old peak. If three tones were alive and two are
  // gone, a call with reset_peak returns 1 with a peak of 3, and the next peak starts from 1.
  if (peak != nullptr) *peak = g_tones_peak.load();
  if (reset_peak != 0) g_tones_peak.store(live);
  return live;
}

QTP_EXPORT const quorindel::plugins::clap::PluginEntry clap_entry{
    quorindel::plugins::clap::kVersion,
    [](const char*) {
      // The host must initialise a loaded file once: a second init fails.
      return ++quorindel::testing::clap_plugins::g_init_count == 1;
    },
    [] { --quorindel::testing::clap_plugins::g_init_count; },
    [](const char* id) -> const void* {
      return std::string_view(id) == quorindel::plugins::clap::kPluginFactoryId
                 ? &quorindel::testing::clap_plugins::kFactory
                 : nullptr;
    }};
