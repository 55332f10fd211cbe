// The synth test bundle: one object that is component, processor, edit
// controller and IMidiMapping. No audio inputs, a stereo output, one event
// input bus that is not active by default (without activation it hears no
// notes). 300 parameters: 0 "Volume", 1 "Bend" (mapped from pitch bend),
// 2 "Panic" (mapped from CC 123), 3.. "P3".."P299". Output: every frame, the
// number of sounding notes x 0.25 x 2 x Volume on both channels (Volume
// default 0.5), so a note-on at offset k shows from frame k on.
//
// Variant QUORINDEL_TEST_MONO_OUT: a mono output bus that refuses a stereo
// arrangement.
//
// Variant QUORINDEL_TEST_TONE ("Quorindel Tone"): each held note is a sine of
// amplitude 0.25 x 2 x Volume at its pitch's 12-TET frequency (A4 = pitch 69
// = 440 Hz) at the sample rate of the last setupProcessing, so pitch 69 at
// 44.1 kHz repeats every 100.227 frames.

#include <array>
#include <bitset>
#include <cmath>
#include <numbers>
#include <string>

#include "bundle_common.hpp"

namespace quorindel::testing::vst3_bundle {

namespace {

#ifdef QUORINDEL_TEST_TONE
constexpr Tuid kSynthCid = make_iid(0x51A0D002, 0x11112222, 0x33334444, 0x55556603);
constexpr const char* kClassName = "Quorindel Tone";
#else
constexpr Tuid kSynthCid = make_iid(0x51A0D002, 0x11112222, 0x33334444, 0x55556601);
constexpr const char* kClassName = "Quorindel Synth";
#endif
constexpr int32 kParamCount = 300;
#ifdef QUORINDEL_TEST_MONO_OUT
constexpr int32 kOutChannels = 1;
constexpr SpeakerArrangement kOutArrangement = kArrMono;
#else
constexpr int32 kOutChannels = 2;
constexpr SpeakerArrangement kOutArrangement = kArrStereo;
#endif

class Synth final : public Implements<IComponent, IAudioProcessor, IEditController, IMidiMapping>, Counted {
 public:
  Synth() : values_(kParamCount, 0.0) { values_[0] = 0.5; values_[1] = 0.5; }

  tresult initialize(FUnknown* context) override {
    check_host_context(context);
    ++g_record.initialized;
    return kResultOk;
  }
  tresult terminate() override {
    --g_record.initialized;
    return kResultOk;
  }

