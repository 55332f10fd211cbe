/*
 * Stands in for audio hardware: opening a stream stores the callbacks and the request in a block
 * that device and stream share, and the test then pushes input or errors through the device. The
 * order is open_stream, start on the stream, then feed, which delivers nothing before the start or
 * after a stop. One mutex guards the shared block and is held while callbacks run, so a callback
 * must not call back into the stream or the locking device methods.
 */
#pragma once
// Fakes for the audio editor's tests: an input device whose stream the test
// feeds by hand, on the calling thread, as the device layer's input thread
// would.

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/audio_device.hpp"

namespace quorindel::ui::editors::testing {

class FakeInputDevice final : public platform::AudioDevice {
 public:
  // Held by shared_ptr from both sides, so a stream may outlive its device and still stop. There
  // is one block per device: a second open replaces the first one's callbacks, and stopping either
  // stream clears the same flag.
  struct Shared {
    std::mutex mutex;
    platform::AudioStreamCallbacks callbacks;
    platform::AudioStreamRequest request;
    bool running = false;
    int opened = 0;
  };

  // One device "Mic" with `channels` inputs preferring `rate`, the default input.
  explicit FakeInputDevice(std::uint32_t channels = 2, std::uint32_t rate = 44100) {
    platform::AudioDeviceInfo mic;
    mic.name = "Mic";
    mic.input_channels = channels;
    mic.preferred_sample_rate = rate;
    mic.sample_rates = {rate};
    mic.default_input = true;
    devices.push_back(mic);
  }

  std::vector<platform::AudioDeviceInfo> devices;
  std::string open_failure;      // non-empty: open_stream fails with it
  std::string start_failure;     // non-empty: start fails with it
  std::uint32_t granted_channels_override = ~0u;  // what info() reports, when set

  std::string host_name() const override { return "fake"; }
  core::Result<std::vector<platform::AudioDeviceInfo>> list_devices() override { return devices; }
  core::Result<std::unique_ptr<platform::AudioStream>> open_stream(const platform::AudioStreamRequest& request,
                                                                   platform::AudioStreamCallbacks callbacks) override;

  // Delivers one buffer of interleaved input while the stream runs; false
  // when no stream runs.
  bool feed(std::span<const float> interleaved);
  // Reports a stream error as the device layer does.
  void fail(const std::string& text);
  bool stream_running() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->running;
  }
  std::string requested_device() {
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->request.device_name;
  }

  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

class FakeInputStream final : public platform::AudioStream {
 public:
  FakeInputStream(std::shared_ptr<FakeInputDevice::Shared> shared, platform::AudioStreamInfo info,
                  std::string start_failure)
      : shared_(std::move(shared)), info_(std::move(info)), start_failure_(std::move(start_failure)) {}
  ~FakeInputStream() override { stop(); }
  const platform::AudioStreamInfo& info() const noexcept override { return info_; }
  core::Result<void> start() override {
    if (!start_failure_.empty()) return core::Failure{start_failure_};
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->running = true;
    return {};
  }
  // Because feed holds the same mutex during the callback, no process call is still in progress
  // once this returns. Stopping twice does no harm, which the destructor relies on.
  void stop() noexcept override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->running = false;
  }
  bool running() const noexcept override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->running;
  }

 private:
  std::shared_ptr<FakeInputDevice::Shared> shared_;
  platform::AudioStreamInfo info_;
  std::string start_failure_;
};

inline core::Result<std::unique_ptr<platform::AudioStream>> FakeInputDevice::open_stream(
    const platform::AudioStreamRequest& request, platform::AudioStreamCallbacks callbacks) {
  if (!open_failure.empty()) return core::Failure{open_failure};
  platform::AudioStreamInfo info;
  info.device_name = request.device_name;
  info.sample_rate = request.sample_rate;
  info.buffer_frames = request.buffer_frames;
  // ~0u means no override. Any other value, 0 included, is reported as granted, while `request`
  // keeps the count that was asked for.
  info.input_channels = granted_channels_override != ~0u ? granted_channels_override : request.input_channels;
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->callbacks = std::move(callbacks);
    shared->request = request;
    ++shared->opened;
  }
  // The stream gets its own copy of start_failure, so the text must be set before the stream is
  // opened; later changes reach only streams opened afterwards.
  return std::unique_ptr<platform::AudioStream>(std::make_unique<FakeInputStream>(shared, info, start_failure));
}

inline bool FakeInputDevice::feed(std::span<const float> interleaved) {
  std::lock_guard<std::mutex> lock(shared->mutex);
  if (!shared->running) return false;
  // Frames are counted with the requested channels, not the overridden count: 960 floats at 2
  // channels are 480 frames. A request for 0 channels still calls back, with 0 frames, instead of
  // dividing by zero.
  const std::uint32_t channels = shared->request.input_channels;
  shared->callbacks.process({}, interleaved, channels == 0 ? 0 : static_cast<std::uint32_t>(interleaved.size() / channels));
  return true;
}

inline void FakeInputDevice::fail(const std::string& text) {
  // Unlike feed this does not look at `running`, so an error can also arrive before the start or
  // after a stop.
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->callbacks.error(text);
}

}  // namespace quorindel::ui::editors::testing
