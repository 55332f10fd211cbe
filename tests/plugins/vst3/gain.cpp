// The gain test bundle: a separate component and controller connected
// through IConnectionPoint, parameters "Gain" (id 0, gain = 2 x value,
// default 0.5 = unity) and "Drive" (id 7, no value text), component state
// (the gain value, 8 bytes) and controller state (a UI scale, 8 bytes). On
// connect the component sends the controller a host-made message carrying
// its gain.
//
// Variants (compile definitions):
//   QUORINDEL_TEST_NEEDS_INPUT  refuses a bus arrangement without inputs;
//   QUORINDEL_TEST_THROWS       throws from process(), and from initialize()
//                               when QUORINDEL_TEST_VST3_THROW_ON_LOAD is set;
//   QUORINDEL_TEST_SECOND_CLASS_CRASHES
//                               lists a second processor class, "Quorindel
//                               Gain Crashes", whose creation crashes the
//                               process (a write through a null pointer).
//   QUORINDEL_TEST_MAIN_IN=n, QUORINDEL_TEST_MAIN_OUT=n, QUORINDEL_TEST_SIDE_IN=n
//                               a fixed layout: n channels on the main input
//                               and output buses (default 2) and a side input
//                               bus ("Side", auxiliary) of n channels (default
//                               none); any other arrangement is refused, so a
//                               host runs the plug-in as it is.
// Output channel c of the main bus is main input channel min(c, inputs - 1)
// times the gain. Every block records the first frame of each main and side
// input channel (Vst3TestRecord::last_main_in / last_side_in).

#include <algorithm>
#include <cstdio>

#include "bundle_common.hpp"
#include "plugins/vst3/view.hpp"
// Last: Xlib defines macros (None, Bool, Status) the declarations above use as names.
#ifdef _WIN32
#include "win32_test_editor.hpp"
#else
#include "x11_test_editor.hpp"
#endif

