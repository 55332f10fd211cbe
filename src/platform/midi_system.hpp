#pragma once
// MidiSystem: the program's own view of the platform's MIDI layer (the ALSA
// sequencer or JACK MIDI through RtMidi). It lists ports and opens an input
// port whose messages arrive at a callback on the MIDI layer's thread.
//
//   std::shared_ptr<MidiSystem> midi = make_rtmidi_system();   // ALSA, else JACK
//   auto ports = midi->input_ports();          // {"Midi Through:Midi Through Port-0 14:0", ...}
//   auto port = midi->open_input(0, "quorindel-input",
//                                [](std::span<const std::uint8_t> bytes) { ... });
//   // ... messages arrive while `port` lives; destroying it closes the port.
//
// Port lists are indexed as the layer numbers its ports; a port whose name
// cannot be read is an empty optional, so indices stay those of the layer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorindel::platform {

// One open input port; the callback stays active while it lives.
class MidiInputPort {
 public:
  virtual ~MidiInputPort() = default;
};

// Called once per incoming message with its bytes, on the MIDI layer's thread.
using MidiMessageCallback = std::function<void(std::span<const std::uint8_t> message)>;

class MidiSystem {
 public:
  virtual ~MidiSystem() = default;
  // "alsa", "jack" or "none".
  virtual std::string api_name() const = 0;
  virtual std::vector<std::optional<std::string>> input_ports() = 0;
  virtual std::vector<std::optional<std::string>> output_ports() = 0;
  // Connects to input port `index` under `connection_name`; the layer's
  // error text on failure.
  virtual core::Result<std::unique_ptr<MidiInputPort>> open_input(std::size_t index,
                                                                  std::string_view connection_name,
                                                                  MidiMessageCallback callback) = 0;
};

// RtMidi's default API (the ALSA sequencer on Linux); where that finds no
// MIDI system, RtMidi's JACK API.
std::shared_ptr<MidiSystem> make_rtmidi_system();

// RtMidi's JACK API alone.
std::shared_ptr<MidiSystem> make_rtmidi_jack_system();

}  // namespace quorindel::platform
