#pragma once
// Access to the VST3 test bundles built by tests/plugins/vst3: their paths
// and the record each bundle keeps of the host's calls. The fixture opens
// the bundle's library itself, so the record lives across loads and
// releases, and resets it first.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/paths.hpp"
#include "platform/shared_library.hpp"
#include "vst3/test_record.hpp"

namespace quorindel::testing {

inline std::filesystem::path vst3_bundle_path(const std::string& name) {
  return std::filesystem::path(QUORINDEL_TEST_VST3_DIR) / (name + ".vst3");
}

inline std::filesystem::path vst3_module_path(const std::string& name) {
  return vst3_bundle_path(name) / "Contents" / platform::kVst3ArchitectureFolder /
         (name + std::string(platform::kVst3ModuleExtension));
}

// A bundle's module inside a folder, relative: "Name.vst3/Contents/<this
// system's architecture folder>/<file><this system's module extension>".
inline std::string vst3_module_in_bundle(const std::string& bundle, const std::string& file) {
  return bundle + ".vst3/Contents/" + std::string(platform::kVst3ArchitectureFolder) + "/" + file +
         std::string(platform::kVst3ModuleExtension);
}

class Vst3TestBundle {
 public:
  explicit Vst3TestBundle(const std::string& name) : path_(platform::path_text(vst3_bundle_path(name))) {
    auto handle = platform::open_shared_library(vst3_module_path(name));
    if (!handle.ok()) throw std::runtime_error("cannot open test bundle " + name + ": " + handle.error());
    handle_ = *handle;
    record_fn_ = reinterpret_cast<QuorindelVst3TestRecordFn>(
        platform::shared_library_symbol(handle_, "quorindel_vst3_test_record"));
    reset_fn_ = reinterpret_cast<QuorindelVst3TestResetFn>(
        platform::shared_library_symbol(handle_, "quorindel_vst3_test_reset"));
    if (record_fn_ == nullptr || reset_fn_ == nullptr) throw std::runtime_error("test bundle without record");
    reset_fn_();
  }
  ~Vst3TestBundle() { platform::close_shared_library(handle_); }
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