namespace quorindel::testing::vst3_bundle {

namespace {

// The component gives the second id to the host in get_controller_class_id, and the host uses it
// to create the matching controller from the factory. Both ids must therefore stay in step with
// the table in bundle_classes().
constexpr Tuid kComponentCid = make_iid(0x51A0D001, 0x11112222, 0x33334444, 0x55556601);
constexpr Tuid kControllerCid = make_iid(0x51A0D001, 0x11112222, 0x33334444, 0x55556602);
#ifdef QUORINDEL_TEST_SECOND_CLASS_CRASHES
constexpr Tuid kCrashingCid = make_iid(0x51A0D001, 0x11112222, 0x33334444, 0x55556603);

// A native fault, not an exception: nothing in the loading process catches it.
[[noreturn]] FUnknown* crash_while_loading() {
  // Volatile on the pointer stops the compiler from assuming it is null and dropping the write as
  // undefined; volatile on the target keeps the store itself.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  // Ends the process should the write not fault, and keeps the promise of [[noreturn]].
  std::abort();
}
#endif
constexpr ParamId kGainId = 0;
constexpr ParamId kDriveId = 7;

#if defined(QUORINDEL_TEST_MAIN_IN) || defined(QUORINDEL_TEST_MAIN_OUT) || defined(QUORINDEL_TEST_SIDE_IN)
// Any one of the three definitions fixes the whole layout, and the others take their defaults: a
// side input of 1 alone means 2 main inputs, 2 outputs and a mono side bus.
constexpr bool kFixedLayout = true;
#else
constexpr bool kFixedLayout = false;
#endif
#ifdef QUORINDEL_TEST_MAIN_IN
constexpr int32 kMainIn = QUORINDEL_TEST_MAIN_IN;
#else
constexpr int32 kMainIn = 2;
#endif
#ifdef QUORINDEL_TEST_MAIN_OUT
constexpr int32 kMainOut = QUORINDEL_TEST_MAIN_OUT;
#else
constexpr int32 kMainOut = 2;
#endif
#ifdef QUORINDEL_TEST_SIDE_IN
constexpr int32 kSideIn = QUORINDEL_TEST_SIDE_IN;
#else
constexpr int32 kSideIn = 0;
#endif
// A side input of 0 channels means that there is no second bus, not an empty one.
constexpr int32 kInputBuses = kSideIn > 0 ? 2 : 1;

// The arrangement of n channels: the centre speaker alone for 1, else the
// first n speakers (left, right, ...).
constexpr SpeakerArrangement arrangement_of(int32 channels) {
  // The formula would give 1 for a single channel, which is the left speaker and not the mono one,
  // hence the separate case. For 2 channels it gives (1 << 2) - 1 = 3, left and right.
  return channels == 1 ? kArrMono : (SpeakerArrangement{1} << channels) - 1;
}

// The fixed layout's answer to an arrangement (no inputs is accepted too).
bool fixed_layout_accepts(const SpeakerArrangement* inputs, int32 num_ins, const SpeakerArrangement* outputs,
                          int32 num_outs) {
  // The count is tested before outputs[0] is read, so an empty list is not touched.
  if (num_outs != 1 || outputs[0] != arrangement_of(kMainOut)) return false;
  if (num_ins == 0) return true;
  if (num_ins != kInputBuses || inputs[0] != arrangement_of(kMainIn)) return false;
  // num_ins equals kInputBuses here, so inputs[1] exists whenever there is a side bus.
  return kSideIn == 0 || inputs[1] == arrangement_of(kSideIn);
}

// The first frame of each channel of an input bus, into `out` (up to `size`).
void record_first_frames(const ProcessData& data, int32 bus, float* out, int size, int& channels) {
  // Cleared first, so a block without this bus reports 0 channels and not the count of an earlier
  // block. The samples in `out` are left as they were, so they mean something only up to
  // `channels`.
  channels = 0;
  if (bus >= data.num_inputs) return;
  const AudioBusBuffers& b = data.inputs[bus];
  // The bus's real count is kept even above `size`: 6 channels with a size of 4 give a count of 6
  // and four samples.
  channels = b.num_channels;
  for (int c = 0; c < size && c < b.num_channels; ++c) out[c] = data.num_samples > 0 ? b.channel_buffers32[c][0] : 0.0f;
}

#ifdef QUORINDEL_TEST_THROWS
// Read from the process's environment as it is now: on Windows the C
// runtime's copy is taken when the process starts and misses later changes.
bool throw_on_load() {
#ifdef _WIN32
  // Without a buffer the call returns the size needed, terminator included, so a variable that is
  // set gives at least 1 and a missing one gives 0.
  return ::GetEnvironmentVariableA("QUORINDEL_TEST_VST3_THROW_ON_LOAD", nullptr, 0) != 0;
#else
  return std::getenv("QUORINDEL_TEST_VST3_THROW_ON_LOAD") != nullptr;
#endif
}
#endif

// The processing half, which holds the gain that is heard. That value changes through set_state
// and through the parameter changes of a block. The controller has its own copy, and the two
// halves share no memory: they meet through the host, the saved state and the message sent in
// connect.
class GainComponent final : public Implements<IComponent, IAudioProcessor, IConnectionPoint>, Counted {
 public:
  // IPluginBase
  tresult initialize(FUnknown* context) override {
#ifdef QUORINDEL_TEST_THROWS
    // Thrown before the host is held or the count raised, so a failed load leaves nothing for
    // terminate to undo.
    if (throw_on_load()) throw std::runtime_error("throws on load");
#endif
    check_host_context(context);
    // Kept until terminate, because connect needs the host to make its message; connecting before
    // initialize would send none.
    host_ = query<IHostApplication>(context);
    ++g_record.initialized;
    return kResultOk;
  }
  tresult terminate() override {
    host_.reset();
    --g_record.initialized;
    return kResultOk;
  }

