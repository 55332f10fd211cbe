// The audio editor's record machine without drawing: Record and Stop for
// every source through a real command queue (what the engine receives and
// what Stop loads), the external input through a fake device fed by hand,
// and the conversion of interleaved frames to mono.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/command_queues.hpp"
#include "ui/editors/audio_editor.hpp"
#include "ui/editors/audio_editor_fakes.hpp"

namespace quorindel::ui::editors {
namespace {

using testing::FakeInputDevice;

// What the engine's consumer saw of the recorder.
struct Recorder {
  audio::RecorderMode mode = audio::RecorderMode::Off;
  std::uint64_t target = 0;
  // Shared with the editor while a take runs, and null in the command that Stop sends.
  audio::SharedRecordBuffer buffer;
};

// One editor with the queue and library it talks to. The inputs hold pointers to the rig's own
// queue and library, so a copied or moved rig would still point at the old one. Each case builds
// its own and uses it in place.
struct Rig {
  audio::AudioCommandQueue::Halves queue = audio::AudioCommandQueue::create();
  audio::SharedSampleLibrary library;
  std::vector<InstrumentEntry> instruments{{7, "Bass"}, {9, "Lead"}};
  AudioEditorUi editor;
  AudioEditorInputs inputs;

  Rig() {
    inputs.producer = &queue.producer;
    inputs.library = &library;
    inputs.instruments = instruments;
    // The rate that clips taken from the engine must carry; the input device tests use rates of
    // their own.
    inputs.rates.engine = 44100;
  }

  // Empties the queue, so each call returns just the recorder commands sent since the call before.
  // Other kinds of command are taken out as well and dropped.
  std::vector<Recorder> drain() {
    std::vector<Recorder> out;
    queue.consumer.drain([&](audio::AudioCommand&& c) {
      if (auto* r = std::get_if<audio::AudioCommand::SetRecorder>(&c)) out.push_back({r->mode, r->target, r->buffer});
    });
    return out;
  }
  // One press of Record: the first starts a take, the next stops it. The output is fresh each
  // time, so the text belongs to this press, and a press without a message gives "".
  std::string toggle() {
    AudioEditorOutput out;
    editor.toggle_recording(inputs, out);
    return out.message.value_or("");
  }
};

// The tap as the mixer runs it: appends into the room the buffer came with.
void tap(const audio::SharedRecordBuffer& buffer, float first, int count) {
  // The values rise by one per sample, so a lost, doubled or reordered sample shows up as a wrong
  // value in the clip.
  for (int i = 0; i < count; ++i) audio::try_append(*buffer, first + static_cast<float>(i));
}

struct SourceCase {
  RecordSource source;
  audio::RecorderMode mode;
  // The instrument id for Instrument, 0 or 1 for the two sends, and 0 for Master.
  std::uint64_t target;
};

TEST(AudioEditorRecord, EverySourceArmsTheTapAndStopLoadsWhatItRecordedAtTheEngineRate) {
  const SourceCase cases[] = {{RecordSource::MasterPostFx, audio::RecorderMode::Master, 0},
                              {RecordSource::SendAReturn, audio::RecorderMode::Send, 0},
                              {RecordSource::SendBReturn, audio::RecorderMode::Send, 1},
                              {RecordSource::InstrumentPostFx, audio::RecorderMode::Instrument, 9}};
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(record_source_label(c.source));
    Rig rig;
    rig.editor.record_source = c.source;
    // Set for all four sources, but just the instrument case may pass it on as the target. 9 is
    // the second entry, so falling back to the first instrument (7) would fail here.
    rig.editor.record_instrument = 9;
    EXPECT_EQ(rig.toggle(), "Recording… play transport or perform");
    EXPECT_TRUE(rig.editor.recording);
    std::vector<Recorder> sent = rig.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, c.mode);
    EXPECT_EQ(sent[0].target, c.target);
    // The same buffer, not an equal one: what the tap appends reaches the editor through this
    // shared handle alone.
    ASSERT_EQ(sent[0].buffer, rig.editor.recorder_buffer);
    // Room for 30 s at the engine's rate, given by the editor.
    EXPECT_GE(sent[0].buffer->lock()->capacity(), 44100u * 30u);

