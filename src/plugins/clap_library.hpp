#pragma once
// ClapLibrary: one loaded CLAP file — its shared library and its initialised
// entry. A CLAP file may be initialised only once while it is loaded, so loads
// of the same file (under any spelling of its path, links included) share one
// ClapLibrary: the first load opens the library and
// calls the entry's init with the path, the last release calls deinit and
// closes it.
//
//   auto lib = load_clap_library("/p/Gain.clap");       // Result<shared_ptr>
//   if (!lib.ok()) report(lib.error());  // "Failed to open CLAP library /p/Gain.clap: ..."
//   auto* factory = (*lib)->plugin_factory();           // nullptr when absent
//
// Thread-safe: any thread may load and release.

#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "plugins/clap/entry.hpp"

namespace quorindel::plugins {

class ClapLibrary {
 public:
  ~ClapLibrary();
  ClapLibrary(const ClapLibrary&) = delete;
  ClapLibrary& operator=(const ClapLibrary&) = delete;

  const std::string& path() const noexcept { return path_; }
  const clap::PluginEntry& entry() const noexcept { return *entry_; }

  // The entry's factory of that id, or nullptr.
  const void* factory(const char* factory_id) const;
  // The entry's "clap.plugin-factory", or nullptr.
  const clap::PluginFactory* plugin_factory() const;

 private:
  friend core::Result<std::shared_ptr<ClapLibrary>> load_clap_library(const std::filesystem::path& path);
  ClapLibrary(std::string path, void* handle, const clap::PluginEntry* entry)
      : path_(std::move(path)), handle_(handle), entry_(entry) {}

  std::string path_;
  void* handle_;
  const clap::PluginEntry* entry_;
};

// Opens the CLAP file (or shares the one already open for the same file, under
// any spelling of its path) and
// initialises its entry. Failure texts:
//   "Failed to open CLAP library {path}: {system text}"
//   "CLAP library {path} has no clap_entry"
//   "CLAP library {path} uses unsupported CLAP version {major}.{minor}.{revision}"
//   "CLAP entry init failed for {path}"
core::Result<std::shared_ptr<ClapLibrary>> load_clap_library(const std::filesystem::path& path);

}  // namespace quorindel::plugins
