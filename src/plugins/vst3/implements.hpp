#pragma once
// Implements<I...>: reference counting and query_interface for an object that
// offers the VST3 interfaces I... — the host's own objects (streams, the host
// application, parameter and event lists) and the test plug-ins use it.
//
//   class Stream final : public Implements<IBStream> { ... };
//   Ptr<Stream> s = make_object<Stream>();    // count 1, owned by `s`
//
// The count starts at 1 (the creator's reference); the object deletes itself
// when the last reference is released. query_interface answers FUnknown, each
// listed interface and the interfaces those derive from (IPluginBase,
// IPluginFactory, IPluginFactory2).

#include <atomic>
#include <type_traits>

#include "plugins/vst3/controller.hpp"

namespace quorindel::plugins::vst3 {

template <class First, class... Rest>
class Implements : public First, public Rest... {
 public:
  Implements() = default;
  Implements(const Implements&) = delete;
  Implements& operator=(const Implements&) = delete;
  virtual ~Implements() = default;

  tresult query_interface(const char8* iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kNoInterface;
    if (iid_equal(iid, FUnknown::iid)) {
      *obj = static_cast<FUnknown*>(static_cast<First*>(this));
    } else if (!(find<First>(iid, obj) || (find<Rest>(iid, obj) || ...))) {
      return kNoInterface;
    }
    add_ref();
    return kResultOk;
  }

  uint32 add_ref() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  uint32 release() override {
    const uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // The current count (for tests and diagnostics).
  uint32 reference_count() const noexcept { return refs_.load(std::memory_order_relaxed); }

 private:
  template <class I>
  bool find(const char8* iid, void** obj) {
    I* self = static_cast<I*>(this);
    if (iid_equal(iid, I::iid)) {
      *obj = self;
      return true;
    }
    if constexpr (std::is_base_of_v<IPluginBase, I>) {
      if (iid_equal(iid, IPluginBase::iid)) {
        *obj = static_cast<IPluginBase*>(self);
        return true;
      }
    }
    if constexpr (std::is_base_of_v<IPluginFactory, I>) {
      if (iid_equal(iid, IPluginFactory::iid)) {
        *obj = static_cast<IPluginFactory*>(self);
        return true;
      }
    }
    if constexpr (std::is_base_of_v<IPluginFactory2, I>) {
      if (iid_equal(iid, IPluginFactory2::iid)) {
        *obj = static_cast<IPluginFactory2*>(self);
        return true;
      }
    }
    return false;
  }

  std::atomic<uint32> refs_{1};
};

// A new object with one reference, owned by the returned pointer.
template <class T, class... Args>
Ptr<T> make_object(Args&&... args) {
  return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace quorindel::plugins::vst3
