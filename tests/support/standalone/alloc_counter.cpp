// Replaces global operator new/delete with versions that count while an
// AllocationCounter is alive. Linked only into standalone test executables.
#include "support/alloc_counter.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};
std::atomic<long long> g_bytes{0};
// Set on the one thread a ThisThread counter watches.
constinit thread_local bool t_counting = false;

bool counting() noexcept { return t_counting || g_counting.load(std::memory_order_relaxed); }

// Out of line, so the compiler does not pair an inlined malloc with a
// replaced operator delete and warn about a mismatch.
[[gnu::noinline]] void* counted_alloc(std::size_t size, std::size_t alignment) {
  if (counting()) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  }
  if (size == 0) size = 1;
#ifdef _WIN32
  // Windows has no aligned_alloc; every block comes from _aligned_malloc so
  // that one free function releases them all.
  return _aligned_malloc(size, alignment > alignof(std::max_align_t) ? alignment : alignof(std::max_align_t));
#else
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

[[gnu::noinline]] void counted_free(void* p) noexcept {
  if (p != nullptr && counting()) g_frees.fetch_add(1, std::memory_order_relaxed);
#ifdef _WIN32
  _aligned_free(p);
#else
  std::free(p);
#endif
}

void* counted_alloc_or_throw(std::size_t size, std::size_t alignment) {
  if (void* p = counted_alloc(size, alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace quorindel::testing {

AllocationCounter::AllocationCounter(Threads threads) : threads_(threads) {
  g_allocations.store(0);
  g_frees.store(0);
  g_bytes.store(0);
  if (threads_ == Threads::All) {
    g_counting.store(true);
  } else {
    t_counting = true;
  }
}
AllocationCounter::~AllocationCounter() {
  if (threads_ == Threads::All) {
    g_counting.store(false);
  } else {
    t_counting = false;
  }
}
long AllocationCounter::count() const { return g_allocations.load(); }
long AllocationCounter::frees() const { return g_frees.load(); }
long long AllocationCounter::bytes() const { return g_bytes.load(); }

}  // namespace quorindel::testing

void* operator new(std::size_t size) { return counted_alloc_or_throw(size, 0); }
void* operator new[](std::size_t size) { return counted_alloc_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t al) {
  return counted_alloc_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new[](std::size_t size, std::align_val_t al) {
  return counted_alloc_or_throw(size, static_cast<std::size_t>(al));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size, 0); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
