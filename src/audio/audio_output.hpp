#pragma once
// The audio output thread: opens the output stream the audio settings ask
// for, runs the live mixer in its callback, and publishes what really runs.
//
//   AudioEngineHandles h{std::move(consumer), library, controls, meters, retire, plugin_transport};
//   std::unique_ptr<AudioOutput> out =
//       start_audio(platform::make_rtaudio_device(), settings, std::move(h));
//   AudioOutputStatus now = out->status();   // e.g. device "system", 48000 Hz, 256 frames, 2 channels
//   ...
//   out.reset();                             // exit: stops and closes the stream
//
// Start-up honours the settings: with automatic selection off, the output
// device they name when the host lists it (else the default device, with a
// notice); a buffer of 128/512/2048 frames for Low/Medium/High; one channel
// for Mono, two for Stereo (fewer when the device has fewer). The stream
// opens at the settings' rate; when the device refuses it, at the device's
// own rate, and the mixer renders at the rate the stream got (so pitch and
// tempo stay right; transport positions are converted in the callback). The
// plug-in transport is told that rate as its plug-in rate, so plug-ins are
// activated at it.
//
// Failures never end the program: no output device ("No output device" on
// standard error), a stream that cannot be opened or started, and a device
// that fails or disappears while running (its text on standard error) all
// leave the status Failed with the text in `last_error`, and the program
// runs on without sound.
//
// [SECTION] handles and status
// [SECTION] planning the stream
// [SECTION] the thread

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/retire_ring.hpp"
#include "audio/sample_library.hpp"
#include "audio/transport.hpp"
#include "core/result.hpp"
#include "model/audio_settings.hpp"
#include "platform/audio_device.hpp"
#include "plugins/control_registry.hpp"
#include "plugins/transport_state.hpp"

namespace quorindel::audio {

// [SECTION] handles and status ------------------------------------------------------

// The shared objects the audio thread is given. The mixer itself is built by
// the thread once the stream's rate is known, with the meters, the retire
// ring and the plug-in transport attached (each may be null).
struct AudioEngineHandles {
  AudioCommandConsumer commands;
  std::shared_ptr<const SharedSampleLibrary> library;
  plugins::SharedPluginControlRegistry controls;
  SharedMeters meters;
  SharedRetireRing retire_ring;
  plugins::SharedPluginTransportState plugin_transport;
  SharedDeviceBufferCell device_buffer{};  // the callback's buffer size for the scheduler; may be null
  SharedDeviceClockCell device_clock{};    // the frames the callback rendered, for the scheduler; may be null
};

enum class AudioOutputState {
  Starting,  // the thread is opening the stream
  Running,
  Stopped,   // stopped on request (program exit)
  Failed,    // no device, open or start failed, or the device failed while running
};

// What runs, for the settings window and the status line.
struct AudioOutputStatus {
  AudioOutputState state = AudioOutputState::Starting;
  std::string host_name;          // "jack", "pulse", "alsa", "null"
  std::string device_name;        // the device the stream runs on
  std::uint32_t sample_rate = 0;  // Hz, the stream's (and the mixer's)
  std::uint32_t buffer_frames = 0;  // as granted by the host
  std::uint32_t channels = 0;     // output channels of the stream
  // A start-up message for the status line when the stream differs from the
  // settings ("Output device 'X' not found; using the default output device").
  std::string notice;
  std::string last_error;         // empty unless Failed
};

// [SECTION] planning the stream ---------------------------------------------------------

// Low 128, Medium 512, High 2048 frames.
std::uint32_t buffer_frames_for(model::BufferLatency latency) noexcept;

struct OutputPlan {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t fallback_sample_rate = 0;  // the device's own rate when it differs, else 0
  std::uint32_t buffer_frames = 0;
  std::uint32_t channels = 0;
  std::uint32_t device_channels = 0;       // every output channel the device has
  std::string notice;
};

// The stream the settings ask for on these devices; "No output device" when
// no device has output and none is marked the default.
core::Result<OutputPlan> plan_output(const model::AudioSettings& settings,
                                     const std::vector<platform::AudioDeviceInfo>& devices);

// [SECTION] the thread ------------------------------------------------------------------

// The running output; destroying it stops the stream and joins the thread.
class AudioOutput {
 public:
  struct Shared;

  explicit AudioOutput(std::shared_ptr<Shared> shared);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  AudioOutputStatus status() const;
  // Waits up to `timeout` until the state has left Starting; the status then.
  AudioOutputStatus wait_started(std::chrono::milliseconds timeout) const;
  // Stops and closes the stream and ends the thread (also on destruction).
  void stop();

 private:
  std::shared_ptr<Shared> shared_;
};

// Starts the audio thread, which runs run_audio; returns at once.
std::unique_ptr<AudioOutput> start_audio(std::shared_ptr<platform::AudioDevice> device,
                                         const model::AudioSettings& settings, AudioEngineHandles handles);

// The audio thread's body: opens and starts the stream, publishes its facts
// into `shared`, and returns when a stop is requested (success) or the
// stream fails (the failure's text).
core::Result<void> run_audio(AudioEngineHandles handles, const model::AudioSettings& settings,
                             platform::AudioDevice& device, AudioOutput::Shared& shared);

}  // namespace quorindel::audio
