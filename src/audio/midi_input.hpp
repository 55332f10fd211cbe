#pragma once
// MIDI input capture: while the user records MIDI, the note-ons of one input
// port are appended to a shared list of (key, velocity) pairs.
//
//   SharedMidiCapture capture = new_midi_capture();
//   auto conn = open_midi_input(midi, "keys", capture);   // opens "Stage KEYS In"
//   ...                                                    // notes arrive on the MIDI thread
//   { auto notes = capture->lock(); take(*notes); notes->clear(); }
//   conn = ...;                                            // dropping the connection stops the capture
//
// The port is the first whose lowercased name contains the lowercased name
// asked for (an empty name takes the first port), connected under the name
// "quorindel-input". Only note-ons with a velocity above 0 are captured:
// 0x93 0x3C 0x64 appends (60, 100); 0x93 0x3C 0x00, 0x83 0x3C 0x40 and
// messages shorter than 3 bytes append nothing. Timestamps are not kept.
//
// Listing and opening block the caller (UI thread); the capture runs on the
// MIDI layer's thread and waits for the list's lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/midi_system.hpp"

namespace quorindel::audio {

inline constexpr std::string_view kMidiInputConnectionName = "quorindel-input";

struct CapturedNote {
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  bool operator==(const CapturedNote&) const = default;
};

using MidiCapture = core::Guarded<std::vector<CapturedNote>>;
using SharedMidiCapture = std::shared_ptr<MidiCapture>;

SharedMidiCapture new_midi_capture();

// Appends the message's (key, velocity) when it is a note-on with a velocity
// above 0; true when it did.
bool capture_midi_message(std::span<const std::uint8_t> message, MidiCapture& capture);

// An open input port; the capture runs while it lives.
class MidiInputConnection {
 public:
  MidiInputConnection(std::unique_ptr<platform::MidiInputPort> port, std::string port_name)
      : port_(std::move(port)), port_name_(std::move(port_name)) {}
  const std::string& port_name() const noexcept { return port_name_; }

 private:
  std::unique_ptr<platform::MidiInputPort> port_;
  std::string port_name_;
};

// Port names in the layer's order; ports whose name cannot be read are left
// out. No sorting, no de-duplication.
std::vector<std::string> list_midi_inputs(platform::MidiSystem& midi);
std::vector<std::string> list_midi_outputs(platform::MidiSystem& midi);

// "No MIDI input port matching '{}'" when no port matches; the MIDI layer's
// text when the connection fails.
core::Result<MidiInputConnection> open_midi_input(platform::MidiSystem& midi, std::string_view port_name,
                                                  SharedMidiCapture capture);

// The same on the platform's MIDI layer (created on first use).
platform::MidiSystem& default_midi_system();
std::vector<std::string> list_midi_inputs();
std::vector<std::string> list_midi_outputs();
core::Result<MidiInputConnection> open_midi_input(std::string_view port_name, SharedMidiCapture capture);

}  // namespace quorindel::audio
