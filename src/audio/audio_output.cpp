/*
 * Runs one output stream from planning to shutdown on a thread of its own. start_audio launches
 * the thread, run_audio plans, opens and starts the stream, then parks until a stop request or a
 * stream failure, and AudioOutput is the owner's handle to it. The two sides meet only in
 * AudioOutput::Shared, where a mutex guards the status and the flags and a condition variable
 * announces changes. The command consumer starts in the handles and moves into the callback's
 * state once a stream is open, so whichever code holds it must also empty it.
 */
#include "audio/audio_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/audio_callback.hpp"
#include "core/boundary_failure.hpp"

namespace quorindel::audio {

// [SECTION] planning the stream -----------------------------------------------------------

std::uint32_t buffer_frames_for(model::BufferLatency latency) noexcept {
  switch (latency) {
    case model::BufferLatency::Low: return 128;
    case model::BufferLatency::High: return 2048;
    case model::BufferLatency::Medium: break;
  }
  // Medium and a value outside the enum both end up here.
  return 512;
}

namespace {

// The device's preferred rate wins even when `wanted` is in its list: preferred 44100 with 48000
// wanted gives 44100. Without a preference, an empty list counts as accepting `wanted`; otherwise
// the order is `wanted`, 48000, then the first rate listed.
std::uint32_t device_rate_of(const platform::AudioDeviceInfo& d, std::uint32_t wanted) {
  if (d.preferred_sample_rate != 0) return d.preferred_sample_rate;
  if (d.sample_rates.empty() || std::find(d.sample_rates.begin(), d.sample_rates.end(), wanted) != d.sample_rates.end()) {
    return wanted;
  }
  if (std::find(d.sample_rates.begin(), d.sample_rates.end(), 48000u) != d.sample_rates.end()) return 48000;
  return d.sample_rates.front();
}

}  // namespace

// Picks the device in up to three passes, each run only if the one before found nothing: the named
// device, the marked default, the first with outputs. Devices without output channels are passed
// over throughout, so a matching name alone is not enough.
core::Result<OutputPlan> plan_output(const model::AudioSettings& settings,
                                     const std::vector<platform::AudioDeviceInfo>& devices) {
  const platform::AudioDeviceInfo* chosen = nullptr;
  OutputPlan plan;
  if (!settings.auto_select_devices && settings.output_device) {
    for (const auto& d : devices) {
      if (d.output_channels > 0 && d.name == *settings.output_device) {
        chosen = &d;
        break;
      }
    }
    // Not an error: the search goes on with the default device, and the notice tells the user. The
    // name is cut to 256 bytes to keep the message short.
    if (chosen == nullptr) {
      plan.notice = fmt::format("Output device '{}' not found; using the default output device",
                                settings.output_device->substr(0, 256));
    }
  }
  if (chosen == nullptr) {
    for (const auto& d : devices) {
      if (d.output_channels > 0 && d.default_output) {
        chosen = &d;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    // A host that marks no default: its first output device.
    for (const auto& d : devices) {
      if (d.output_channels > 0) {
        chosen = &d;
        break;
      }
    }
  }
  if (chosen == nullptr) return core::Failure{"No output device"};

  plan.device_name = chosen->name;
  const std::uint32_t wanted_rate = settings.sample_rate != 0 ? settings.sample_rate : device_rate_of(*chosen, 48000);
  plan.sample_rate = wanted_rate;
  // Asks what the device would choose if offered the wanted rate. Settings of 96000 on a device
  // that prefers 48000 give a fallback of 48000; if the answer equals the wanted rate, the
  // fallback is 0 and run_audio skips that attempt.
  const std::uint32_t device_rate = device_rate_of(*chosen, wanted_rate);
  plan.fallback_sample_rate = device_rate != wanted_rate ? device_rate : 0;
  plan.buffer_frames = buffer_frames_for(settings.buffer_latency);
  const std::uint32_t wanted_channels = settings.channel_mode == model::ChannelMode::Mono ? 1 : 2;
  // Mono on a stereo device plans 1 channel but keeps device_channels at 2, which later lets
  // run_audio retry with the full layout.
  plan.channels = std::min(wanted_channels, chosen->output_channels);
  plan.device_channels = chosen->output_channels;
  return plan;
}

// [SECTION] the thread --------------------------------------------------------------------

struct AudioOutput::Shared {
  // Guards the status, both flags and stream_error. The thread member is not covered: start_audio
  // sets it and stop() joins it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  AudioOutputStatus status;
  bool stop_requested = false;
  bool stream_failed = false;
  std::string stream_error;
  std::thread thread;

  // `f` runs with the mutex held, so it must not lock it again or call update. The notification
  // comes after the unlock, so a woken waiter does not run straight into a held mutex.
  template <class F>
  void update(F&& f) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      f(status);
    }
    changed.notify_all();
  }
};

namespace {

void publish_failure(AudioOutput::Shared& shared, const std::string& text) {
  shared.update([&](AudioOutputStatus& s) {
    s.state = AudioOutputState::Failed;
    s.last_error = text;
  });
}

Mixer make_mixer(const AudioEngineHandles& h, std::uint32_t rate) {
  Mixer mixer(rate);
  mixer.set_retire_ring(h.retire_ring);
  if (h.meters) mixer.set_meters(h.meters);
  // The mixer's transport sync needs both objects, so with either one missing it is left unset.
  if (h.plugin_transport && h.controls) mixer.set_transport_sync(h.plugin_transport, h.controls);
  return mixer;
}

// How often the thread checks that a running stream still runs (a host may
// end a stream without reporting an error, as JACK does when it drops a client).
constexpr std::chrono::milliseconds kWatchInterval{100};

// With no stream, nothing plays, but the scheduler still sends chains and
// plug-ins: they are taken off the queue and let go of here until the stop,
// so a plug-in instance goes back to its own thread while that thread still
// serves it, not at the end of the process.
void drop_commands_until_stop(AudioCommandConsumer& commands, AudioOutput::Shared& shared) {
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!shared.stop_requested) {
    // Destroying a command can run plug-in code of any length, so the lock is not held meanwhile;
    // otherwise status() and stop() would have to wait for it.
    lock.unlock();
    commands.drain([](AudioCommand&&) {});
    lock.lock();
    // A stop that arrived during the drain has already sent its notification. Testing the flag
    // again under the lock avoids sleeping a full interval after it.
    if (!shared.stop_requested) shared.changed.wait_for(lock, kWatchInterval);
  }
  lock.unlock();
  // Takes what was queued between the last pass and the stop.
  commands.drain([](AudioCommand&&) {});
}

}  // namespace

