// Device lists and MIDI input capture, on a null audio host and a fake MIDI
// layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices.hpp"
#include "audio/midi_input.hpp"
#include "platform/audio_device_null.hpp"

namespace quorindel::audio {
namespace {

// Only the name and the channel counts are set. A count of 0 marks a device that cannot be used in
// that direction.
platform::AudioDeviceInfo named(std::string name, std::uint32_t outputs, std::uint32_t inputs) {
  platform::AudioDeviceInfo d;
  d.name = std::move(name);
  d.output_channels = outputs;
  d.input_channels = inputs;
  return d;
}

TEST(DeviceLists, DeduplicatedAndInByteOrder) {
  platform::NullAudioDevice host(platform::NullAudioDevice::Pace::Manual,
                                 {named("b", 2, 0), named("A", 2, 2), named("a", 2, 0), named("b", 2, 0),
                                  named("USB Mic", 0, 1), named("Dock", 6, 2)});
  // Byte order puts capitals before small letters, so Dock comes before a. The repeated b appears
  // once, USB Mic has no outputs and is missing from the first list, and a and b have no inputs
  // and are missing from the second.
  EXPECT_EQ(enumerate_devices(host), (DeviceLists{{"A", "Dock", "a", "b"}, {"A", "Dock", "USB Mic"}}));
  host.set_list_failure("host is gone");
  // A host that cannot list its devices gives two empty lists, not an error.
  EXPECT_EQ(enumerate_devices(host), DeviceLists{});
}

TEST(MidiCapture, OnlyNoteOnsWithVelocityAreCaptured) {
  struct Case {
    std::vector<std::uint8_t> message;
    std::optional<CapturedNote> captured;
  };
  // The high four bits of the first byte give the message kind, 9 for note-on, and the low four
  // the channel, which is not kept. In the first row 0x3C is key 60 and 0x64 is velocity 100.
  const Case cases[] = {
      {{0x93, 0x3C, 0x64}, CapturedNote{60, 100}},
      {{0x90, 0x00, 0x01, 0x55}, CapturedNote{0, 1}},  // longer messages still count
      {{0x9F, 0x7F, 0x7F}, CapturedNote{127, 127}},
      {{0x93, 0x3C, 0x00}, std::nullopt},               // note-on with velocity 0 is a note-off
      {{0x83, 0x3C, 0x40}, std::nullopt},
      {{0xB0, 0x7B, 0x00}, std::nullopt},
      {{0x93, 0x3C}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    // A new list for each case, so a note captured earlier cannot make a later case pass.
    SharedMidiCapture capture = new_midi_capture();
    EXPECT_EQ(capture_midi_message(c.message, *capture), c.captured.has_value());
    const std::vector<CapturedNote> got = *capture->lock();
    if (c.captured) {
      EXPECT_EQ(got, std::vector<CapturedNote>{*c.captured});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

// A MIDI layer whose ports are a list; opening records the port and keeps
// the callback so the test can send messages.
class FakeMidi final : public platform::MidiSystem {
 public:
  // An entry without a value stands for a port whose name cannot be read; it still takes up an
  // index.
  std::vector<std::optional<std::string>> inputs;
  std::vector<std::optional<std::string>> outputs;
  std::string open_error;
  std::optional<std::size_t> opened;
  std::string connection_name;
  platform::MidiMessageCallback callback;

  std::string api_name() const override { return "fake"; }
  std::vector<std::optional<std::string>> input_ports() override { return inputs; }
  std::vector<std::optional<std::string>> output_ports() override { return outputs; }
  core::Result<std::unique_ptr<platform::MidiInputPort>> open_input(std::size_t index, std::string_view name,
                                                                    platform::MidiMessageCallback cb) override {
    // Fails before anything is recorded, so opened stays empty after a refused open.
    if (!open_error.empty()) return core::Failure{open_error};
    opened = index;
    connection_name = std::string(name);
    callback = std::move(cb);
    return std::make_unique<platform::MidiInputPort>();
  }
};

TEST(MidiInput, ListsSkipUnreadableNamesAndKeepOrderAndRepeats) {
  FakeMidi midi;
  midi.inputs = {"z In", std::nullopt, "a In", "z In"};
  midi.outputs = {std::nullopt, "Synth Out"};
  // Repeated names stay, in port order, unlike in the audio device lists, which are sorted and
  // freed of duplicates.
  EXPECT_EQ(list_midi_inputs(midi), (std::vector<std::string>{"z In", "a In", "z In"}));
  EXPECT_EQ(list_midi_outputs(midi), (std::vector<std::string>{"Synth Out"}));
}

TEST(MidiInput, OpensTheFirstPortContainingTheNameIgnoringCase) {
  struct Case {
    std::vector<std::optional<std::string>> ports;
    std::string asked;
    std::optional<std::size_t> opened;
  };
  const Case cases[] = {
      {{"Midi Through", "Stage KEYS In"}, "keys", 1},
      {{"Midi Through", "Stage KEYS In"}, "KEY", 1},
      {{"Monkeys Pad", "Stage KEYS In"}, "keys", 0},  // an earlier port also contains the letters
      {{std::nullopt, "Stage KEYS In"}, "", 1},       // empty matches the first readable port
      {{"Midi Through"}, "keys", std::nullopt},
      {{}, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    FakeMidi midi;
    midi.inputs = c.ports;
    auto conn = open_midi_input(midi, c.asked, new_midi_capture());
    // Has to be an ASSERT: the lines below read either the port or the error, and which of them
    // exists depends on this result.
    ASSERT_EQ(conn.ok(), c.opened.has_value());
    if (c.opened) {
      // The index counts unreadable ports too: in the fourth case the first readable port is
      // opened as 1, not 0.
      EXPECT_EQ(midi.opened, c.opened);
      EXPECT_EQ(midi.connection_name, "quorindel-input");
      // The connection reports the port's full name, not the fragment that was asked for.
      EXPECT_EQ(conn->port_name(), *c.ports[*c.opened]);
    } else {
      EXPECT_EQ(conn.error(), "No MIDI input port matching '" + c.asked + "'");
    }
  }
  FakeMidi refusing;
  refusing.inputs = {"Keys"};
  refusing.open_error = "port is busy";
  auto conn = open_midi_input(refusing, "keys", new_midi_capture());
  ASSERT_FALSE(conn.ok());
  // The MIDI layer's own message is passed on unchanged; the "no port matching" text is kept for
  // names that match nothing.
  EXPECT_EQ(conn.error(), "port is busy");
}

TEST(MidiInput, MessagesFromTheOpenPortReachTheCaptureList) {
  FakeMidi midi;
  midi.inputs = {"Keys"};
  SharedMidiCapture capture = new_midi_capture();
  auto conn = open_midi_input(midi, "keys", capture);
  ASSERT_TRUE(conn.ok());
  const std::uint8_t on[] = {0x93, 0x3C, 0x64};
  const std::uint8_t off[] = {0x83, 0x3C, 0x40};
  const std::uint8_t on2[] = {0x90, 0x40, 0x7F};
  // Calling the stored callback plays the part of the MIDI driver. The note-off in the middle must
  // leave no entry, so two notes remain, in order of arrival: 0x3C is 60 and 0x40 is 64.
  midi.callback(on);
  midi.callback(off);
  midi.callback(on2);
  EXPECT_EQ(*capture->lock(), (std::vector<CapturedNote>{{60, 100}, {64, 127}}));
}

}  // namespace
}  // namespace quorindel::audio
