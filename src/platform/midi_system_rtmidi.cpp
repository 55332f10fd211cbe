// The RtMidi layer behind MidiSystem.

#include <rtmidi/RtMidi.h>

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/midi_system.hpp"
#include "core/boundary_failure.hpp"

namespace quorindel::platform {
namespace {

constexpr std::size_t kMaxPortName = 256;

// Collects the first error an RtMidi object reports; warnings are dropped
// (RtMidi would print them).
struct ErrorSink {
  std::string text;
  // Once this is installed RtMidi calls it instead of throwing, so a caller has to look at text
  // after a call that may fail.
  static void on_error(RtMidiError::Type type, const std::string& message, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    auto* sink = static_cast<ErrorSink*>(user);
    if (sink->text.empty()) sink->text = message.substr(0, kMaxPortName * 2);
  }
};

// RtMidi holds this object's address as the callback's user data, so the object must not move
// after setCallback; open_input makes it on the heap and hands on only the pointer.
class RtMidiInputPort final : public MidiInputPort {
 public:
  RtMidiInputPort(std::unique_ptr<RtMidiIn> in, std::unique_ptr<ErrorSink> sink, MidiMessageCallback callback)
      : in_(std::move(in)), sink_(std::move(sink)), callback_(std::move(callback)) {}

  ~RtMidiInputPort() override {
    // Stops delivery before callback_ is destroyed. An exception leaving a destructor would end
    // the process, so RtMidi's errors are dropped here.
    try {
      in_->cancelCallback();
      in_->closePort();
    } catch (const std::exception&) {
    }
  }

  static void on_message(double, std::vector<unsigned char>* message, void* user) noexcept {
    if (message == nullptr) return;
    try {
      // The span points into RtMidi's own vector, so a callback that keeps the bytes past its
      // return must copy them.
      static_cast<RtMidiInputPort*>(user)->callback_(std::span<const std::uint8_t>(message->data(), message->size()));
    } catch (...) {
      // A failing capture loses this message only.
      core::note_realtime_boundary_failure("MIDI input");
    }
  }

  RtMidiIn& in() { return *in_; }
  ErrorSink& sink() { return *sink_; }

 private:
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<ErrorSink> sink_;
  MidiMessageCallback callback_;
};

// An exception ends the listing with the names gathered so far, so a missing MIDI system gives an
// empty list.
template <class Port>
std::vector<std::optional<std::string>> port_names(RtMidi::Api api) {
  std::vector<std::optional<std::string>> names;
  try {
    Port port(api, "quorindel");
    ErrorSink sink;
    port.setErrorCallback(&ErrorSink::on_error, &sink);
    const unsigned int count = port.getPortCount();
    for (unsigned int i = 0; i < count; ++i) {
      std::string name = port.getPortName(i);
      if (name.empty()) {
        names.emplace_back(std::nullopt);
      } else {
        names.emplace_back(name.substr(0, kMaxPortName));
      }
    }
  } catch (const std::exception&) {
  }
  return names;
}

// Keeps only the API choice; each listing and each opening makes its own RtMidi object, so an
// index counts the ports present at the moment of opening, which may differ from an earlier list.
class RtMidiSystem final : public MidiSystem {
 public:
  explicit RtMidiSystem(RtMidi::Api api) : api_(api) {}

  std::string api_name() const override {
    switch (api_) {
      case RtMidi::LINUX_ALSA: return "alsa";
      case RtMidi::UNIX_JACK: return "jack";
      case RtMidi::WINDOWS_MM: return "winmm";
      case RtMidi::MACOSX_CORE: return "coremidi";
      default: return "none";
    }
  }

  std::vector<std::optional<std::string>> input_ports() override { return port_names<RtMidiIn>(api_); }
  std::vector<std::optional<std::string>> output_ports() override { return port_names<RtMidiOut>(api_); }

  core::Result<std::unique_ptr<MidiInputPort>> open_input(std::size_t index, std::string_view connection_name,
                                                          MidiMessageCallback callback) override {
    const std::string name(connection_name);
    try {
      auto sink = std::make_unique<ErrorSink>();
      auto in = std::make_unique<RtMidiIn>(api_, name);
      in->setErrorCallback(&ErrorSink::on_error, sink.get());
      // The port comes first because its address is the user data, and the callback is set before
      // openPort so that messages find it from the start.
      auto port = std::make_unique<RtMidiInputPort>(std::move(in), std::move(sink), std::move(callback));
      port->in().setCallback(&RtMidiInputPort::on_message, port.get());
      port->in().openPort(static_cast<unsigned int>(index), name);
      // With the error callback installed a refused port shows up in the sink, not as an
      // exception; returning destroys port, which closes it.
      if (!port->sink().text.empty()) return core::Failure{port->sink().text};
      if (!port->in().isPortOpen()) return core::Failure{"The MIDI input port did not open"};
      return std::unique_ptr<MidiInputPort>(std::move(port));
    } catch (const std::exception& e) {
      return core::Failure{std::string(e.what()).substr(0, kMaxPortName * 2)};
    }
  }

 private:
  RtMidi::Api api_;
};

}  // namespace

std::shared_ptr<MidiSystem> make_rtmidi_system() {
  RtMidi::Api api = RtMidi::UNIX_JACK;
  // JACK stands both when the probe throws and when it lands on RtMidi's dummy API. The probe is
  // gone after this block; only its API is kept.
  try {
    RtMidiIn probe(RtMidi::UNSPECIFIED, "quorindel");
    if (probe.getCurrentApi() != RtMidi::RTMIDI_DUMMY) api = probe.getCurrentApi();
  } catch (const std::exception&) {
    // No MIDI system behind the default API (no ALSA sequencer): JACK.
  }
  return std::make_shared<RtMidiSystem>(api);
}

std::shared_ptr<MidiSystem> make_rtmidi_jack_system() { return std::make_shared<RtMidiSystem>(RtMidi::UNIX_JACK); }

}  // namespace quorindel::platform