core::Result<void> run_audio(AudioEngineHandles handles, const model::AudioSettings& settings,
                             platform::AudioDevice& device, AudioOutput::Shared& shared) {
  const std::string host = device.host_name();
  // Published before anything can fail, so a Failed status names the host as well.
  shared.update([&](AudioOutputStatus& s) { s.host_name = host; });

  core::Result<std::vector<platform::AudioDeviceInfo>> listed = device.list_devices();
  // A failed listing is treated as an empty one, which plan_output then reports as "No output
  // device".
  const std::vector<platform::AudioDeviceInfo> devices =
      listed ? std::move(listed).value() : std::vector<platform::AudioDeviceInfo>{};
  core::Result<OutputPlan> planned = plan_output(settings, devices);
  if (!planned) {
    std::fputs("No output device\n", stderr);
    publish_failure(shared, planned.error());
    drop_commands_until_stop(handles.commands, shared);
    return core::Failure{planned.error()};
  }
  const OutputPlan& plan = *planned;

  // The callback's state is built once the stream's rate is known; the host
  // calls nothing before start().
  std::unique_ptr<AudioCallbackState> callback;
  platform::AudioStreamCallbacks callbacks;
  callbacks.process = [&callback](std::span<float> out, std::span<const float>, std::uint32_t frames) {
    audio_callback(*callback, out, frames);
  };
  // Only records the failure and wakes the parked thread; stopping and closing the stream is left
  // to run_audio.
  callbacks.error = [&shared](std::string_view text) {
    std::fputs(fmt::format("{}\n", text).c_str(), stderr);
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      shared.stream_failed = true;
      shared.stream_error = std::string(text);
    }
    shared.changed.notify_all();
  };

  struct Attempt {
    std::uint32_t rate;
    std::uint32_t channels;
  };
  // Ordered from what the settings ask for to what the device offers. For 96000 Hz mono on a
  // stereo device with a 48000 fallback, the attempts are 96000/1, 48000/1 and 48000/2 channels.
  std::vector<Attempt> attempts{{plan.sample_rate, plan.channels}};
  if (plan.fallback_sample_rate != 0) attempts.push_back({plan.fallback_sample_rate, plan.channels});
  if (plan.device_channels > plan.channels) {
    attempts.push_back({plan.fallback_sample_rate != 0 ? plan.fallback_sample_rate : plan.sample_rate,
                        plan.device_channels});
  }
  // Declared after `callback`, so on an early return the stream is destroyed first and cannot call
  // into a state that is already gone.
  std::unique_ptr<platform::AudioStream> stream;
  std::string open_error;
  for (const Attempt& a : attempts) {
    platform::AudioStreamRequest request;
    request.device_name = plan.device_name;
    request.sample_rate = a.rate;
    request.buffer_frames = plan.buffer_frames;
    request.output_channels = a.channels;
    auto opened = device.open_stream(request, callbacks);
    if (opened) {
      stream = std::move(opened).value();
      break;
    }
    // Each failure overwrites the one before, so the message carries the last attempt's error.
    open_error = opened.error();
  }
  if (!stream) {
    const std::string text = fmt::format("Cannot open the audio output '{}': {}", plan.device_name, open_error);
    publish_failure(shared, text);
    drop_commands_until_stop(handles.commands, shared);
    return core::Failure{text};
  }

  // From here on the granted values count, not the planned ones, because the host may have changed
  // the rate, buffer or channels.
  const platform::AudioStreamInfo info = stream->info();
  // Plug-ins run at the stream's rate; the scheduler rebuilds them when it
  // differs from the rate they were built for.
  if (handles.plugin_transport) handles.plugin_transport->set_plugin_sample_rate(info.sample_rate);
  // Must be in place before start(), since the process callback dereferences it. The commands are
  // moved in, so later drains have to go through callback->state(). At least 4096 frames are
  // reserved for the scratch even if the host reports a smaller buffer.
  callback = std::make_unique<AudioCallbackState>(
      AudioState{make_mixer(handles, info.sample_rate), std::move(handles.commands), handles.controls,
                 handles.device_buffer, handles.device_clock},
      handles.library, info.sample_rate, info.output_channels, std::max<std::uint32_t>(info.buffer_frames, 4096));

  if (core::Result<void> started = stream->start(); !started) {
    const std::string text = fmt::format("Cannot start the audio output '{}': {}", plan.device_name, started.error());
    publish_failure(shared, text);
    return core::Failure{text};
  }

  std::string notice = plan.notice;
  if (info.sample_rate != plan.sample_rate) {
    // Keeps both messages when the named device was missing and the rate differs too.
    if (!notice.empty()) notice += "; ";
    notice += fmt::format("the output device runs at {} Hz instead of {} Hz", info.sample_rate, plan.sample_rate);
  }
  shared.update([&](AudioOutputStatus& s) {
    s.state = AudioOutputState::Running;
    s.device_name = info.device_name;
    s.sample_rate = info.sample_rate;
    s.buffer_frames = info.buffer_frames;
    s.channels = info.output_channels;
    s.notice = notice;
    s.last_error.clear();
  });

  // Park until a stop is asked for or the stream ends.
  std::string failure;
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    // The wait is timed because a stream that ends silently sends no notification; running() is
    // then polled about every 100 ms. The flags are tested again after waking, so a requested stop
    // is not reported as a failure.
    while (!shared.stop_requested && !shared.stream_failed) {
      shared.changed.wait_for(lock, kWatchInterval);
      if (!shared.stop_requested && !shared.stream_failed && !stream->running()) {
        shared.stream_failed = true;
        shared.stream_error = fmt::format("The audio output '{}' stopped", info.device_name);
        std::fputs(fmt::format("{}\n", shared.stream_error).c_str(), stderr);
      }
    }
    // A stop request outranks a stream failure: if both are set, `failure` stays empty and the
    // state becomes Stopped.
    if (!shared.stop_requested) failure = shared.stream_error;
  }
  // The stream has to be gone before the drain below, because until then the callback is the one
  // reading the queue.
  stream->stop();
  stream.reset();
  // What came after the last buffer (the rack's last build at exit) is let
  // go of here, on the way out, like everything the mixer held.
  callback->state().commands.drain([](AudioCommand&&) {});
  if (!failure.empty()) {
    publish_failure(shared, failure);
    return core::Failure{failure};
  }
  shared.update([](AudioOutputStatus& s) { s.state = AudioOutputState::Stopped; });
  return {};
}