  // IComponent
  tresult get_controller_class_id(char8 class_id[16]) override {
    std::memcpy(class_id, kControllerCid.data(), 16);
    return kResultOk;
  }
  tresult set_io_mode(IoMode) override { return kNotImplemented; }
  int32 get_bus_count(MediaType type, BusDirection dir) override {
    // No event buses are announced, yet process() records whatever events the host passes.
    if (type != kAudio) return 0;
    return dir == kInput ? kInputBuses : 1;
  }
  tresult get_bus_info(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (type != kAudio || index < 0 || index >= get_bus_count(type, dir)) return kInvalidArgument;
    // Outputs have one bus, so index 1 gets past the check above just for the side input. Its
    // flags are 0, which means that it is not active by default.
    if (index == 1) {
      fill_bus(bus, kAudio, dir, kSideIn, "Side", 0);
      bus.bus_type = kAux;
      return kResultOk;
    }
    // Follows the last accepted arrangement: after a mono one the host reads 1 input channel here.
    const int32 channels = dir == kInput ? input_channels_ : kMainOut;
    fill_bus(bus, kAudio, dir, channels, dir == kInput ? "In" : "Out", kDefaultActive);
    return kResultOk;
  }
  tresult get_routing_info(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activate_bus(MediaType, BusDirection, int32, TBool) override { return kResultOk; }
  tresult set_active(TBool state) override {
    g_record.active = state ? 1 : 0;
    return kResultOk;
  }
  tresult set_state(IBStream* state) override {
    double v = 0.0;
    // Everything is checked before gain_ is assigned, so a state of the wrong length or out of
    // range leaves the current gain in place.
    if (!read_double(state, v) || v < 0.0 || v > 1.0) return kResultFalse;
    gain_ = v;
    return kResultOk;
  }
  tresult get_state(IBStream* state) override { return write_double(state, gain_) ? kResultOk : kResultFalse; }

  // IAudioProcessor
  tresult set_bus_arrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                               int32 num_outs) override {
    // Noted before any check, so a test also sees a request that is refused.
    g_record.arrangement_inputs = num_ins;
    if (kFixedLayout) return fixed_layout_accepts(inputs, num_ins, outputs, num_outs) ? kResultOk : kResultFalse;
#ifdef QUORINDEL_TEST_NEEDS_INPUT
    // Refuses 0 inputs, as a host might ask of an instrument, so the case of no inputs below does
    // not arise in this variant.
    if (num_ins != 1) return kResultFalse;
#endif
    if (num_ins > 1 || num_outs != 1) return kResultFalse;
    // An arrangement without inputs puts the count back to 2, so an earlier mono one leaves no
    // trace.
    input_channels_ = num_ins == 0 ? 2 : (inputs[0] == kArrMono ? 1 : 2);
    return kResultOk;
  }
  tresult get_bus_arrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
    if (index < 0 || index >= get_bus_count(kAudio, dir)) return kInvalidArgument;
    if (!kFixedLayout) {
      arr = kArrStereo;
    } else if (dir == kOutput) {
      arr = arrangement_of(kMainOut);
    } else {
      arr = arrangement_of(index == 0 ? kMainIn : kSideIn);
    }
    return kResultOk;
  }
  // process() uses channel_buffers32 without looking at the sample size, so 64-bit blocks must be
  // refused here.
  tresult can_process_sample_size(int32 size) override { return size == kSample32 ? kResultOk : kResultFalse; }
  uint32 get_latency_samples() override { return 0; }
  tresult setup_processing(ProcessSetup& setup) override {
    g_record.setup_sample_rate = setup.sample_rate;
    g_record.setup_max_block = setup.max_samples_per_block;
    g_record.setup_mode = setup.process_mode;
    g_record.setup_sample_size = setup.symbolic_sample_size;
    return kResultOk;
  }
  tresult set_processing(TBool state) override {
    g_record.processing = state ? 1 : 0;
    return kResultOk;
  }
  tresult process(ProcessData& data) override {
#ifdef QUORINDEL_TEST_THROWS
    // Thrown ahead of record_context, so a failed block is not counted in `blocks`.
    throw std::runtime_error("test plug-in failure");
#endif
    record_context(data);
    // Changes are applied before any audio is computed and just the last value of each queue
    // arrives, so one gain holds for the whole block, without a ramp. Drive is recorded but does
    // not alter the sound.
    for_each_param_change(data.input_parameter_changes, [&](ParamId id, double value) {
      record_param(id, value);
      if (id == kGainId) gain_ = value;
    });
    if (data.input_events) {
      for (int32 i = 0; i < data.input_events->get_event_count(); ++i) {
        Event e{};
        if (data.input_events->get_event(i, e) == kResultOk) record_event(e);
      }
    }
    // Taken before the output is written: VST3 lets a host use the same buffers for input and
    // output, and the loop below would then overwrite the samples to be recorded.
    record_first_frames(data, 0, g_record.last_main_in, 4, g_record.last_main_in_channels);
    record_first_frames(data, 1, g_record.last_side_in, 2, g_record.last_side_in_channels);
    // A call without outputs, as hosts make to flush parameters, ends here with its changes and
    // events already handled.
    if (data.num_outputs < 1 || data.outputs[0].num_channels < 1) return kResultOk;
    const float g = static_cast<float>(2.0 * gain_);
    for (int32 c = 0; c < data.outputs[0].num_channels; ++c) {
      float* out = data.outputs[0].channel_buffers32[c];
      const bool has_input = data.num_inputs >= 1 && data.inputs[0].num_channels > 0;
      // A mono input feeds both channels of a stereo output; with 4 inputs and 2 outputs, inputs 2
      // and 3 go unused.
      const float* in = has_input ? data.inputs[0].channel_buffers32[std::min(c, data.inputs[0].num_channels - 1)]
                                  : nullptr;
      // Without a main input the output is cleared, so the host does not hear what the buffer held
      // before.
      for (int32 i = 0; i < data.num_samples; ++i) out[i] = in ? in[i] * g : 0.0f;
    }
    return kResultOk;
  }
  uint32 get_tail_samples() override { return 0; }

