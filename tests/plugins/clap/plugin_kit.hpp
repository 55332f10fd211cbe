#pragma once
// A small base for the test plug-ins: a C++ object behind the C function
// table of clap::Plugin, built only from our own declarations, checking the
// thread of every call the host makes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "plugins/clap/entry.hpp"
#include "plugins/clap/extensions.hpp"

#ifdef _WIN32
#define QTP_EXPORT extern "C" __declspec(dllexport)
#else
#define QTP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace quorindel::testing::clap_plugins {

namespace clap = plugins::clap;

// Like a strict plug-in, every call the host makes is checked against the
// thread CLAP names for it: a main-thread call must come on the thread that
// created the plug-in and that the host's thread check calls main; an
// audio-thread call on a thread the host calls audio. A wrong thread is
// logged through the host's log at HOST_MISBEHAVING, in the words strict
// plug-ins use ("Host called the method clap_plugin.deactivate() on wrong
// thread! It must be called on main thread!"), and ends the process, so the
// test that made the call fails.
class PluginKit {
 public:
  PluginKit(const clap::Host* host, const clap::PluginDescriptor* desc)
      : host_(host), main_thread_(std::this_thread::get_id()) {
    plugin_.desc = desc;
    plugin_.plugin_data = this;
    plugin_.init = [](const clap::Plugin* p) {
      self(p)->on_main("clap_plugin.init()");
      return self(p)->init();
    };
    plugin_.destroy = [](const clap::Plugin* p) {
      self(p)->on_main("clap_plugin.destroy()");
      delete self(p);
    };
    plugin_.activate = [](const clap::Plugin* p, double sr, std::uint32_t lo, std::uint32_t hi) {
      self(p)->on_main("clap_plugin.activate()");
      if (self(p)->active_) self(p)->misbehaving("clap_plugin.activate() was called twice");
      self(p)->active_ = self(p)->activate(sr, lo, hi);
      return self(p)->active_;
    };
    plugin_.deactivate = [](const clap::Plugin* p) {
      self(p)->on_main("clap_plugin.deactivate()");
      if (self(p)->processing_) self(p)->misbehaving("clap_plugin.deactivate() was called while processing");
      self(p)->active_ = false;
      self(p)->deactivate();
    };
    plugin_.start_processing = [](const clap::Plugin* p) {
      self(p)->on_audio("clap_plugin.start_processing()");
      self(p)->processing_ = self(p)->start_processing();
      return self(p)->processing_;
    };
    plugin_.stop_processing = [](const clap::Plugin* p) {
      self(p)->on_audio("clap_plugin.stop_processing()");
      self(p)->processing_ = false;
      self(p)->stop_processing();
    };
    plugin_.reset = [](const clap::Plugin* p) { self(p)->on_audio("clap_plugin.reset()"); };
    plugin_.process = [](const clap::Plugin* p, const clap::Process* pr) {
      self(p)->on_audio("clap_plugin.process()");
      return self(p)->process(*pr);
    };
    plugin_.get_extension = [](const clap::Plugin* p, const char* id) { return self(p)->extension(id); };
    plugin_.on_main_thread = [](const clap::Plugin* p) {
      self(p)->on_main("clap_plugin.on_main_thread()");
      self(p)->on_main_thread();
    };
  }
  virtual ~PluginKit() = default;
  PluginKit(const PluginKit&) = delete;
  PluginKit& operator=(const PluginKit&) = delete;

  const clap::Plugin* plugin() const { return &plugin_; }

  template <class T = PluginKit>
  static T* self(const clap::Plugin* p) {
    return static_cast<T*>(static_cast<PluginKit*>(p->plugin_data));
  }

  virtual bool init() { return true; }
  virtual bool activate(double, std::uint32_t, std::uint32_t) { return true; }
  virtual void deactivate() {}
  virtual bool start_processing() { return true; }
  virtual void stop_processing() {}
  virtual std::int32_t process(const clap::Process& p) = 0;
  virtual const void* extension(const char*) { return nullptr; }
  virtual void on_main_thread() {}

  // The checks, for the extensions' functions too.
  void on_main(const char* method) const {
    const auto* tc = host_extension<clap::HostThreadCheck>(clap::kExtThreadCheck);
    const bool host_says_main = tc == nullptr || tc->is_main_thread(host_);
    if (host_says_main && std::this_thread::get_id() == main_thread_) return;
    wrong_thread(method, "main");
  }
  void on_audio(const char* method) const {
    const auto* tc = host_extension<clap::HostThreadCheck>(clap::kExtThreadCheck);
    if (tc == nullptr || tc->is_audio_thread(host_)) return;
    wrong_thread(method, "audio");
  }
  // A call CLAP allows on the main thread, or on the audio thread while the
  // plug-in is active (a parameter flush).
  void on_main_or_active_audio(const char* method) const {
    if (active_) {
      on_audio(method);
    } else {
      on_main(method);
    }
  }
  bool is_active() const { return active_; }

 protected:
  template <class Ext>
  const Ext* host_extension(const char* id) const {
    return static_cast<const Ext*>(host_->get_extension(host_, id));
  }

  [[noreturn]] void misbehaving(const std::string& text) const {
    const std::string line = "[CLAP plugin HOST_MISBEHAVING] " + text;
    if (const auto* log = host_extension<clap::HostLog>(clap::kExtLog)) {
      log->log(host_, clap::kLogHostMisbehaving, text.c_str());
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
    std::abort();
  }

  const clap::Host* host_;
  clap::Plugin plugin_{};

 private:
  [[noreturn]] void wrong_thread(const char* method, const char* which) const {
    misbehaving(std::string("Host called the method ") + method + " on wrong thread! It must be called on " + which +
                " thread!");
  }

  std::thread::id main_thread_;
  bool active_ = false;
  bool processing_ = false;
};

// Copies text into a fixed field, always terminated.
inline void copy_text(char* field, std::size_t size, std::string_view text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace quorindel::testing::clap_plugins
