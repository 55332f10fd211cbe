#include "plugins/clap_library.hpp"

#include <condition_variable>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/paths.hpp"
#include "platform/shared_library.hpp"

namespace quorindel::plugins {

namespace {

// Libraries currently loaded, by the system's handle (one per loaded file,
// however its path was spelled). An entry stays until its library's deinit
// has run, so a new load of the same file waits for the old one to finish
// closing instead of initialising the file a second time.
struct LoadedLibraries {
  std::mutex mutex;
  std::condition_variable closed;
  std::map<void*, std::weak_ptr<ClapLibrary>> by_handle;
};

LoadedLibraries& loaded() {
  static LoadedLibraries libraries;
  return libraries;
}

}  // namespace

ClapLibrary::~ClapLibrary() {
  auto& libraries = loaded();
  std::lock_guard lock(libraries.mutex);
  if (entry_ != nullptr && entry_->deinit != nullptr) entry_->deinit();
  platform::close_shared_library(handle_);
  libraries.by_handle.erase(handle_);
  libraries.closed.notify_all();
}

const void* ClapLibrary::factory(const char* factory_id) const {
  if (entry_->get_factory == nullptr) return nullptr;
  return entry_->get_factory(factory_id);
}

const clap::PluginFactory* ClapLibrary::plugin_factory() const {
  return static_cast<const clap::PluginFactory*>(factory(clap::kPluginFactoryId));
}

core::Result<std::shared_ptr<ClapLibrary>> load_clap_library(const std::filesystem::path& path) {
  const std::string text = platform::path_text(path);
  auto& libraries = loaded();
  // Held across the whole load so two threads never initialise one file twice.
  std::unique_lock lock(libraries.mutex);
  auto opened = platform::open_shared_library(path);
  if (!opened.ok()) return core::Failure{fmt::format("Failed to open CLAP library {}: {}", text, opened.error())};
  void* handle = *opened;
  for (;;) {
    const auto it = libraries.by_handle.find(handle);
    if (it == libraries.by_handle.end()) break;
    if (auto shared = it->second.lock()) {
      platform::close_shared_library(handle);  // the open library keeps its own reference
      return shared;
    }
    libraries.closed.wait(lock);  // its last holder is closing it now
  }
  const auto* entry = static_cast<const clap::PluginEntry*>(platform::shared_library_symbol(handle, clap::kEntrySymbol));
  if (entry == nullptr) {
    platform::close_shared_library(handle);
    return core::Failure{fmt::format("CLAP library {} has no clap_entry", text)};
  }
  if (!clap::version_is_compatible(entry->clap_version)) {
    const clap::Version v = entry->clap_version;
    platform::close_shared_library(handle);
    return core::Failure{fmt::format("CLAP library {} uses unsupported CLAP version {}.{}.{}", text, v.major,
                                     v.minor, v.revision)};
  }
  if (entry->init == nullptr || !entry->init(text.c_str())) {
    platform::close_shared_library(handle);
    return core::Failure{fmt::format("CLAP entry init failed for {}", text)};
  }
  std::shared_ptr<ClapLibrary> library(new ClapLibrary(text, handle, entry));
  libraries.by_handle[handle] = library;
  return library;
}

}  // namespace quorindel::plugins