  // IConnectionPoint
  tresult connect(IConnectionPoint* other) override {
    if (other == nullptr) return kInvalidArgument;
    peer_ = other;
    ++g_record.connections;
    // Tell the controller our gain through a host-made message.
    if (host_) {
      void* m = nullptr;
      Tuid id = IMessage::iid;
      // A host class is asked for by its interface id, so the same id serves as class and as
      // interface.
      if (host_->create_instance(id.data(), id.data(), &m) == kResultOk && m != nullptr) {
        // create_instance hands over one reference. adopt takes it without adding another, so the
        // message is released at the end of this block.
        auto message = Ptr<IMessage>::adopt(static_cast<IMessage*>(m));
        message->set_message_id("gain");
        message->get_attributes()->set_float("value", gain_);
        peer_->notify(message.get());
      }
    }
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint* other) override {
    // A point other than the connected one leaves the link and the count as they are.
    if (other != peer_) return kInvalidArgument;
    peer_ = nullptr;
    --g_record.connections;
    return kResultOk;
  }
  tresult notify(IMessage*) override { return kResultOk; }

 private:
  Ptr<IHostApplication> host_;
  // Held without a reference: two halves that kept each other alive would not reach a count of 0.
  // The host has to disconnect them before either one goes away.
  IConnectionPoint* peer_ = nullptr;
  double gain_ = 0.5;
  int32 input_channels_ = kMainIn;
};

// The parameter half, with the values that the host and the editor see. Setting one here does not
// change the sound: an edit goes to the component handler, and it is for the host to pass it to
// the component in a block.
class GainController final : public Implements<IEditController, IConnectionPoint>, Counted {
 public:
  tresult initialize(FUnknown*) override {
    ++g_record.initialized;
    return kResultOk;
  }
  tresult terminate() override {
    // Gives back the handler's reference even if the host did not clear it, so handler_refs
    // balances.
    set_component_handler(nullptr);
    --g_record.initialized;
    return kResultOk;
  }
  tresult set_component_state(IBStream* state) override {
    double v = 0.0;
    if (!read_double(state, v)) return kResultFalse;
    // These are the 8 bytes that GainComponent::get_state writes, so that format and this reader
    // must change together.
    gain_ = v;
    return kResultOk;
  }
  tresult set_state(IBStream* state) override {
    double v = 0.0;
    if (!read_double(state, v)) return kResultFalse;
    ui_scale_ = v;
    return kResultOk;
  }
  tresult get_state(IBStream* state) override { return write_double(state, ui_scale_) ? kResultOk : kResultFalse; }
  int32 get_parameter_count() override { return 2; }
  tresult get_parameter_info(int32 index, ParameterInfo& info) override {
    if (index < 0 || index > 1) return kInvalidArgument;
    info = ParameterInfo{};
    // Parameters are listed by index 0 and 1 but addressed by id 0 and 7, so a host that mixes up
    // the two goes wrong at Drive.
    info.id = index == 0 ? kGainId : kDriveId;
    to_utf16(index == 0 ? "Gain" : "Drive", info.title, 128);
    info.default_normalized_value = index == 0 ? 0.5 : 0.0;
    info.flags = kCanAutomate;
    return kResultOk;
  }
  tresult get_param_string_by_value(ParamId id, ParamValue value, String128 string) override {
    if (id != kGainId) return kResultFalse;
    char text[32];
    // The text shows the factor, not the normalized value: 0.25 reads "0.500" and the default 0.5
    // reads "1.000".
    std::snprintf(text, sizeof text, "%.3f", 2.0 * value);
    to_utf16(text, string, 128);
    return kResultOk;
  }
  tresult get_param_value_by_string(ParamId, TChar*, ParamValue&) override { return kNotImplemented; }
  // Plain and normalized values are the same here, even for the gain, whose text shows twice the
  // value.
  ParamValue normalized_param_to_plain(ParamId, ParamValue v) override { return v; }
  ParamValue plain_param_to_normalized(ParamId, ParamValue v) override { return v; }
  ParamValue get_param_normalized(ParamId id) override {
    return id == kGainId ? gain_ : (id == kDriveId ? drive_ : 0.0);
  }
  tresult set_param_normalized(ParamId id, ParamValue value) override {
    if (id == kGainId) {
      gain_ = value;
    } else if (id == kDriveId) {
      drive_ = value;
    } else {
      return kResultFalse;
    }
    return kResultOk;
  }
  tresult set_component_handler(IComponentHandler* handler) override {
    // The new handler gains its reference before the old one loses its own. If both are the same
    // object, releasing first could destroy it. A null handler just drops the old one.
    if (handler) {
      handler->add_ref();
      ++g_record.handler_refs;
    }
    if (handler_) {
      handler_->release();
      --g_record.handler_refs;
    }
    handler_ = handler;
    return kResultOk;
  }
  FUnknown* create_view(FIDString name) override;

