#pragma once
// Loading a shared library (a plug-in's module) and finding its symbols:
// dlopen/dlsym on Linux, LoadLibraryExW/GetProcAddress on Windows.
//
//   auto lib = open_shared_library("/usr/lib/clap/Foo.clap");   // Result<void*>
//   if (lib.ok()) {
//     void* entry = shared_library_symbol(*lib, "clap_entry");
//     close_shared_library(*lib);
//   }
//
// Opening one file twice gives the same handle (the system counts the
// opens); every successful open is matched by one close. Symbols are bound
// at once (a library with a missing dependency fails to open) and kept local
// to the library.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace quorindel::platform {

// The folder of a VST3 bundle holding this platform's module, and the
// module's file extension: "Contents/x86_64-linux/Foo.so" on Linux,
// "Contents/x86_64-win/Foo.vst3" on Windows.
#ifdef _WIN32
inline constexpr std::string_view kVst3ArchitectureFolder = "x86_64-win";
inline constexpr std::string_view kVst3ModuleExtension = ".vst3";
#elif defined(__aarch64__)
inline constexpr std::string_view kVst3ArchitectureFolder = "aarch64-linux";
inline constexpr std::string_view kVst3ModuleExtension = ".so";
#else
inline constexpr std::string_view kVst3ArchitectureFolder = "x86_64-linux";
inline constexpr std::string_view kVst3ModuleExtension = ".so";
#endif

// The library's handle; failure: the system's text for why it did not load.
core::Result<void*> open_shared_library(const std::filesystem::path& path);

// The exported symbol, or null when the library has none of that name.
void* shared_library_symbol(void* handle, const char* name) noexcept;

// Drops one open of the library (null is ignored). While a
// KeepSharedLibrariesLoaded lives, the library stays loaded instead.
void close_shared_library(void* handle) noexcept;

// While one lives (in any thread), closing a library leaves it loaded until
// the process ends. For a short-lived process that calls into plug-ins under
// a handler (the probe child): an exception thrown inside a plug-in has its
// type, text and clean-up in the plug-in's module, and unwinding to the
// handler destroys the objects holding the module open before the handler
// reads the exception and frees it. On Windows that module is really
// unloaded at its last close, and the handler faults.
class KeepSharedLibrariesLoaded {
 public:
  KeepSharedLibrariesLoaded() noexcept;
  ~KeepSharedLibrariesLoaded();
  KeepSharedLibrariesLoaded(const KeepSharedLibrariesLoaded&) = delete;
  KeepSharedLibrariesLoaded& operator=(const KeepSharedLibrariesLoaded&) = delete;
};

}  // namespace quorindel::platform