    // Two frames' worth, collected by the per-frame step, then a last bit at Stop.
    tap(sent[0].buffer, 0.0f, 100);
    EXPECT_TRUE(rig.editor.step_recording());
    tap(sent[0].buffer, 100.0f, 50);
    EXPECT_TRUE(rig.editor.step_recording());
    // No step follows these ten samples, so Stop has to collect them itself before it loads the
    // clip.
    tap(sent[0].buffer, 150.0f, 10);
    EXPECT_EQ(rig.toggle(), "Recording stopped — clip loaded");
    EXPECT_FALSE(rig.editor.recording);
    // Once stopped, the per-frame step reports that nothing is being recorded.
    EXPECT_FALSE(rig.editor.step_recording());
    // The first drain took the start command, so what is left is Stop's alone: Off, with no
    // buffer.
    sent = rig.drain();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, audio::RecorderMode::Off);
    EXPECT_EQ(sent[0].buffer, nullptr);

    const std::vector<float>& clip = rig.editor.clip.original();
    // 100 + 50 from the two steps, plus the 10 left for Stop.
    ASSERT_EQ(clip.size(), 160u);
    // Each sample equals its index, and whole numbers this small are exact as floats, so plain
    // equality holds across the joins between the three parts.
    for (std::size_t i = 0; i < clip.size(); ++i) ASSERT_EQ(clip[i], static_cast<float>(i));
    EXPECT_EQ(rig.editor.clip.sample_rate(), 44100u);
    EXPECT_TRUE(rig.editor.pitch_stale);
  }
}

TEST(AudioEditorRecord, StartFailuresLeaveTheEditorIdleWithTheReason) {
  {  // Instrument (post-FX) with no instrument in the document.
    Rig rig;
    rig.instruments.clear();
    rig.inputs.instruments = {};
    // Gives the failed start a clip to lose; without it the empty check below would prove nothing.
    rig.editor.load_sample(model::Sample::from_mono("old", {0.5f, 0.5f}, 48000));
    rig.editor.record_source = RecordSource::InstrumentPostFx;
    EXPECT_EQ(rig.toggle(), "Record failed: No instrument selected");
    EXPECT_FALSE(rig.editor.recording);
    EXPECT_TRUE(rig.editor.clip.original().empty());  // the previous clip is gone
    // The start fails before anything is sent, so the engine never sees a recorder command.
    EXPECT_TRUE(rig.drain().empty());
  }
  struct InputCase {
    const char* name;
    std::function<void(FakeInputDevice&)> setup;
    const char* message;
  };
  // Each case breaks a later stage than the one before: finding a device, its channels, opening
  // the stream, starting it, and the channel count the stream was granted.
  const InputCase input_cases[] = {
      {"no input devices", [](FakeInputDevice& d) { d.devices.clear(); }, "Record failed: no default input device"},
      {"output only", [](FakeInputDevice& d) { d.devices[0].input_channels = 0; },
       "Record failed: no default input device"},
      {"stream refused", [](FakeInputDevice& d) { d.open_failure = "Device busy"; }, "Record failed: Device busy"},
      {"start refused", [](FakeInputDevice& d) { d.start_failure = "Cannot start"; }, "Record failed: Cannot start"},
      {"no channels granted", [](FakeInputDevice& d) { d.granted_channels_override = 0; },
       "Record failed: Input device 'Mic' has no input channels"},
  };
  for (const InputCase& c : input_cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The test keeps its own handle, so it can still ask the device about its stream after the
    // editor has given up.
    auto device = std::make_shared<FakeInputDevice>();
    c.setup(*device);
    rig.inputs.input.device = device;
    rig.editor.record_source = RecordSource::ExternalInput;
    EXPECT_EQ(rig.toggle(), c.message);
    EXPECT_FALSE(rig.editor.recording);
    EXPECT_FALSE(rig.editor.capture.running());
    // Also holds for the cases that fail after the device was asked for a stream: none is left
    // running.
    EXPECT_FALSE(device->stream_running());
  }
  {  // No device layer at all.
    // The rig sets no device, and a missing device gives the same message as an empty device list.
    Rig rig;
    rig.editor.record_source = RecordSource::ExternalInput;
    EXPECT_EQ(rig.toggle(), "Record failed: no default input device");
  }
}