  // A click in the editor: Gain 0.25, reported as a user's edit.
  void edit_from_view() {
    // Set before the handler is tested, so a click changes the controller even when no host
    // listens.
    gain_ = 0.25;
    if (handler_ == nullptr) return;
    // VST3 wants perform_edit between begin_edit and end_edit, so that the host can treat the
    // change as one gesture.
    handler_->begin_edit(kGainId);
    handler_->perform_edit(kGainId, 0.25);
    handler_->end_edit(kGainId);
  }

  tresult connect(IConnectionPoint* other) override {
    if (other == nullptr) return kInvalidArgument;
    peer_ = other;
    ++g_record.connections;
    return kResultOk;
  }
  tresult disconnect(IConnectionPoint* other) override {
    if (other != peer_) return kInvalidArgument;
    peer_ = nullptr;
    --g_record.connections;
    return kResultOk;
  }
  tresult notify(IMessage* message) override {
    // The message id and the attribute name below must match what GainComponent::connect sets. The
    // value goes into the record and gain_ stays as it is.
    if (message == nullptr || std::strcmp(message->get_message_id(), "gain") != 0) return kResultFalse;
    double v = 0.0;
    if (message->get_attributes()->get_float("value", v) != kResultOk) return kResultFalse;
    ++g_record.messages_received;
    g_record.message_gain = v;
    return kResultOk;
  }

 private:
  IComponentHandler* handler_ = nullptr;
  IConnectionPoint* peer_ = nullptr;
  double gain_ = 0.5;
  double drive_ = 0.0;
  // Saved and handed back but not used for drawing. Its default differs from the gain's 0.5, so
  // mixing up the two states would show.
  double ui_scale_ = 1.0;
};

// The editor: an X11 child window of the host's window, driven by the host's
// run loop (its connection's descriptor and a timer).
class GainView final : public Implements<IPlugView, IEventHandler, ITimerHandler> {
 public:
  // Alive and attached are counted apart: a view exists until its last release, but has a window
  // just between attached() and removed().
  explicit GainView(GainController& controller) : controller_(controller) { ++g_record.views_alive; }
  ~GainView() override { --g_record.views_alive; }

