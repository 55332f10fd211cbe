#pragma once
// Our declarations of the VST3 edit controller side: parameter info,
// IEditController, the host's IComponentHandler (edits coming back from the
// plug-in), IMidiMapping (MIDI controllers mapped onto parameters) and
// IHostApplication, the host context given to initialize().

#include "plugins/vst3/processor.hpp"

namespace quorindel::plugins::vst3 {

// ParameterInfo::flags.
inline constexpr int32 kCanAutomate = 1 << 0;
inline constexpr int32 kIsReadOnly = 1 << 1;
inline constexpr int32 kIsHidden = 1 << 4;
inline constexpr int32 kIsBypass = 1 << 16;

struct ParameterInfo {
  ParamId id;
  String128 title;
  String128 short_title;
  String128 units;
  int32 step_count;                  // 0: continuous
  ParamValue default_normalized_value;
  int32 unit_id;
  int32 flags;
};

class IComponentHandler : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

  virtual tresult begin_edit(ParamId id) = 0;
  virtual tresult perform_edit(ParamId id, ParamValue value_normalized) = 0;
  virtual tresult end_edit(ParamId id) = 0;
  virtual tresult restart_component(int32 flags) = 0;
};

class IEditController : public IPluginBase {
 public:
  static constexpr Tuid iid = make_iid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

  // The component's state, so the controller can follow it.
  virtual tresult set_component_state(IBStream* state) = 0;
  // The controller's own state.
  virtual tresult set_state(IBStream* state) = 0;
  virtual tresult get_state(IBStream* state) = 0;
  virtual int32 get_parameter_count() = 0;
  virtual tresult get_parameter_info(int32 index, ParameterInfo& info) = 0;
  virtual tresult get_param_string_by_value(ParamId id, ParamValue value_normalized, String128 string) = 0;
  virtual tresult get_param_value_by_string(ParamId id, TChar* string, ParamValue& value_normalized) = 0;
  virtual ParamValue normalized_param_to_plain(ParamId id, ParamValue value_normalized) = 0;
  virtual ParamValue plain_param_to_normalized(ParamId id, ParamValue plain_value) = 0;
  virtual ParamValue get_param_normalized(ParamId id) = 0;
  virtual tresult set_param_normalized(ParamId id, ParamValue value) = 0;
  virtual tresult set_component_handler(IComponentHandler* handler) = 0;
  // Returns an IPlugView (a new reference) or null.
  virtual FUnknown* create_view(FIDString name) = 0;
};

// MIDI controller numbers of IMidiMapping: 0..127 are the MIDI control
// changes; these two stand for channel pressure and pitch bend.
using CtrlNumber = int16;
inline constexpr CtrlNumber kCtrlAfterTouch = 128;
inline constexpr CtrlNumber kCtrlPitchBend = 129;
inline constexpr CtrlNumber kCtrlAllNotesOff = 123;
inline constexpr int32 kCtrlNumberCount = 130;

class IMidiMapping : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);

  // kResultTrue and the parameter in `id` when the controller is mapped.
  virtual tresult get_midi_controller_assignment(int32 bus_index, int16 channel, CtrlNumber number,
                                                 ParamId& id) = 0;
};

class IHostApplication : public FUnknown {
 public:
  static constexpr Tuid iid = make_iid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

  virtual tresult get_name(String128 name) = 0;
  // Creates a host object (IMessage, IAttributeList) for the plug-in.
  virtual tresult create_instance(char8* cid, char8* iid, void** obj) = 0;
};

static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, short_title) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, step_count) == 772);
static_assert(offsetof(ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(ParameterInfo, unit_id) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

}  // namespace quorindel::plugins::vst3
