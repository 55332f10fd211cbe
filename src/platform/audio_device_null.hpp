#pragma once
// NullAudioDevice: an audio host without hardware. Its streams render on a
// timer thread at the stream's real pace (headless runs), or only when the
// owner pumps them (tests), and throw the sound away after showing it to an
// optional tap.
//
//   auto host = std::make_shared<NullAudioDevice>(NullAudioDevice::Pace::Manual);
//   auto stream = host->open_stream({.sample_rate = 48000, .buffer_frames = 256}, {render, report});
//   (*stream)->start();
//   host->pump(10);                     // ten buffers of 256 frames, on this thread
//   host->fail_streams("Device unplugged");   // as if the device disappeared
//
// Rates a device does not list are refused ("Sample rate 44100 Hz is not
// supported by Null output"), as real hosts do; the buffer size asked for is
// granted (0 gives 512). Input buffers are silence.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_device.hpp"

namespace quorindel::platform {

class NullAudioDevice final : public AudioDevice {
 public:
  enum class Pace { Timer, Manual };

  // One device named "Null output": 2 output and 2 input channels, 44100,
  // 48000, 88200 and 96000 Hz, preferring 48000, the default for both.
  static AudioDeviceInfo standard_device();

  explicit NullAudioDevice(Pace pace = Pace::Timer, std::vector<AudioDeviceInfo> devices = {standard_device()});
  ~NullAudioDevice() override;

  std::string host_name() const override { return "null"; }
  core::Result<std::vector<AudioDeviceInfo>> list_devices() override;
  core::Result<std::unique_ptr<AudioStream>> open_stream(const AudioStreamRequest& request,
                                                         AudioStreamCallbacks callbacks) override;

  // Test controls ---------------------------------------------------------------
  // Manual pace: renders `buffers` buffers of every started stream on the
  // calling thread; returns how many buffers ran in all.
  std::size_t pump(std::size_t buffers);
  // Sees every rendered output buffer (interleaved, the stream's channels),
  // on the rendering thread, after the process callback.
  void set_output_tap(std::function<void(std::span<const float> output, std::uint32_t channels)> tap);
  // Every running stream stops and reports `text` to its error callback.
  void fail_streams(const std::string& text);
  // From now on list_devices fails with `text` (empty: lists again).
  void set_list_failure(std::string text);
  // Replaces the devices listed and opened from now on.
  void set_devices(std::vector<AudioDeviceInfo> devices);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace quorindel::platform
