#pragma once
// RetireRing: where the audio thread puts what an engine command replaced
// (old processor lists, plug-in instrument sources, clip lists, record-buffer
// handles, leftover command payloads) so that a non-real-time thread destroys
// it. Tearing down a hosted plug-in can take locks, free large buffers or
// call into the plug-in's library, none of which may happen inside the
// device callback.
//
//   auto retire = std::make_shared<RetireRing>();        // start-up: room is allocated once
//   retire->retire(std::move(old_processors));           // audio thread
//   retire->collect();                                   // scheduler pass or UI frame: destroys them
//
// The audio thread is the one producer. When the ring is full the object is
// destroyed in place, on the producer's thread, as the last resort, and the
// ring counts it (overflow_count) so tests and the status line can see it. Any
// thread may collect; concurrent collectors do not wait for each other (one
// collects, the others return 0 at once), so the scheduler never waits for
// the UI here. Objects of up to kRetiredObjectBytes whose move constructor
// does not throw can be retired; nothing is allocated after construction.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "core/spsc_ring.hpp"

namespace quorindel::audio {

// Room for one retired object (an engine command fits).
inline constexpr std::size_t kRetiredObjectBytes = 256;
// Room of the live engine's ring: far more than one command drain replaces.
inline constexpr std::size_t kRetireRingCapacity = 512;

// One object of any nothrow-movable type held by value until it is destroyed.
class RetiredObject {
 public:
  RetiredObject() noexcept = default;

  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, RetiredObject> && !std::is_lvalue_reference_v<T>)
  explicit RetiredObject(T&& object) noexcept {
    using V = std::remove_cvref_t<T>;
    static_assert(sizeof(V) <= kRetiredObjectBytes, "raise kRetiredObjectBytes to retire this type");
    static_assert(alignof(V) <= alignof(std::max_align_t), "over-aligned types cannot be retired");
    static_assert(std::is_nothrow_move_constructible_v<V>, "a retired type must move without throwing");
    ::new (storage_) V(std::move(object));
    ops_ = &kOps<V>;
  }

  RetiredObject(RetiredObject&& other) noexcept { take(other); }
  RetiredObject& operator=(RetiredObject&& other) noexcept {
    if (this != &other) {
      reset();
      take(other);
    }
    return *this;
  }
  RetiredObject(const RetiredObject&) = delete;
  RetiredObject& operator=(const RetiredObject&) = delete;
  ~RetiredObject() { reset(); }

  bool empty() const noexcept { return ops_ == nullptr; }

  // Destroys the held object now.
  void reset() noexcept {
    if (ops_ != nullptr) {
      ops_->destroy(storage_);
      ops_ = nullptr;
    }
  }

 private:
  struct Ops {
    void (*relocate)(void* to, void* from) noexcept;  // move-construct at `to`, destroy `from`
    void (*destroy)(void* at) noexcept;
  };
  template <class V>
  static constexpr Ops kOps{
      [](void* to, void* from) noexcept {
        V* source = std::launder(static_cast<V*>(from));
        ::new (to) V(std::move(*source));
        source->~V();
      },
      [](void* at) noexcept { std::launder(static_cast<V*>(at))->~V(); },
  };

  void take(RetiredObject& other) noexcept {
    if (other.ops_ == nullptr) return;
    other.ops_->relocate(storage_, other.storage_);
    ops_ = other.ops_;
    other.ops_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[kRetiredObjectBytes];
  const Ops* ops_ = nullptr;
};

class RetireRing {
 public:
  explicit RetireRing(std::size_t capacity = kRetireRingCapacity) : ring_(capacity) {}
  RetireRing(const RetireRing&) = delete;
  RetireRing& operator=(const RetireRing&) = delete;

  std::size_t capacity() const noexcept { return ring_.capacity(); }

  // Producer (the audio thread). Hands the object over and returns true;
  // when the ring is full, destroys it here and returns false.
  template <class T>
    requires(!std::is_lvalue_reference_v<T>)
  bool retire(T&& object) noexcept {
    RetiredObject held(std::move(object));
    if (ring_.try_push(std::move(held))) return true;
    overflows_.fetch_add(1, std::memory_order_relaxed);
    return false;  // `held` dies here
  }

  // Like retire, but an object that owns no heap memory is simply dropped:
  // a container with no room reserved (an emptied vector that kept its room
  // still owns it and is retired), a null pointer. False when dropped or
  // destroyed in place.
  template <class T>
    requires(!std::is_lvalue_reference_v<T>)
  bool retire_unless_empty(T&& object) noexcept {
    if constexpr (requires { object.capacity(); }) {
      if (object.capacity() == 0) return false;
    } else if constexpr (requires { object.empty(); }) {
      if (object.empty()) return false;
    } else if constexpr (requires { static_cast<bool>(object); }) {
      if (!static_cast<bool>(object)) return false;
    }
    return retire(std::move(object));
  }

  // Objects destroyed in place because the ring was full, since creation.
  std::uint64_t overflow_count() const noexcept { return overflows_.load(std::memory_order_relaxed); }

  // Consumer (a non-real-time thread): destroys everything handed over so
  // far and returns how many objects that was. Returns 0 at once while
  // another thread is collecting.
  std::size_t collect() noexcept;

 private:
  core::SpscRing<RetiredObject> ring_;
  std::mutex collect_mutex_;
  std::atomic<std::uint64_t> overflows_{0};
};

using SharedRetireRing = std::shared_ptr<RetireRing>;

}  // namespace quorindel::audio
