#pragma once
// Guarded<T>: data that can only be reached while its mutex is held.
//
//   Guarded<Document> doc;
//   { auto d = doc.lock(); d->bpm = 120; }            // waits (UI thread)
//   if (auto d = doc.try_lock()) { read(*d); }        // real-time threads
//
// Never try_lock a Guarded the same thread already holds; pass the locked
// reference on instead.

#include <mutex>
#include <optional>
#include <utility>

namespace quorindel::core {

template <class T, class Mutex = std::mutex>
class Guarded {
 public:
  template <class U>
  class Locked {
   public:
    Locked(U& data, std::unique_lock<Mutex> lock) : data_(&data), lock_(std::move(lock)) {}
    U& operator*() const noexcept { return *data_; }
    U* operator->() const noexcept { return data_; }
    U& get() const noexcept { return *data_; }

   private:
    U* data_;
    std::unique_lock<Mutex> lock_;
  };

  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : data_(std::forward<Args>(args)...) {}
  explicit Guarded(T value) : data_(std::move(value)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked<T> lock() { return {data_, std::unique_lock<Mutex>(mutex_)}; }
  Locked<const T> lock() const { return {data_, std::unique_lock<Mutex>(mutex_)}; }

  std::optional<Locked<T>> try_lock() {
    std::unique_lock<Mutex> l(mutex_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    return Locked<T>{data_, std::move(l)};
  }

  // Runs f on the data under the lock and returns what f returns.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard<Mutex> l(mutex_);
    return std::forward<F>(f)(data_);
  }

 private:
  mutable Mutex mutex_;
  T data_;
};

}  // namespace quorindel::core
