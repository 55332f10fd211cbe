/*
 * Turns interleaved input buffers into mono and runs the input stream behind "External input" on a
 * dedicated thread. start() picks a device, makes the ring, launches the thread and blocks until a
 * promise brings back the stream's rate or the reason it failed. From then on the device callback
 * pushes mono values into the ring while collect() pops them on the UI thread. stop() clears
 * running_, wakes the thread and joins it, but leaves the ring in place so that a last collect()
 * still finds the final buffers.
 */
#include "ui/editors/audio_editor_capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string_view>
#include <utility>

namespace quorindel::ui::editors {

// [SECTION] frames to mono -----------------------------------------------------------

namespace {

template <class Sample>
std::size_t mix_into(std::span<const Sample> interleaved, std::uint32_t channels, std::span<float> out) {
  // Frames beyond out.size() are discarded and left out of the count: 5 samples at 2 channels make
  // 3 frames, so an `out` of 2 values returns 2.
  std::size_t written = 0;
  for_each_mono_frame(interleaved, channels, [&](float v) {
    if (written < out.size()) out[written++] = v;
  });
  return written;
}

}  // namespace

// The divisor stays the channel count even for a short last frame: {16384, 16384, 8192} at 2
// channels gives 0.5 and then 0.25 / 2 = 0.125.
std::size_t mix_to_mono(std::span<const std::int16_t> interleaved, std::uint32_t channels, std::span<float> out) {
  return mix_into(interleaved, channels, out);
}

std::size_t mix_to_mono(std::span<const float> interleaved, std::uint32_t channels, std::span<float> out) {
  return mix_into(interleaved, channels, out);
}

// [SECTION] choosing the device ---------------------------------------------------------

core::Result<InputPlan> plan_input(const model::AudioSettings& settings,
                                   const std::vector<platform::AudioDeviceInfo>& devices) {
  const platform::AudioDeviceInfo* chosen = nullptr;
  // A named device that is not listed, or has no input channels, is no error: `chosen` stays null
  // and the default search below takes over.
  if (!settings.auto_select_devices && settings.input_device) {
    for (const platform::AudioDeviceInfo& d : devices) {
      if (d.name == *settings.input_device && d.input_channels > 0) {
        chosen = &d;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    for (const platform::AudioDeviceInfo& d : devices) {
      if (d.default_input && d.input_channels > 0) {
        chosen = &d;
        break;
      }
    }
  }
  if (chosen == nullptr) return core::Failure{"no default input device"};
  InputPlan plan;
  plan.device_name = chosen->name;
  plan.channels = chosen->input_channels;
  plan.sample_rate = chosen->preferred_sample_rate > 0 ? chosen->preferred_sample_rate : 48000;
  return plan;
}

// [SECTION] the capture ------------------------------------------------------------------

InputCapture::~InputCapture() { stop(); }

core::Result<std::uint32_t> InputCapture::start(const InputEnvironment& environment) {
  // Joins the previous thread first: assigning to a joinable std::thread terminates the program,
  // and the old callback must be finished before its ring is replaced.
  stop();
  if (!environment.device) return core::Failure{"no default input device"};
  core::Result<std::vector<platform::AudioDeviceInfo>> devices = environment.device->list_devices();
  if (!devices) return core::Failure{devices.error()};
  core::Result<InputPlan> plan = plan_input(environment.settings, *devices);
  if (!plan) return core::Failure{plan.error()};

  // Made here, before the stream exists: the callback only pushes into it.
  ring_ = std::make_unique<core::SpscRing<float>>(std::size_t{plan->sample_rate} * kRingSeconds);
  dropped_.store(0, std::memory_order_relaxed);
  // Set before the thread exists, since its wait ends as soon as it reads false; set later, the
  // stream could close right after opening.
  running_.store(true, std::memory_order_release);

  std::promise<core::Result<std::uint32_t>> opened;
  std::future<core::Result<std::uint32_t>> outcome = opened.get_future();
  // The device handle and the plan are captured by value, so the thread does not depend on
  // `environment` once start() has returned.
  thread_ = std::thread([this, device = environment.device, request_plan = *plan,
                         opened = std::move(opened)]() mutable {
    // A promise takes one value; a second set_value would throw, and from inside a catch handler
    // that would end the program.
    bool reported = false;
    try {
      platform::AudioStreamRequest request;
      request.device_name = request_plan.device_name;
      request.sample_rate = request_plan.sample_rate;
      request.output_channels = 0;
      request.input_channels = request_plan.channels;
      request.stream_name = "quorindel-input";
      // The callback gets plain pointers; they stay valid because the ring is replaced only after
      // stop() has joined this thread.
      core::SpscRing<float>* ring = ring_.get();
      std::atomic<std::uint64_t>* dropped = &dropped_;
      // The channel count the stream really delivers, set before it starts.
      auto channels = std::make_shared<std::uint32_t>(request_plan.channels);
      platform::AudioStreamCallbacks callbacks;
      callbacks.process = [ring, dropped, channels](std::span<float>, std::span<const float> input,
                                                    std::uint32_t) noexcept {
        for_each_mono_frame(input, *channels, [&](float v) {
          if (!ring->try_push(std::move(v))) dropped->fetch_add(1, std::memory_order_relaxed);
        });
      };
      callbacks.error = [](std::string_view error) {
        std::fputs(fmt::format("audio editor input: {}\n", error).c_str(), stderr);
      };
      auto stream = device->open_stream(request, std::move(callbacks));
      if (!stream) {
        opened.set_value(core::Failure{stream.error()});
        reported = true;
        return;
      }
      const platform::AudioStreamInfo info = (*stream)->info();
      // With 0 channels for_each_mono_frame pushes nothing, so the recording would stay empty
      // without any error; it is refused here instead.
      if (info.input_channels == 0) {
        opened.set_value(core::Failure{fmt::format("Input device '{}' has no input channels", info.device_name)});
        reported = true;
        return;
      }
      *channels = info.input_channels;
      if (core::Result<void> started = (*stream)->start(); !started) {
        opened.set_value(core::Failure{started.error()});
        reported = true;
        return;
      }
      opened.set_value(info.sample_rate);
      reported = true;
      {
        std::unique_lock<std::mutex> lock(wake_mutex_);
        // The predicate covers spurious wake-ups and a stop() that came before this wait began.
        wake_.wait(lock, [this] { return !running_.load(std::memory_order_acquire); });
      }
      (*stream)->stop();
    } catch (const std::exception& e) {
      if (!reported) opened.set_value(core::Failure{e.what()});
    } catch (...) {
      if (!reported) opened.set_value(core::Failure{"input stream failed"});
    }
  });
  core::Result<std::uint32_t> result = outcome.get();
  // The thread has already reported and is on its way out; stop() joins it and resets running_.
  if (!result) stop();
  return result;
}

void InputCapture::stop() {
  {
    // Storing under the mutex keeps the change from falling between the thread's predicate check
    // and its sleep, where the notification would be lost and join() would hang.
    std::lock_guard<std::mutex> lock(wake_mutex_);
    running_.store(false, std::memory_order_release);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::size_t InputCapture::collect(std::vector<float>& storage) {
  // No ring exists before the first successful device choice.
  if (!ring_) return 0;
  std::size_t moved = 0;
  while (std::optional<float> v = ring_->try_pop()) {
    storage.push_back(*v);
    ++moved;
  }
  return moved;
}

}  // namespace quorindel::ui::editors