AudioOutput::AudioOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

AudioOutput::~AudioOutput() { stop(); }

AudioOutputStatus AudioOutput::status() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->status;
}

// On a timeout the returned status still says Starting, so callers have to check the state.
AudioOutputStatus AudioOutput::wait_started(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  shared_->changed.wait_for(lock, timeout, [&] { return shared_->status.state != AudioOutputState::Starting; });
  return shared_->status;
}

// Can be called again, as the destructor does: after the first join the thread is no longer
// joinable. The lock is released before the join because the audio thread needs it to see the
// flag. Calling this on the audio thread itself would make it join itself.
void AudioOutput::stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop_requested = true;
  }
  shared_->changed.notify_all();
  if (shared_->thread.joinable()) shared_->thread.join();
}

std::unique_ptr<AudioOutput> start_audio(std::shared_ptr<platform::AudioDevice> device,
                                         const model::AudioSettings& settings, AudioEngineHandles handles) {
  auto shared = std::make_shared<AudioOutput::Shared>();
  // The thread gets a raw pointer, since sharing ownership could leave it destroying its own
  // std::thread object. It stays valid because AudioOutput joins before letting go of Shared. The
  // settings are copied, as the caller's may be gone before run_audio reads them.
  shared->thread = std::thread([shared_raw = shared.get(), device = std::move(device), settings,
                                handles = std::move(handles)]() mutable {
    // An exception leaving a thread function ends the program, so both handlers turn it into a
    // Failed status. The returned result can be dropped because run_audio publishes each failure
    // before returning it.
    try {
      (void)run_audio(std::move(handles), settings, *device, *shared_raw);
    } catch (const std::exception& e) {
      publish_failure(*shared_raw, e.what());
      core::report_boundary_failure("audio thread", e.what());
    } catch (...) {
      publish_failure(*shared_raw, "The audio thread failed");
      core::report_boundary_failure("audio thread", "unknown exception");
    }
  });
  return std::make_unique<AudioOutput>(std::move(shared));
}

}  // namespace quorindel::audio
