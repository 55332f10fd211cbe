#pragma once
// A small base for the test plug-ins: a C++ object behind the C function
// table of clap::Plugin, built only from our own declarations.

#include <cstdint>
#include <cstring>
#include <string_view>

#include "plugins/clap/entry.hpp"
#include "plugins/clap/extensions.hpp"

#ifdef _WIN32
#define QTP_EXPORT extern "C" __declspec(dllexport)
#else
#define QTP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace quorindel::testing::clap_plugins {

namespace clap = plugins::clap;

class PluginKit {
 public:
  PluginKit(const clap::Host* host, const clap::PluginDescriptor* desc) : host_(host) {
    plugin_.desc = desc;
    plugin_.plugin_data = this;
    plugin_.init = [](const clap::Plugin* p) { return self(p)->init(); };
    plugin_.destroy = [](const clap::Plugin* p) { delete self(p); };
    plugin_.activate = [](const clap::Plugin* p, double sr, std::uint32_t lo, std::uint32_t hi) {
      return self(p)->activate(sr, lo, hi);
    };
    plugin_.deactivate = [](const clap::Plugin* p) { self(p)->deactivate(); };
    plugin_.start_processing = [](const clap::Plugin* p) { return self(p)->start_processing(); };
    plugin_.stop_processing = [](const clap::Plugin* p) { self(p)->stop_processing(); };
    plugin_.reset = [](const clap::Plugin*) {};
    plugin_.process = [](const clap::Plugin* p, const clap::Process* pr) { return self(p)->process(*pr); };
    plugin_.get_extension = [](const clap::Plugin* p, const char* id) { return self(p)->extension(id); };
    plugin_.on_main_thread = [](const clap::Plugin* p) { self(p)->on_main_thread(); };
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

 protected:
  template <class Ext>
  const Ext* host_extension(const char* id) const {
    return static_cast<const Ext*>(host_->get_extension(host_, id));
  }

  const clap::Host* host_;
  clap::Plugin plugin_{};
};

// Copies text into a fixed field, always terminated.
inline void copy_text(char* field, std::size_t size, std::string_view text) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace quorindel::testing::clap_plugins
