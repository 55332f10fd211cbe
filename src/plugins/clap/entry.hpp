#pragma once
// Our declarations of the CLAP binary interface: the version record, the
// library entry, the plug-in factory, the plug-in descriptor, the plug-in and
// the host. Layouts follow the published C structs (natural alignment on
// x86-64 / AArch64: pointers 8 bytes); the static_asserts pin every size and
// offset, so a plug-in built against the format's own headers and the host
// built from these agree byte for byte.
//
// A CLAP file is a shared library exporting one data symbol, "clap_entry"
// (a PluginEntry). The host calls init(path) once per load, asks the entry
// for the factory "clap.plugin-factory", creates plug-ins from it, and calls
// deinit() before unloading:
//
//   auto* entry = static_cast<const clap::PluginEntry*>(dlsym(lib, clap::kEntrySymbol));
//   entry->init("/p/Foo.clap");
//   auto* factory = static_cast<const clap::PluginFactory*>(entry->get_factory(clap::kPluginFactoryId));
//   const clap::Plugin* p = factory->create_plugin(factory, &host, "com.foo.bar");
//   p->init(p);  ...  p->destroy(p);
//   entry->deinit();
//
// Every function pointer may be called only from the thread the format
// assigns it (main thread unless marked [audio]).

#include <cstddef>
#include <cstdint>

#include "plugins/clap/process.hpp"

namespace quorindel::plugins::clap {

// [SECTION] version -------------------------------------------------------------

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t revision = 0;
};
static_assert(sizeof(Version) == 12);
static_assert(offsetof(Version, major) == 0);
static_assert(offsetof(Version, minor) == 4);
static_assert(offsetof(Version, revision) == 8);

// The interface version these declarations describe: 1.2.2.
inline constexpr Version kVersion{1, 2, 2};

// Every 1.x version is binary compatible with every other; 0.x ones were
// drafts and are refused.
constexpr bool version_is_compatible(const Version& v) noexcept { return v.major >= 1; }

// [SECTION] plug-in descriptor --------------------------------------------------

// What a factory says about one plug-in. Texts are UTF-8, owned by the
// plug-in library; `features` is a null-terminated array of texts.
struct PluginDescriptor {
  Version clap_version;
  const char* id = nullptr;           // reverse-domain id, e.g. "com.vendor.synth"
  const char* name = nullptr;
  const char* vendor = nullptr;
  const char* url = nullptr;
  const char* manual_url = nullptr;
  const char* support_url = nullptr;
  const char* version = nullptr;
  const char* description = nullptr;
  const char* const* features = nullptr;
};
static_assert(sizeof(PluginDescriptor) == 88);
static_assert(offsetof(PluginDescriptor, clap_version) == 0);
static_assert(offsetof(PluginDescriptor, id) == 16);
static_assert(offsetof(PluginDescriptor, name) == 24);
static_assert(offsetof(PluginDescriptor, vendor) == 32);
static_assert(offsetof(PluginDescriptor, url) == 40);
static_assert(offsetof(PluginDescriptor, manual_url) == 48);
static_assert(offsetof(PluginDescriptor, support_url) == 56);
static_assert(offsetof(PluginDescriptor, version) == 64);
static_assert(offsetof(PluginDescriptor, description) == 72);
static_assert(offsetof(PluginDescriptor, features) == 80);

// [SECTION] host ----------------------------------------------------------------

// The host as a plug-in sees it. host_data is the host's own pointer.
struct Host {
  Version clap_version;
  void* host_data = nullptr;
  const char* name = nullptr;
  const char* vendor = nullptr;
  const char* url = nullptr;
  const char* version = nullptr;
  // Returns the host's extension of that id, or nullptr. [thread-safe]
  const void* (*get_extension)(const Host* host, const char* extension_id) = nullptr;
  // The plug-in asks to be deactivated and activated again. [thread-safe]
  void (*request_restart)(const Host* host) = nullptr;
  // The plug-in asks to be activated and processed. [thread-safe]
  void (*request_process)(const Host* host) = nullptr;
  // The plug-in asks for on_main_thread() to be called. [thread-safe]
  void (*request_callback)(const Host* host) = nullptr;
};
static_assert(sizeof(Host) == 88);
static_assert(offsetof(Host, clap_version) == 0);
static_assert(offsetof(Host, host_data) == 16);
static_assert(offsetof(Host, name) == 24);
static_assert(offsetof(Host, vendor) == 32);
static_assert(offsetof(Host, url) == 40);
static_assert(offsetof(Host, version) == 48);
static_assert(offsetof(Host, get_extension) == 56);
static_assert(offsetof(Host, request_restart) == 64);
static_assert(offsetof(Host, request_process) == 72);
static_assert(offsetof(Host, request_callback) == 80);

