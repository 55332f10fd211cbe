#pragma once
// FlatMap<K, V>: a map kept as one vector of (key, value) pairs sorted by key.
// Lookups are binary searches; insertion shifts the tail. Meant for small
// maps on real-time paths: clear() keeps the room, so a map that was reserved
// (or has grown once) takes its usual entries again without allocating, and
// copy-assigning into a map with enough room does not allocate either.
//
//   FlatMap<std::uint64_t, float> levels;
//   levels.reserve(32);
//   levels[7] = 0.5f;  levels[2] = 0.25f;       // iteration: (2, 0.25), (7, 0.5)
//   levels.find(7);                              // -> pointer to 0.5f
//   levels.clear();                              // capacity stays 32
//
// Iterators and pointers into the map are invalidated by any insertion or
// erasure.

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

namespace quorindel::core {

template <class K, class V>
class FlatMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  FlatMap() = default;

  std::size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  std::size_t capacity() const noexcept { return items_.capacity(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  // Removes every entry and keeps the room.
  void clear() noexcept { items_.clear(); }

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }

  // The value under `key`, or nullptr.
  V* find(const K& key) noexcept {
    const auto it = lower(key);
    return it != items_.end() && !(key < it->first) ? &it->second : nullptr;
  }
  const V* find(const K& key) const noexcept {
    const auto it = lower(key);
    return it != items_.end() && !(key < it->first) ? &it->second : nullptr;
  }
  bool contains(const K& key) const noexcept { return find(key) != nullptr; }

  // The value under `key`, inserted from `args` when absent; the bool tells
  // whether it was inserted.
  template <class... Args>
  std::pair<V*, bool> try_emplace(const K& key, Args&&... args) {
    auto it = lower(key);
    if (it != items_.end() && !(key < it->first)) return {&it->second, false};
    it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    return {&it->second, true};
  }
  // The value under `key`, default-constructed when absent.
  V& operator[](const K& key) { return *try_emplace(key).first; }
  // Stores `value` under `key`, replacing any value there.
  template <class U>
  V& insert_or_assign(const K& key, U&& value) {
    V* v = try_emplace(key).first;
    *v = std::forward<U>(value);
    return *v;
  }
  // Appends an entry whose key is greater than every key present (no search,
  // no shift); the caller guarantees the order.
  template <class U>
  void push_back_sorted(const K& key, U&& value) {
    items_.emplace_back(key, std::forward<U>(value));
  }
  // Removes the entry under `key`; false when there was none.
  bool erase(const K& key) {
    const auto it = lower(key);
    if (it == items_.end() || key < it->first) return false;
    items_.erase(it);
    return true;
  }

  friend bool operator==(const FlatMap&, const FlatMap&) = default;

 private:
  iterator lower(const K& key) noexcept {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, const K& k) { return item.first < k; });
  }
  const_iterator lower(const K& key) const noexcept {
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, const K& k) { return item.first < k; });
  }

  std::vector<value_type> items_;
};

}  // namespace quorindel::core