  tresult is_platform_type_supported(FIDString type) override {
    return type != nullptr && std::strcmp(type, kPlatformTypeNative) == 0 ? kResultTrue : kResultFalse;
  }
  tresult attached(void* parent, FIDString type) override {
    if (is_platform_type_supported(type) != kResultTrue) return kResultFalse;
    // On X11 the host passes the window's number in the pointer itself, so it must not be
    // dereferenced.
    const auto window = reinterpret_cast<std::uintptr_t>(parent);
    // Comes before any counting or registering, so a failed attach leaves the record and the run
    // loop untouched.
    if (!editor_.create(window, static_cast<unsigned>(size_.width()), static_cast<unsigned>(size_.height()))) {
      return kResultFalse;
    }
    editor_.show(true);
    ++g_record.view_attached;
    g_record.view_parent = window;
    g_record.view_window = editor_.window();
    // The loop is found through the frame, so set_frame has to come before attached(). Without a
    // loop the view still attaches, but nothing calls pump().
    if (Ptr<IRunLoop> loop = query<IRunLoop>(frame_)) {
      // Xlib may already have moved events into its own queue, where the descriptor no longer
      // signals them; the timer still picks those up. The record is set when both registrations
      // succeed.
      if (loop->register_event_handler(this, editor_.fd()) == kResultOk &&
          loop->register_timer(this, 15) == kResultOk) {
        g_record.view_run_loop = 1;
      }
      // Kept even if a registration failed, so removed() can undo the other one.
      loop_ = loop;
    }
    return kResultOk;
  }
  tresult removed() override {
    // Unregistering comes before the window is destroyed; otherwise the loop could call pump() on
    // an editor that is gone.
    if (loop_) {
      loop_->unregister_event_handler(this);
      loop_->unregister_timer(this);
      loop_.reset();
    }
    editor_.destroy();
    --g_record.view_attached;
    return kResultOk;
  }
  tresult on_wheel(float) override { return kResultFalse; }
  tresult on_key_down(char16, int16, int16) override { return kResultFalse; }
  tresult on_key_up(char16, int16, int16) override { return kResultFalse; }
  tresult get_size(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    *size = size_;
    return kResultOk;
  }
  tresult on_size(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    // Also used by attached(), which creates the window at the last size given, or 320 x 200.
    size_ = *size;
    g_record.view_width = size_.width();
    g_record.view_height = size_.height();
    editor_.resize(static_cast<unsigned>(size_.width()), static_cast<unsigned>(size_.height()));
    return kResultOk;
  }
  tresult on_focus(TBool) override { return kResultOk; }
  tresult set_frame(IPlugFrame* frame) override {
    frame_ = frame;
    return kResultOk;
  }
  tresult can_resize() override { return kResultTrue; }
  tresult check_size_constraint(ViewRect*) override { return kResultOk; }

  void on_fd_is_set(FileDescriptor) override { pump(); }
  void on_timer() override { pump(); }

 private:
  void pump() {
    // The click's position is ignored, so a click anywhere in the window makes the same edit.
    editor_.pump([this](int, int) {
      ++g_record.view_clicks;
      controller_.edit_from_view();
    });
  }

  // Held without a reference, so the controller must outlive its views.
  GainController& controller_;
#ifdef _WIN32
  Win32TestEditor editor_;
#else
  X11TestEditor editor_;
#endif
  IPlugFrame* frame_ = nullptr;
  Ptr<IRunLoop> loop_;
  ViewRect size_{0, 0, 320, 200};
};

FUnknown* GainController::create_view(FIDString name) {
  if (name == nullptr || std::strcmp(name, kViewTypeEditor) != 0) return nullptr;
  // The view's first reference passes to the host. The cast chooses one of three interface bases,
  // each with its own FUnknown; a direct conversion would be ambiguous.
  return static_cast<IPlugView*>(new GainView(*this));
}

}  // namespace

std::vector<ClassEntry> bundle_classes() {
  // The controller is listed first, so a host has to pick the processor by category and cannot
  // just take class 0. The crashing class comes last: a host that takes the first processor gets
  // the gain, and the fault happens when the last class is created, not when the classes are
  // listed. Each lambda returns a new object with one reference, cast through a single base
  // because the classes inherit several interfaces.
  return {
      {kControllerCid, kComponentControllerClass, "Quorindel Gain Controller", "",
       [] { return static_cast<FUnknown*>(static_cast<IEditController*>(new GainController())); }},
      {kComponentCid, kAudioModuleClass, "Quorindel Gain", "Fx",
       [] { return static_cast<FUnknown*>(static_cast<IComponent*>(new GainComponent())); }},
#ifdef QUORINDEL_TEST_SECOND_CLASS_CRASHES
      {kCrashingCid, kAudioModuleClass, "Quorindel Gain Crashes", "Fx", crash_while_loading},
#endif
  };
}

}  // namespace quorindel::testing::vst3_bundle
