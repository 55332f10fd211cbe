/*
 * Implements the objects that plug-in code calls back into: a byte stream for state, a typed
 * attribute map with the messages that carry it, a factory for both of these, and a receiver for
 * edits. Work that may allocate runs inside at_boundary, which turns exceptions into result codes.
 * The attribute list and the edit receiver each guard their data with a mutex. The stream has
 * none, so its users must take turns.
 */
#include "plugins/vst3_host_objects.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "plugins/vst3/text.hpp"

namespace quorindel::plugins {

using namespace vst3;

namespace {

// Every method here is called from plug-in code: nothing may escape into it.
template <class F>
tresult at_boundary(F&& f) noexcept {
  // The handler for bad_alloc must come first, since the catch-all below would otherwise take it
  // and report an internal error.
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
}

}  // namespace

// --- Vst3MemoryStream ------------------------------------------------------------

tresult Vst3MemoryStream::read(void* buffer, int32 num_bytes, int32* num_bytes_read) {
  // Cleared before the checks, so the caller finds a defined count even when the call is refused.
  if (num_bytes_read) *num_bytes_read = 0;
  if (num_bytes < 0 || (buffer == nullptr && num_bytes > 0)) return kInvalidArgument;
  // take_bytes empties the buffer but leaves position_ where it was, so the position can lie past
  // the end. Without the test the unsigned subtraction would wrap to a huge count.
  const std::size_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  // With 10 bytes and position 8, a request for 4 copies 2 and still returns kResultOk. At the end
  // it copies 0, also with kResultOk, so callers must look at the count.
  const std::size_t n = std::min(left, static_cast<std::size_t>(num_bytes));
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (num_bytes_read) *num_bytes_read = static_cast<int32>(n);
  return kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32 num_bytes, int32* num_bytes_written) {
  return at_boundary([&]() -> tresult {
    if (num_bytes_written) *num_bytes_written = 0;
    if (num_bytes < 0 || (buffer == nullptr && num_bytes > 0)) return kInvalidArgument;
    const std::size_t n = static_cast<std::size_t>(num_bytes);
    // Only grows: 10 bytes, position 8 and a write of 4 give size 12, while a write in the middle
    // keeps the bytes after it. If the allocation fails, the position has not moved and the
    // reported count is still 0.
    if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
    if (n > 0) std::memcpy(bytes_.data() + position_, buffer, n);
    position_ += n;
    if (num_bytes_written) *num_bytes_written = num_bytes;
    return kResultOk;
  });
}

tresult Vst3MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  switch (mode) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = static_cast<int64>(position_); break;
    case kSeekEnd: base = static_cast<int64>(bytes_.size()); break;
    default: return kInvalidArgument;
  }
  const int64 size = static_cast<int64>(bytes_.size());
  // The first test compares without adding, so a very large pos cannot overflow. With size 10 and
  // base 8, a pos of 3 fails as 8 > 7, while 2 lands exactly on the end and is allowed. A refused
  // seek changes neither the position nor *result.
  if ((pos > 0 && base > size - pos) || base + pos < 0 || base + pos > size) return kInvalidArgument;
  position_ = static_cast<std::size_t>(base + pos);
  if (result) *result = static_cast<int64>(position_);
  return kResultOk;
}

tresult Vst3MemoryStream::tell(int64* pos) {
  if (pos == nullptr) return kInvalidArgument;
  *pos = static_cast<int64>(position_);
  return kResultOk;
}

// --- Vst3AttributeList --------------------------------------------------------------

tresult Vst3AttributeList::set_int(AttrId id, int64 value) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    // Replaces whatever the id held before, even a value of another type. The key is a copy, so
    // the caller's id need not outlive the call.
    values_[id] = value;
    return kResultOk;
  });
}

tresult Vst3AttributeList::get_int(AttrId id, int64& value) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string_view(id));
    // A missing id and a value of another type give the same answer, and the output is left
    // untouched: after set_int, get_float on that id returns kResultFalse. No conversion takes
    // place.
    if (it == values_.end() || !std::holds_alternative<int64>(it->second)) return kResultFalse;
    value = std::get<int64>(it->second);
    return kResultOk;
  });
}

tresult Vst3AttributeList::set_float(AttrId id, double value) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    values_[id] = value;
    return kResultOk;
  });
}

tresult Vst3AttributeList::get_float(AttrId id, double& value) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string_view(id));
    if (it == values_.end() || !std::holds_alternative<double>(it->second)) return kResultFalse;
    value = std::get<double>(it->second);
    return kResultOk;
  });
}

