#pragma once
// SpscRing<T>: a fixed-capacity single-producer single-consumer ring for
// move-only values. Nothing is allocated after construction; both ends are
// wait-free. One thread pushes, one thread pops; several producers must share
// a mutex around push (the engine's command queues do).
//
//   SpscRing<Command> ring(1024);
//   Command c = ...;
//   if (!ring.try_push(std::move(c))) { /* full: c is still ours */ }
//   while (auto next = ring.try_pop()) apply(std::move(*next));

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace quorindel::core {

template <class T>
class SpscRing {
 public:
  // Room for exactly `capacity` values.
  explicit SpscRing(std::size_t capacity)
      : slots_(capacity + 1), storage_(std::make_unique<Slot[]>(capacity + 1)) {
    if (capacity == 0) throw std::invalid_argument("SpscRing needs a capacity of at least 1");
  }
  ~SpscRing() {
    while (try_pop()) {
    }
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const noexcept { return slots_ - 1; }

  // Producer side. On success the value is moved in; when the ring is full the
  // value is left untouched in the caller's hands and false is returned.
  bool try_push(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = advance(tail);
    if (next == head_.load(std::memory_order_acquire)) return false;
    ::new (storage_[tail].bytes) T(std::move(value));
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side: the oldest value, or nullopt when empty.
  std::optional<T> try_pop() noexcept(std::is_nothrow_move_constructible_v<T>) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    T* item = std::launder(reinterpret_cast<T*>(storage_[head].bytes));
    std::optional<T> out(std::move(*item));
    item->~T();
    head_.store(advance(head), std::memory_order_release);
    return out;
  }

  // Approximate when read from a third thread; exact from either end.
  bool empty() const noexcept {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  std::size_t advance(std::size_t i) const noexcept { return i + 1 == slots_ ? 0 : i + 1; }

  const std::size_t slots_;
  std::unique_ptr<Slot[]> storage_;
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace quorindel::core