  // IComponent
  tresult get_controller_class_id(char8*) override { return kResultFalse; }
  tresult set_io_mode(IoMode) override { return kNotImplemented; }
  int32 get_bus_count(MediaType type, BusDirection dir) override {
    if (type == kAudio) return dir == kOutput ? 1 : 0;
    return dir == kInput ? 1 : 0;
  }
  tresult get_bus_info(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (index != 0) return kInvalidArgument;
    if (type == kAudio && dir == kOutput) {
      fill_bus(bus, kAudio, kOutput, kOutChannels, "Out", kDefaultActive);
      return kResultOk;
    }
    if (type == kEvent && dir == kInput) {
      fill_bus(bus, kEvent, kInput, 16, "Notes", 0);
      return kResultOk;
    }
    return kInvalidArgument;
  }
  tresult get_routing_info(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activate_bus(MediaType type, BusDirection dir, int32 index, TBool state) override {
    if (type == kEvent && dir == kInput && index == 0) g_record.event_bus_active = state ? 1 : 0;
    return kResultOk;
  }
  tresult set_active(TBool state) override {
    g_record.active = state ? 1 : 0;
    return kResultOk;
  }
  tresult set_state(IBStream* state) override {
    double v = 0.0;
    if (!read_double(state, v)) return kResultFalse;
    values_[0] = v;
    return kResultOk;
  }
  tresult get_state(IBStream* state) override { return write_double(state, values_[0]) ? kResultOk : kResultFalse; }

  // IAudioProcessor
  tresult set_bus_arrangements(SpeakerArrangement*, int32 num_ins, SpeakerArrangement* outs,
                               int32 num_outs) override {
    g_record.arrangement_inputs = num_ins;
    return num_ins == 0 && num_outs == 1 && outs[0] == kOutArrangement ? kResultOk : kResultFalse;
  }
  tresult get_bus_arrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    if (dir != kOutput || index != 0) return kInvalidArgument;
    arr = kOutArrangement;
    return kResultOk;
  }
  tresult can_process_sample_size(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
  uint32 get_latency_samples() override { return 0; }
  tresult setup_processing(ProcessSetup& setup) override {
    g_record.setup_sample_rate = setup.sample_rate;
    sample_rate_ = setup.sample_rate;
    g_record.setup_max_block = setup.max_samples_per_block;
    return kResultOk;
  }
  tresult set_processing(TBool state) override {
    g_record.processing = state ? 1 : 0;
    return kResultOk;
  }
  tresult process(ProcessData& data) override {
    record_context(data);
    for_each_param_change(data.input_parameter_changes, [&](ParamId id, double value) {
      record_param(id, value);
      if (id < static_cast<ParamId>(kParamCount)) values_[id] = value;
    });
    int32 event_index = 0;
    const int32 event_count = (data.input_events && g_record.event_bus_active) ? data.input_events->get_event_count() : 0;
    if (data.num_outputs < 1) return kResultOk;
    float* left = data.outputs[0].channel_buffers32[0];
    float* right = kOutChannels > 1 ? data.outputs[0].channel_buffers32[1] : nullptr;
    for (int32 i = 0; i < data.num_samples; ++i) {
      Event e{};
      while (event_index < event_count && data.input_events->get_event(event_index, e) == kResultOk &&
             e.sample_offset <= i) {
        record_event(e);
        if (e.type == kNoteOnEvent) {
          const auto key = static_cast<std::size_t>(e.note_on.channel * 128 + e.note_on.pitch);
          if (!held_[key]) phases_[key % 128] = 0.0;
          held_[key] = true;
        }
        if (e.type == kNoteOffEvent) held_[static_cast<std::size_t>(e.note_off.channel * 128 + e.note_off.pitch)] = false;
        ++event_index;
      }
#ifdef QUORINDEL_TEST_TONE
      double sum = 0.0;
      for (std::size_t k = 0; k < held_.size(); ++k) {
        double& phase = phases_[k % 128];
        if (!held_[k]) continue;
        const double hz = 440.0 * std::pow(2.0, (static_cast<double>(k % 128) - 69.0) / 12.0);
        sum += 0.25 * 2.0 * values_[0] * std::sin(2.0 * std::numbers::pi * phase);
        phase += hz / sample_rate_;
        phase -= std::floor(phase);
      }
      const float v = static_cast<float>(sum);
#else
      const float v = static_cast<float>(held_.count()) * 0.25f * static_cast<float>(2.0 * values_[0]);
#endif
      left[i] = v;
      if (right) right[i] = v;
    }
    return kResultOk;
  }
  uint32 get_tail_samples() override { return 0; }

  // IEditController. set_state / get_state above serve both IComponent and
  // IEditController (same signature), as in any single-object plug-in.
  tresult set_component_state(IBStream*) override { return kResultOk; }
  int32 get_parameter_count() override { return kParamCount; }
  tresult get_parameter_info(int32 index, ParameterInfo& info) override {
    if (index < 0 || index >= kParamCount) return kInvalidArgument;
    info = ParameterInfo{};
    info.id = static_cast<ParamId>(index);
    // Appended rather than "P" + text: GCC 12 warns falsely about the latter.
    std::string name = index == 0 ? "Volume" : index == 1 ? "Bend" : index == 2 ? "Panic" : "P";
    if (index > 2) name += std::to_string(index);
    to_utf16(name, info.title, 128);
    info.flags = kCanAutomate;
    return kResultOk;
  }
  tresult get_param_string_by_value(ParamId id, ParamValue value, String128 string) override {
    if (id >= static_cast<ParamId>(kParamCount)) return kInvalidArgument;
    to_utf16(std::to_string(static_cast<int>(value * 100.0 + 0.5)) + "%", string, 128);
    return kResultOk;
  }
  tresult get_param_value_by_string(ParamId, TChar*, ParamValue&) override { return kNotImplemented; }
  ParamValue normalized_param_to_plain(ParamId, ParamValue v) override { return v; }
  ParamValue plain_param_to_normalized(ParamId, ParamValue v) override { return v; }
  ParamValue get_param_normalized(ParamId id) override {
    return id < static_cast<ParamId>(kParamCount) ? values_[id] : 0.0;
  }
  tresult set_param_normalized(ParamId id, ParamValue value) override {
    if (id >= static_cast<ParamId>(kParamCount)) return kResultFalse;
    values_[id] = value;
    return kResultOk;
  }
  tresult set_component_handler(IComponentHandler*) override { return kResultOk; }
  FUnknown* create_view(FIDString) override { return nullptr; }

  // IMidiMapping
  tresult get_midi_controller_assignment(int32 bus, int16, CtrlNumber number, ParamId& id) override {
    if (bus != 0) return kResultFalse;
    if (number == kCtrlPitchBend) {
      id = 1;
      return kResultTrue;
    }
    if (number == kCtrlAllNotesOff) {
      id = 2;
      return kResultTrue;
    }
    return kResultFalse;
  }

 private:
  std::vector<double> values_;
  std::bitset<16 * 128> held_;
  std::array<double, 128> phases_{};   // per pitch, in cycles 0..1
  double sample_rate_ = 48000.0;
};

}  // namespace

std::vector<ClassEntry> bundle_classes() {
  return {{kSynthCid, kAudioModuleClass, kClassName, "Instrument|Synth",
           [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new Synth())); }}};
}

}  // namespace quorindel::testing::vst3_bundle