tresult Vst3AttributeList::set_string(AttrId id, const TChar* string) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr || string == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    // Copies up to the first zero character, so the input must be terminated.
    values_[id] = std::u16string(string);
    return kResultOk;
  });
}

tresult Vst3AttributeList::get_string(AttrId id, TChar* string, uint32 size_in_bytes) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr || string == nullptr || size_in_bytes < sizeof(TChar)) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string_view(id));
    if (it == values_.end() || !std::holds_alternative<std::u16string>(it->second)) return kResultFalse;
    const std::u16string& s = std::get<std::u16string>(it->second);
    // The size is in bytes and one unit is kept for the terminator. A buffer of 8 bytes has room
    // for 3 characters, so "Gain" comes back as "Gai" with kResultOk. The size check above keeps
    // this subtraction from going below zero.
    const std::size_t room = size_in_bytes / sizeof(TChar) - 1;
    const std::size_t n = std::min(room, s.size());
    std::copy_n(s.data(), n, string);
    string[n] = 0;
    return kResultOk;
  });
}

tresult Vst3AttributeList::set_binary(AttrId id, const void* data, uint32 size_in_bytes) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr || (data == nullptr && size_in_bytes > 0)) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto* p = static_cast<const std::uint8_t*>(data);
    // A null pointer with size 0 is accepted and stores an empty vector, which get_binary finds as
    // a present value.
    values_[id] = std::vector<std::uint8_t>(p, p + size_in_bytes);
    return kResultOk;
  });
}

tresult Vst3AttributeList::get_binary(AttrId id, const void*& data, uint32& size_in_bytes) {
  return at_boundary([&]() -> tresult {
    if (id == nullptr) return kInvalidArgument;
    std::lock_guard lock(mutex_);
    const auto it = values_.find(std::string_view(id));
    if (it == values_.end() || !std::holds_alternative<std::vector<std::uint8_t>>(it->second)) return kResultFalse;
    const auto& bytes = std::get<std::vector<std::uint8_t>>(it->second);
    // Hands out a pointer into the stored vector, not a copy. It holds until the same id is set
    // again or the list is destroyed; setting other ids does not move it, as map entries stay in
    // place.
    data = bytes.data();
    size_in_bytes = static_cast<uint32>(bytes.size());
    return kResultOk;
  });
}

// --- Vst3Message / Vst3HostApplication ---------------------------------------------------

Vst3Message::Vst3Message() : attributes_(make_object<Vst3AttributeList>()) {}

void Vst3Message::set_message_id(FIDString id) {
  (void)at_boundary([&] {
    // A null id is stored as empty text. The interface returns nothing here, so a failed
    // allocation is dropped. The pointer from get_message_id refers to this string and must not be
    // used after the id changes.
    id_ = id != nullptr ? id : "";
    return kResultOk;
  });
}

tresult Vst3HostApplication::get_name(String128 name) {
  if (name == nullptr) return kInvalidArgument;
  to_utf16("Quorindel", name, 128);
  return kResultOk;
}

tresult Vst3HostApplication::create_instance(char8* cid, char8* iid, void** obj) {
  return at_boundary([&]() -> tresult {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // Both ids must name the same interface; a message class asked for as an attribute list ends
    // in kResultFalse with *obj null.
    if (iid_equal(cid, IMessage::iid) && iid_equal(iid, IMessage::iid)) {
      auto m = make_object<Vst3Message>();
      // query_interface gives the caller a reference of its own. The local pointer then drops its
      // one on return, which leaves the caller as the sole owner.
      return m->query_interface(iid, obj);
    }
    if (iid_equal(cid, IAttributeList::iid) && iid_equal(iid, IAttributeList::iid)) {
      auto a = make_object<Vst3AttributeList>();
      return a->query_interface(iid, obj);
    }
    return kResultFalse;
  });
}

// --- Vst3ComponentHandler ---------------------------------------------------------

void Vst3ComponentHandler::set_edit_listener(EditListener listener) {
  // Waits for a perform_edit in progress, so once this returns the previous listener is not called
  // again.
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

tresult Vst3ComponentHandler::perform_edit(ParamId id, ParamValue value) {
  return at_boundary([&]() -> tresult {
    std::lock_guard lock(mutex_);
    // Runs with the mutex held, so the listener must not call set_edit_listener or perform_edit on
    // this object: std::mutex cannot be locked twice by one thread. An exception from the listener
    // becomes a result code for the plug-in.
    if (listener_) listener_(id, value);
    return kResultOk;
  });
}

}  // namespace quorindel::plugins