// [SECTION] plug-in -------------------------------------------------------------

struct Plugin {
  const PluginDescriptor* desc = nullptr;
  void* plugin_data = nullptr;  // the plug-in's own pointer
  // Must be called once after create_plugin, before anything else.
  bool (*init)(const Plugin* plugin) = nullptr;
  // Frees the plug-in; it must be deactivated first.
  void (*destroy)(const Plugin* plugin) = nullptr;
  // Prepares processing at this rate and block-size range; may allocate.
  bool (*activate)(const Plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                   std::uint32_t max_frames_count) = nullptr;
  void (*deactivate)(const Plugin* plugin) = nullptr;
  // [audio] Called before the first process call after activation.
  bool (*start_processing)(const Plugin* plugin) = nullptr;
  // [audio]
  void (*stop_processing)(const Plugin* plugin) = nullptr;
  // [audio] Clears buffers and voices.
  void (*reset)(const Plugin* plugin) = nullptr;
  // [audio] Processes one block; returns a kProcess... status.
  std::int32_t (*process)(const Plugin* plugin, const Process* process) = nullptr;
  // [thread-safe] The plug-in's extension of that id, or nullptr.
  const void* (*get_extension)(const Plugin* plugin, const char* id) = nullptr;
  // Answers request_callback.
  void (*on_main_thread)(const Plugin* plugin) = nullptr;
};
static_assert(sizeof(Plugin) == 96);
static_assert(offsetof(Plugin, desc) == 0);
static_assert(offsetof(Plugin, plugin_data) == 8);
static_assert(offsetof(Plugin, init) == 16);
static_assert(offsetof(Plugin, destroy) == 24);
static_assert(offsetof(Plugin, activate) == 32);
static_assert(offsetof(Plugin, deactivate) == 40);
static_assert(offsetof(Plugin, start_processing) == 48);
static_assert(offsetof(Plugin, stop_processing) == 56);
static_assert(offsetof(Plugin, reset) == 64);
static_assert(offsetof(Plugin, process) == 72);
static_assert(offsetof(Plugin, get_extension) == 80);
static_assert(offsetof(Plugin, on_main_thread) == 88);

// [SECTION] factory -------------------------------------------------------------

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginFactory {
  std::uint32_t (*get_plugin_count)(const PluginFactory* factory) = nullptr;
  // nullptr when the index is out of range.
  const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, std::uint32_t index) = nullptr;
  // A new plug-in, not yet initialised; nullptr on failure.
  const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id) = nullptr;
};
static_assert(sizeof(PluginFactory) == 24);
static_assert(offsetof(PluginFactory, get_plugin_count) == 0);
static_assert(offsetof(PluginFactory, get_plugin_descriptor) == 8);
static_assert(offsetof(PluginFactory, create_plugin) == 16);

// [SECTION] entry ---------------------------------------------------------------

inline constexpr char kEntrySymbol[] = "clap_entry";

struct PluginEntry {
  Version clap_version;
  // Called once after loading, with the path of the CLAP file.
  bool (*init)(const char* plugin_path) = nullptr;
  // Called once before unloading.
  void (*deinit)() = nullptr;
  // The factory of that id, or nullptr.
  const void* (*get_factory)(const char* factory_id) = nullptr;
};
static_assert(sizeof(PluginEntry) == 40);
static_assert(offsetof(PluginEntry, clap_version) == 0);
static_assert(offsetof(PluginEntry, init) == 16);
static_assert(offsetof(PluginEntry, deinit) == 24);
static_assert(offsetof(PluginEntry, get_factory) == 32);

}  // namespace quorindel::plugins::clap
