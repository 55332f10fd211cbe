#pragma once
// Our declarations of the VST3 processing component and what surrounds it:
// buses (BusInfo, RoutingInfo), IComponent, the byte stream IBStream that
// carries saved state, and the messaging pair a separate component and
// controller use to talk (IConnectionPoint, IMessage, IAttributeList).

#include "plugins/vst3/factory.hpp"

namespace quorindel::plugins::vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
inline constexpr uint32 kDefaultActive = 1;  // BusInfo::flags

struct BusInfo {
  MediaType media_type;
  BusDirection direction;
  int32 channel_count;   // audio: channels; events: MIDI channels
  String128 name;
  BusType bus_type;      // kMain or kAux
  uint32 flags;          // kDefaultActive
};

struct RoutingInfo {
  MediaType media_type;
  int32 bus_index;
  int32 channel;
};

// Seek modes of IBStream::seek.
inline constexpr int32 kSeekSet = 0;
inline constexpr int32 kSeekCur = 1;
inline constexpr int32 kSeekEnd = 2;

class IBStream : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

  // Reads up to `num_bytes`; *num_bytes_read (when given) gets the count.
  virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
  virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

class IComponent : public IPluginBase {
 public:
  static constexpr Tuid iid = make_iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

  // The class id of the separate controller; kResultFalse (or an error) when
  // the component is its own controller.
  virtual tresult get_controller_class_id(char8 class_id[16]) = 0;
  virtual tresult set_io_mode(IoMode mode) = 0;
  virtual int32 get_bus_count(MediaType type, BusDirection dir) = 0;
  virtual tresult get_bus_info(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult get_routing_info(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
  virtual tresult activate_bus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult set_active(TBool state) = 0;
  virtual tresult set_state(IBStream* state) = 0;
  virtual tresult get_state(IBStream* state) = 0;
};

using AttrId = const char*;

class IAttributeList : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

  virtual tresult set_int(AttrId id, int64 value) = 0;
  virtual tresult get_int(AttrId id, int64& value) = 0;
  virtual tresult set_float(AttrId id, double value) = 0;
  virtual tresult get_float(AttrId id, double& value) = 0;
  virtual tresult set_string(AttrId id, const TChar* string) = 0;
  virtual tresult get_string(AttrId id, TChar* string, uint32 size_in_bytes) = 0;
  virtual tresult set_binary(AttrId id, const void* data, uint32 size_in_bytes) = 0;
  virtual tresult get_binary(AttrId id, const void*& data, uint32& size_in_bytes) = 0;
};

class IMessage : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

  virtual FIDString get_message_id() = 0;
  virtual void set_message_id(FIDString id) = 0;
  virtual IAttributeList* get_attributes() = 0;  // not a new reference
};

class IConnectionPoint : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, channel_count) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, bus_type) == 268);
static_assert(offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);

}  // namespace quorindel::plugins::vst3
