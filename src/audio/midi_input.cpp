/*
 * Lists MIDI ports and records note-ons from a chosen input into a shared, locked list. Opening a
 * port matches its name, then installs a callback that passes each incoming message to
 * capture_midi_message, which filters it and appends under the lock. The overloads without a
 * MidiSystem argument forward to one process-wide system.
 */
#include "audio/midi_input.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

namespace quorindel::audio {

namespace {

// Changes only ASCII A to Z, whatever the locale; bytes of accented or other non-ASCII letters
// stay as they are, so those match only in the same case.
std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Dropping unreadable entries shifts later positions, so an index into this result is not a port
// index.
std::vector<std::string> readable(std::vector<std::optional<std::string>> ports) {
  std::vector<std::string> out;
  for (auto& p : ports) {
    if (p) out.push_back(std::move(*p));
  }
  return out;
}

}  // namespace

SharedMidiCapture new_midi_capture() { return std::make_shared<MidiCapture>(); }

bool capture_midi_message(std::span<const std::uint8_t> message, MidiCapture& capture) {
  // The size test comes first because the later ones read bytes 1 and 2. Masking with 0xF0 removes
  // the channel, so 0x90 to 0x9F all match.
  if (message.size() < 3 || (message[0] & 0xF0) != 0x90 || message[2] == 0) return false;
  capture.lock()->push_back(CapturedNote{message[1], message[2]});
  return true;
}

std::vector<std::string> list_midi_inputs(platform::MidiSystem& midi) { return readable(midi.input_ports()); }
std::vector<std::string> list_midi_outputs(platform::MidiSystem& midi) { return readable(midi.output_ports()); }

core::Result<MidiInputConnection> open_midi_input(platform::MidiSystem& midi, std::string_view port_name,
                                                  SharedMidiCapture capture) {
  const std::string wanted = lowercase(port_name);
  // Searches the unfiltered list so that `chosen` stays the index open_input expects; an
  // unreadable port keeps its place but cannot match.
  const std::vector<std::optional<std::string>> ports = midi.input_ports();
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i] && lowercase(*ports[i]).find(wanted) != std::string::npos) {
      chosen = i;
      break;
    }
  }
  if (!chosen) return core::Failure{fmt::format("No MIDI input port matching '{}'", port_name)};
  // The callback holds its own shared_ptr, so the list outlives a caller that lets go of it. With
  // a null capture the port still opens and its messages are ignored.
  auto port = midi.open_input(*chosen, kMidiInputConnectionName,
                              [capture = std::move(capture)](std::span<const std::uint8_t> message) {
                                if (capture) capture_midi_message(message, *capture);
                              });
  if (!port) return core::Failure{port.error()};
  return MidiInputConnection(std::move(port).value(), *ports[*chosen]);
}

platform::MidiSystem& default_midi_system() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const std::shared_ptr<platform::MidiSystem> system = platform::make_rtmidi_system();
  return *system;
}

std::vector<std::string> list_midi_inputs() { return list_midi_inputs(default_midi_system()); }
std::vector<std::string> list_midi_outputs() { return list_midi_outputs(default_midi_system()); }
core::Result<MidiInputConnection> open_midi_input(std::string_view port_name, SharedMidiCapture capture) {
  return open_midi_input(default_midi_system(), port_name, std::move(capture));
}

}  // namespace quorindel::audio
