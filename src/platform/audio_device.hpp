#pragma once
// AudioDevice: the program's own view of an audio host (JACK, PulseAudio,
// ALSA; WASAPI on Windows). It lists the host's devices and opens callback
// streams of interleaved 32-bit floats on one of them. Two implementations:
// the RtAudio host (audio_device_rtaudio.hpp) and the null device
// (audio_device_null.hpp), which renders on a timer or on demand for headless
// runs and tests.
//
//   std::shared_ptr<AudioDevice> host = make_rtaudio_device();
//   AudioStreamRequest req{.device_name = "system", .sample_rate = 48000,
//                          .buffer_frames = 512, .output_channels = 2};
//   auto stream = host->open_stream(req, {.process = render, .error = report});
//   if (stream) (*stream)->start();        // render(out, in, frames) runs on the device thread
//   (*stream)->info().buffer_frames;       // what the host granted, e.g. 256 under JACK
//
// A stream carries output, input or both (a duplex stream uses one device for
// both directions). The process callback gets `frames` frames: `output` holds
// frames x output_channels floats to fill, `input` frames x input_channels
// floats captured from the device (empty for an output-only stream).
//
// Threads: list_devices and open_stream block the caller while the host
// answers. `process` runs on the host's real-time thread; `error` on any
// thread (a host thread when the device fails while running) and must not
// stop or destroy the stream itself. Destroying a stream stops and closes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorindel::platform {

// One device of the host, as the host reports it.
struct AudioDeviceInfo {
  std::string name;
  std::uint32_t output_channels = 0;  // most output channels the device takes
  std::uint32_t input_channels = 0;   // most input channels it gives
  std::uint32_t preferred_sample_rate = 0;  // Hz; 0 when the host names none
  std::vector<std::uint32_t> sample_rates;  // Hz, as listed by the host
  bool default_output = false;
  bool default_input = false;
};

struct AudioStreamRequest {
  // The device by name; empty: the host's default output device (or default
  // input device for an input-only stream).
  std::string device_name;
  std::uint32_t sample_rate = 48000;   // Hz
  std::uint32_t buffer_frames = 512;   // a wish; the host may grant another size
  std::uint32_t output_channels = 2;   // 0: no output
  std::uint32_t input_channels = 0;    // 0: no input
  // How the stream shows itself to other programs (the JACK client name).
  std::string stream_name = "quorindel";
};

// What an open stream really runs with.
struct AudioStreamInfo {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
  std::uint32_t output_channels = 0;
  std::uint32_t input_channels = 0;
};

struct AudioStreamCallbacks {
  // Device thread, once per buffer. Must not allocate, lock or block.
  std::function<void(std::span<float> output, std::span<const float> input, std::uint32_t frames)> process;
  // The stream failed while running (device gone, host error); it has
  // stopped delivering buffers. The text is the host's.
  std::function<void(std::string_view error)> error;
};

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual const AudioStreamInfo& info() const noexcept = 0;
  // Starts delivering buffers; the host's error text on failure.
  virtual core::Result<void> start() = 0;
  // Stops delivering buffers; returns once no callback runs any more. Safe
  // to call more than once.
  virtual void stop() noexcept = 0;
  // True between a successful start() and stop(), unless the stream failed
  // or the host ended it on its own (a device or server that went away).
  virtual bool running() const noexcept = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  // The host's name ("jack", "pulse", "alsa", "null").
  virtual std::string host_name() const = 0;
  // Every device the host lists, in its order; devices whose details cannot
  // be read are left out. A failure when the host cannot list at all.
  virtual core::Result<std::vector<AudioDeviceInfo>> list_devices() = 0;
  // Opens a stream (not started). The host's error text when the device is
  // missing or refuses the rate, buffer or channel count.
  virtual core::Result<std::unique_ptr<AudioStream>> open_stream(const AudioStreamRequest& request,
                                                                 AudioStreamCallbacks callbacks) = 0;
};

// The platform's default audio host through RtAudio: the first host that
// lists devices (JACK when a server runs, then ALSA, then PulseAudio), chosen
// afresh by every call.
std::shared_ptr<AudioDevice> make_rtaudio_device();

}  // namespace quorindel::platform