TEST(AudioEditorRecord, ExternalInputRecordsTheStreamAsMonoAtItsRate) {
  Rig rig;
  auto device = std::make_shared<FakeInputDevice>(2, 44100);
  rig.inputs.input.device = device;
  rig.editor.record_source = RecordSource::ExternalInput;
  EXPECT_EQ(rig.toggle(), "Recording… play transport or perform");
  ASSERT_TRUE(device->stream_running());
  // The stream is asked for input only.
  EXPECT_EQ(device->shared->request.output_channels, 0u);
  EXPECT_EQ(device->shared->request.input_channels, 2u);
  // The engine's tap is turned off after the capture started.
  std::vector<Recorder> sent = rig.drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].mode, audio::RecorderMode::Off);

  // "Record from:" changes during the recording: Stop still loads the input.
  rig.editor.record_source = RecordSource::MasterPostFx;
  // Three stereo frames, left and right in turn: (0.5 + 0.25) / 2 = 0.375, (-1 + 1) / 2 = 0, and
  // silence.
  const std::vector<float> frames{0.5f, 0.25f, -1.0f, 1.0f, 0.0f, 0.0f};
  ASSERT_TRUE(device->feed(frames));
  rig.editor.step_recording();
  // Fed after the last step, so Stop must fetch this block from the capture before it closes.
  ASSERT_TRUE(device->feed(frames));
  EXPECT_EQ(rig.toggle(), "Recording stopped — clip loaded");
  EXPECT_FALSE(device->stream_running());
  EXPECT_FALSE(rig.editor.capture.running());
  // Twelve interleaved values give six mono samples, the two blocks in the order they were fed.
  EXPECT_EQ(rig.editor.clip.original(), (std::vector<float>{0.375f, 0.0f, 0.0f, 0.375f, 0.0f, 0.0f}));
  EXPECT_EQ(rig.editor.clip.sample_rate(), 44100u);
}

TEST(AudioEditorRecord, ExternalInputOpensTheDeviceTheSettingsName) {
  auto device = std::make_shared<FakeInputDevice>();
  platform::AudioDeviceInfo usb;
  usb.name = "USB Interface";
  usb.input_channels = 4;
  // Differs from Mic's 44100, so the clip's rate below also tells which device was really used.
  usb.preferred_sample_rate = 96000;
  device->devices.push_back(usb);
  struct Case {
    bool automatic;
    std::optional<std::string> named;
    const char* opened;
  };
  // The name counts only when automatic selection is off and such a device exists; otherwise the
  // default, Mic, is opened.
  const Case cases[] = {{false, "USB Interface", "USB Interface"},
                        {true, "USB Interface", "Mic"},
                        {false, "Gone", "Mic"},
                        {false, std::nullopt, "Mic"}};
  for (const Case& c : cases) {
    Rig rig;
    rig.inputs.input.device = device;
    rig.inputs.input.settings.auto_select_devices = c.automatic;
    rig.inputs.input.settings.input_device = c.named;
    rig.editor.record_source = RecordSource::ExternalInput;
    rig.toggle();
    EXPECT_EQ(device->requested_device(), c.opened);
    // Stops without any frames fed: the clip is empty but still takes the device's rate.
    rig.toggle();
    // Wrapped in a string so that the text is compared and not the pointers.
    EXPECT_EQ(rig.editor.clip.sample_rate(), std::string(c.opened) == "Mic" ? 44100u : 96000u);
  }
}

