#pragma once
// Recording from an input device for the audio editor: the conversion of
// interleaved frames to mono, and the input stream that runs on a thread of
// its own while the editor records "External input".
//
//   // frames to mono: the sum of each frame's samples divided by the channel count
//   mix_to_mono(std::span<const std::int16_t>{{-32768, 0}}, 2, out);   // out {-0.5}
//
//   InputCapture capture;
//   core::Result<std::uint32_t> rate = capture.start(environment);   // the stream's rate
//   each frame: capture.collect(take);                               // appends what arrived
//   capture.stop();                                                  // stream closed, thread joined
//
// The stream's callback (the device layer's real-time thread) converts each
// buffer to mono straight into a ring made before the stream opens, with room
// for 30 s at the requested rate, so it never waits or allocates; samples
// that find the ring full are counted and lost. The thread opens and starts
// the stream, reports how that went, keeps it while the capture runs and
// closes it; it is joined by stop(), by the next start() and on destruction.
//
// [SECTION] frames to mono
// [SECTION] choosing the device
// [SECTION] the capture

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/result.hpp"
#include "core/spsc_ring.hpp"
#include "model/audio_settings.hpp"
#include "platform/audio_device.hpp"

namespace quorindel::ui::editors {

// [SECTION] frames to mono -----------------------------------------------------------

// Mono values `interleaved` gives at `channels` per frame: a shorter last
// frame still counts. 5 samples at 2 channels give 3; 0 channels give 0.
constexpr std::size_t mono_frame_count(std::size_t samples, std::uint32_t channels) noexcept {
  return channels == 0 ? 0 : (samples + channels - 1) / channels;
}

// One value of a sample format as a float: 16-bit integers scaled by 1/32768
// (-32768 -> -1.0), floats as they are.
constexpr float input_sample_value(std::int16_t s) noexcept { return static_cast<float>(s) / 32768.0f; }
constexpr float input_sample_value(float s) noexcept { return s; }

// Calls `push(value)` once per frame of `interleaved` with the sum of the
// frame's values divided by `channels` (a shorter last frame the same way).
// Real-time safe when `push` is.
template <class Sample, class Push>
void for_each_mono_frame(std::span<const Sample> interleaved, std::uint32_t channels, Push&& push) {
  if (channels == 0) return;
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t i = 0; i < interleaved.size(); i += channels) {
    const std::size_t end = std::min<std::size_t>(i + channels, interleaved.size());
    float sum = 0.0f;
    for (std::size_t k = i; k < end; ++k) sum += input_sample_value(interleaved[k]);
    push(sum * scale);
  }
}

// The same into `out`, which must hold mono_frame_count values; returns how
// many were written.
std::size_t mix_to_mono(std::span<const std::int16_t> interleaved, std::uint32_t channels, std::span<float> out);
std::size_t mix_to_mono(std::span<const float> interleaved, std::uint32_t channels, std::span<float> out);

// [SECTION] choosing the device ---------------------------------------------------------

// Where an external-input recording opens its stream: the input device the
// audio settings name when automatic selection is off and the host lists it
// with input channels, else the host's default input device.
struct InputEnvironment {
  std::shared_ptr<platform::AudioDevice> device;  // null: "no default input device"
  model::AudioSettings settings;
};

// The input stream an environment asks for.
struct InputPlan {
  std::string device_name;
  std::uint32_t channels = 0;     // every input channel of the device
  std::uint32_t sample_rate = 0;  // the device's preferred rate, else 48000
};

// "no default input device" when no device qualifies; the host's text when it
// cannot list its devices.
core::Result<InputPlan> plan_input(const model::AudioSettings& settings,
                                   const std::vector<platform::AudioDeviceInfo>& devices);

// [SECTION] the capture ------------------------------------------------------------------

class InputCapture {
 public:
  InputCapture() = default;
  ~InputCapture();
  InputCapture(const InputCapture&) = delete;
  InputCapture& operator=(const InputCapture&) = delete;

  // Stops a previous capture, then opens, on a new thread, the input stream
  // the environment asks for and waits until it runs. The stream's real rate
  // on success; otherwise the reason (no device, no input channels, the
  // device layer's text for a stream that does not open or start), and no
  // thread is left running.
  core::Result<std::uint32_t> start(const InputEnvironment& environment);
  // Ends the capture: the stream closes and the thread is joined. Collect
  // afterwards to take the last buffers. Safe to call when idle.
  void stop();
  // Appends every value the stream has delivered since the last call to
  // `storage`; returns how many. UI thread.
  std::size_t collect(std::vector<float>& storage);
  bool running() const noexcept { return running_.load(std::memory_order_acquire); }
  // Values lost because the ring was full (since start).
  std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

  // Room of the ring, in seconds of the requested rate.
  static constexpr std::uint32_t kRingSeconds = 30;

 private:
  std::unique_ptr<core::SpscRing<float>> ring_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> dropped_{0};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
};

}  // namespace quorindel::ui::editors
