/*
 * Wraps the system loader's open, symbol lookup and close in three functions, with a Windows or a
 * dlfcn body chosen at build time. A handle travels between them as a plain void*. Both versions
 * of close consult one process-wide count of living KeepSharedLibrariesLoaded objects and release
 * the handle only while that count is zero.
 */
#include "platform/shared_library.hpp"

#include <atomic>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.hpp"
#else
#include <dlfcn.h>
#endif

namespace quorindel::platform {

namespace {
// A count rather than a flag, so guards may overlap: with two alive it is 2, and destroying one
// leaves 1, which still holds libraries open.
std::atomic<int> g_keep_loaded{0};
}  // namespace

KeepSharedLibrariesLoaded::KeepSharedLibrariesLoaded() noexcept { g_keep_loaded.fetch_add(1); }
KeepSharedLibrariesLoaded::~KeepSharedLibrariesLoaded() { g_keep_loaded.fetch_sub(1); }

#ifdef _WIN32

core::Result<void*> open_shared_library(const std::filesystem::path& path) {
  // The library's own folder is searched for its dependencies, as a plug-in
  // bundle expects; the working folder is not.
  const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a fully qualified path, hence the conversion above.
  HMODULE module = ::LoadLibraryExW(absolute.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) return core::Failure{last_error_text()};
  return static_cast<void*>(module);
}

void* shared_library_symbol(void* handle, const char* name) noexcept {
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close_shared_library(void* handle) noexcept {
  if (handle != nullptr && g_keep_loaded.load() == 0) ::FreeLibrary(static_cast<HMODULE>(handle));
}

#else

core::Result<void*> open_shared_library(const std::filesystem::path& path) {
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    // dlerror returns null when no error is recorded, hence the fallback text.
    return core::Failure{why != nullptr ? why : "unknown error"};
  }
  return handle;
}

void* shared_library_symbol(void* handle, const char* name) noexcept {
  if (handle == nullptr) return nullptr;
  return ::dlsym(handle, name);
}

// A close skipped here is not remembered: nothing repeats it when the count returns to zero.
void close_shared_library(void* handle) noexcept {
  if (handle != nullptr && g_keep_loaded.load() == 0) ::dlclose(handle);
}

#endif

}  // namespace quorindel::platform