TEST(AudioEditorRecord, StreamErrorsGoToStandardErrorAndCaptureGoesOn) {
  Rig rig;
  auto device = std::make_shared<FakeInputDevice>(1, 48000);
  rig.inputs.input.device = device;
  rig.editor.record_source = RecordSource::ExternalInput;
  rig.toggle();
  ::testing::internal::CaptureStderr();
  // Captured around this call alone, so the expected text is the one error line and nothing from
  // the start.
  device->fail("overflow");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio editor input: overflow\n");
  const std::vector<float> one{0.25f};
  EXPECT_TRUE(device->feed(one));
  rig.toggle();
  EXPECT_EQ(rig.editor.clip.original(), std::vector<float>{0.25f});
}

TEST(AudioEditorRecord, NoProducerStillRecordsAnEmptyClip) {
  Rig rig;
  // With no queue to send to, no tap is ever armed. The editor still goes through both states and
  // loads an empty clip at the engine's rate.
  rig.inputs.producer = nullptr;
  EXPECT_EQ(rig.toggle(), "Recording… play transport or perform");
  EXPECT_EQ(rig.toggle(), "Recording stopped — clip loaded");
  EXPECT_TRUE(rig.editor.clip.original().empty());
  EXPECT_EQ(rig.editor.clip.sample_rate(), 44100u);
}

TEST(AudioEditorRecord, RecordInstrumentDefaultsToTheSelectedOrFirstInstrument) {
  // Checked through draw's first step without a frame: the rule is the same.
  struct Case {
    std::vector<InstrumentEntry> list;
    std::optional<std::uint64_t> selected;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {{{{7, "Bass"}, {9, "Lead"}}, std::nullopt, 7},
                        {{{7, "Bass"}, {9, "Lead"}}, 9, 9},
                        {{}, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(default_record_instrument(std::nullopt, c.list, c.selected), c.expected);
    // 3 is in none of the lists: a value already set is returned without being looked up.
    EXPECT_EQ(default_record_instrument(3, c.list, c.selected), 3u);  // kept once set
  }
}

// [Frames to mono] ------------------------------------------------------------------

TEST(AudioEditorRecord, FramesBecomeTheMeanOfTheirChannels) {
  struct IntCase {
    std::vector<std::int16_t> in;
    std::uint32_t channels;
    std::vector<float> out;
  };
  // Integers are scaled by 1/32768, so (-32768 + 0) / 2 becomes -0.5 and 32767 stays just below 1.
  // Zero channels give no frames instead of a division by zero.
  const IntCase ints[] = {
      {{-32768, 0}, 2, {-0.5f}},
      {{16384, 16384, -16384, -16384}, 2, {0.5f, -0.5f}},
      {{32767}, 1, {32767.0f / 32768.0f}},
      {{16384, 16384, 16384, 16384, 16384}, 2, {0.5f, 0.5f, 0.25f}},  // short last frame: sum / channels
      {{100, 200}, 0, {}},
  };
  for (const IntCase& c : ints) {
    // The caller sizes the output; a partial last frame counts, so five samples in two channels
    // need three.
    std::vector<float> out(mono_frame_count(c.in.size(), c.channels));
    EXPECT_EQ(mix_to_mono(std::span<const std::int16_t>(c.in), c.channels, out), c.out.size());
    // These results are exact in binary, so equality is safe; the float cases below need a
    // tolerance for values such as 0.3 and 1/3.
    EXPECT_EQ(out, c.out);
  }
  struct FloatCase {
    std::vector<float> in;
    std::uint32_t channels;
    std::vector<float> out;
  };
  const FloatCase floats[] = {
      {{1.0f, -1.0f}, 2, {0.0f}},
      {{0.3f, 0.6f, 0.9f}, 3, {0.6f}},
      {{0.25f, -0.5f}, 1, {0.25f, -0.5f}},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 3, {1.0f, 1.0f / 3.0f}},
  };
  for (const FloatCase& c : floats) {
    std::vector<float> out(mono_frame_count(c.in.size(), c.channels));
    mix_to_mono(std::span<const float>(c.in), c.channels, out);
    ASSERT_EQ(out.size(), c.out.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6f);
  }
}

}  // namespace
}  // namespace quorindel::ui::editors
