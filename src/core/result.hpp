#pragma once
// Result<T>: a value or a human-readable failure text. Fallible operations
// whose failures reach the user return one of these; the text is shown as it
// stands ("Encryption requires a passphrase").
//
//   Result<int> parse(std::string_view s) {
//     if (s.empty()) return Failure{"empty"};
//     return 42;
//   }

#include <string>
#include <utility>
#include <variant>

namespace quorindel::core {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}   // NOLINT: implicit by design
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Precondition: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Precondition: !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

  // True when the result holds a value equal to `value`.
  friend bool operator==(const Result& result, const T& value) {
    return result.ok() && result.value() == value;
  }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), message_(std::move(failure.message)) {}  // NOLINT

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

inline Result<void> success() { return {}; }

}  // namespace quorindel::core
