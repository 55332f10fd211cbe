#pragma once
// Our declarations of the base of the VST3 binary interface: the scalar types,
// result codes, 16-byte interface identifiers and FUnknown, the reference-
// counted root every VST3 interface derives from, plus Ptr<T>, the owning
// reference the host keeps.
//
// Layout rules (Linux, x86-64 and AArch64): interfaces are C++ classes with
// only pure virtual functions and no virtual destructor, so the object starts
// with one pointer to a table of functions in declaration order; records are
// plain structs with natural alignment. Method names are our own (snake_case);
// only their order, parameters and results are the binary interface.
//
// Identifiers: on Linux the four 32-bit words of an identifier are stored
// big-endian one after the other (Windows: the COM GUID layout, make_iid), so make_iid(0x00000000, 0x00000000,
// 0xC0000000, 0x00000046) is the bytes 00 00 00 00  00 00 00 00  C0 00 00 00
// 00 00 00 46 (FUnknown).
//
//   Ptr<IComponent> c = query<IComponent>(unknown);   // one reference, or null
//   c->set_active(1);
//   // released when `c` goes out of scope

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quorindel::plugins::vst3 {

// --- scalar types -----------------------------------------------------------

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char8*;          // an identifier passed as 16 raw bytes
using String128 = char16[128];           // UTF-16, zero-terminated
using Tuid = std::array<char8, 16>;      // interface or class identifier

#ifdef _WIN32
// Result codes as Windows builds define them: the COM values.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002U);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057U);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001U);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005U);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFU);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000EU);
#else
// Result codes as Linux builds define them (not the Windows COM values).
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// The identifier of four 32-bit words in the platform's byte order: on Linux
// big-endian words; on Windows the COM GUID layout (the first word
// little-endian, the second as two little-endian halves, high half first,
// the last two big-endian).
constexpr Tuid make_iid(uint32 l1, uint32 l2, uint32 l3, uint32 l4) noexcept {
  Tuid id{};
  const uint32 words[4] = {l1, l2, l3, l4};
  for (std::size_t w = 0; w < 4; ++w) {
    for (std::size_t b = 0; b < 4; ++b) {
      id[w * 4 + b] = static_cast<char8>(static_cast<uint8>((words[w] >> (24 - 8 * b)) & 0xFFu));
    }
  }
#ifdef _WIN32
  constexpr std::size_t kComOrder[8] = {3, 2, 1, 0, 5, 4, 7, 6};
  const Tuid big_endian = id;
  for (std::size_t i = 0; i < 8; ++i) id[i] = big_endian[kComOrder[i]];
#endif
  return id;
}

// True when the 16 bytes at `raw` are the identifier `id`. A null pointer
// matches nothing.
inline bool iid_equal(const char8* raw, const Tuid& id) noexcept {
  return raw != nullptr && std::memcmp(raw, id.data(), id.size()) == 0;
}

// --- FUnknown ----------------------------------------------------------------

class FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

  // Stores a new reference to the interface `iid` in *obj and returns
  // kResultOk, or stores null and returns kNoInterface.
  virtual tresult query_interface(const char8* iid, void** obj) = 0;
  // Reference count after the change.
  virtual uint32 add_ref() = 0;
  virtual uint32 release() = 0;

 protected:
  FUnknown() = default;
  FUnknown(const FUnknown&) = default;
  FUnknown& operator=(const FUnknown&) = default;
  ~FUnknown() = default;
};

// --- Ptr: one owned reference ------------------------------------------------

// Holds exactly one reference to a VST3 object and releases it once. Copies
// add a reference; moves transfer it. adopt() takes over a reference the
// caller already owns (what create_instance and query_interface hand out);
// share() adds one.
template <class T>
class Ptr {
 public:
  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}
  Ptr(const Ptr& other) noexcept : p_(other.p_) {
    if (p_) p_->add_ref();
  }
  Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ptr() { reset(); }

  static Ptr adopt(T* p) noexcept {
    Ptr out;
    out.p_ = p;
    return out;
  }
  static Ptr share(T* p) noexcept {
    if (p) p->add_ref();
    return adopt(p);
  }

  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->release();
  }
  // Gives up ownership without releasing.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// A new reference to interface I of `object`, or null when it has none (or
// when `object` is null). The plug-in's answer is trusted only when it also
// returned a pointer.
template <class I, class U>
Ptr<I> query(U* object) {
  if (object == nullptr) return {};
  void* out = nullptr;
  const tresult r = object->query_interface(I::iid.data(), &out);
  if (r != kResultOk || out == nullptr) return {};
  return Ptr<I>::adopt(static_cast<I*>(out));
}

static_assert(sizeof(Tuid) == 16);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(TChar) == 2);

}  // namespace quorindel::plugins::vst3
