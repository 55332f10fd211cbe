#pragma once
// The objects the host hands to VST3 plug-ins: a byte stream for state
// (Vst3MemoryStream), the host application given to initialize()
// (Vst3HostApplication, which also creates messages and attribute lists for
// plug-ins whose component and controller talk through IConnectionPoint) and
// the component handler that receives edits made in the plug-in
// (Vst3ComponentHandler).
//
// Their methods are called from plug-in code and let nothing escape into it
// (a failure becomes kOutOfMemory or kInternalError). All are reference
// counted (vst3::Implements): a plug-in may keep a
// reference past the call it got the object in, and the object lives until
// it lets go.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "plugins/vst3/implements.hpp"

namespace quorindel::plugins {

// A growable in-memory IBStream. Reads return at most the bytes left; a seek
// outside 0..size fails; writes past the end grow the stream.
//
//   auto s = vst3::make_object<Vst3MemoryStream>(bytes);
//   component->set_state(s.get());
class Vst3MemoryStream final : public vst3::Implements<vst3::IBStream> {
 public:
  Vst3MemoryStream() = default;
  explicit Vst3MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  vst3::tresult read(void* buffer, vst3::int32 num_bytes, vst3::int32* num_bytes_read) override;
  vst3::tresult write(void* buffer, vst3::int32 num_bytes, vst3::int32* num_bytes_written) override;
  vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
  vst3::tresult tell(vst3::int64* pos) override;

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::vector<std::uint8_t> take_bytes() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// IAttributeList kept in a map. Strings are stored as UTF-16.
class Vst3AttributeList final : public vst3::Implements<vst3::IAttributeList> {
 public:
  vst3::tresult set_int(vst3::AttrId id, vst3::int64 value) override;
  vst3::tresult get_int(vst3::AttrId id, vst3::int64& value) override;
  vst3::tresult set_float(vst3::AttrId id, double value) override;
  vst3::tresult get_float(vst3::AttrId id, double& value) override;
  vst3::tresult set_string(vst3::AttrId id, const vst3::TChar* string) override;
  vst3::tresult get_string(vst3::AttrId id, vst3::TChar* string, vst3::uint32 size_in_bytes) override;
  vst3::tresult set_binary(vst3::AttrId id, const void* data, vst3::uint32 size_in_bytes) override;
  vst3::tresult get_binary(vst3::AttrId id, const void*& data, vst3::uint32& size_in_bytes) override;

 private:
  using Value = std::variant<vst3::int64, double, std::u16string, std::vector<std::uint8_t>>;
  std::mutex mutex_;
  std::map<std::string, Value, std::less<>> values_;
};

class Vst3Message final : public vst3::Implements<vst3::IMessage> {
 public:
  Vst3Message();
  vst3::FIDString get_message_id() override { return id_.c_str(); }
  void set_message_id(vst3::FIDString id) override;
  vst3::IAttributeList* get_attributes() override { return attributes_.get(); }

 private:
  std::string id_;
  vst3::Ptr<Vst3AttributeList> attributes_;
};

// The host context: name "Quorindel"; creates Vst3Message and
// Vst3AttributeList objects on request.
class Vst3HostApplication final : public vst3::Implements<vst3::IHostApplication> {
 public:
  vst3::tresult get_name(vst3::String128 name) override;
  vst3::tresult create_instance(vst3::char8* cid, vst3::char8* iid, void** obj) override;
};

// Edits the plug-in reports (from its own editor). A listener, when set,
// hears every perform_edit; everything else is accepted and not acted upon.
class Vst3ComponentHandler final : public vst3::Implements<vst3::IComponentHandler> {
 public:
  using EditListener = std::function<void(vst3::ParamId, double)>;

  void set_edit_listener(EditListener listener);

  vst3::tresult begin_edit(vst3::ParamId) override { return vst3::kResultOk; }
  vst3::tresult perform_edit(vst3::ParamId id, vst3::ParamValue value) override;
  vst3::tresult end_edit(vst3::ParamId) override { return vst3::kResultOk; }
  vst3::tresult restart_component(vst3::int32) override { return vst3::kResultOk; }

 private:
  std::mutex mutex_;
  EditListener listener_;
};

}  // namespace quorindel::plugins
