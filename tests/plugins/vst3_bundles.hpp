#pragma once
// Access to the VST3 test bundles built by tests/plugins/vst3: their paths
// and the record each bundle keeps of the host's calls. The fixture opens
// the bundle's library itself, so the record lives across loads and
// releases, and resets it first.

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "vst3/test_record.hpp"

namespace quorindel::testing {

inline std::filesystem::path vst3_bundle_path(const std::string& name) {
  return std::filesystem::path(QUORINDEL_TEST_VST3_DIR) / (name + ".vst3");
}

inline std::filesystem::path vst3_module_path(const std::string& name) {
#if defined(__aarch64__)
  return vst3_bundle_path(name) / "Contents" / "aarch64-linux" / (name + ".so");
#else
  return vst3_bundle_path(name) / "Contents" / "x86_64-linux" / (name + ".so");
#endif
}

class Vst3TestBundle {
 public:
  explicit Vst3TestBundle(const std::string& name) : path_(vst3_bundle_path(name).string()) {
    handle_ = ::dlopen(vst3_module_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot open test bundle " + name);
    record_fn_ = reinterpret_cast<QuorindelVst3TestRecordFn>(::dlsym(handle_, "quorindel_vst3_test_record"));
    reset_fn_ = reinterpret_cast<QuorindelVst3TestResetFn>(::dlsym(handle_, "quorindel_vst3_test_reset"));
    if (record_fn_ == nullptr || reset_fn_ == nullptr) throw std::runtime_error("test bundle without record");
    reset_fn_();
  }
  ~Vst3TestBundle() { ::dlclose(handle_); }
  Vst3TestBundle(const Vst3TestBundle&) = delete;
  Vst3TestBundle& operator=(const Vst3TestBundle&) = delete;

  const std::string& path() const noexcept { return path_; }
  Vst3TestRecord& record() const { return *record_fn_(); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  QuorindelVst3TestRecordFn record_fn_ = nullptr;
  QuorindelVst3TestResetFn reset_fn_ = nullptr;
};

}  // namespace quorindel::testing
