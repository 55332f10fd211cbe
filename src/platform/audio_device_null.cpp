/*
 * Renders audio streams into nothing: a started stream fills one buffer at a time through its
 * process callback, shows it to the tap and drops it. The device and its streams share one Core,
 * which holds the device list, the tap and the open streams. render_one is the single path for a
 * buffer, reached from run_timer on the stream's own thread or from pump on the caller's. Errors
 * come in through fail_streams and reach the error callback by way of fail. A failed stream needs
 * stop before start has an effect again.
 */
#include "platform/audio_device_null.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace quorindel::platform {

namespace {
class NullStream;
}

struct NullAudioDevice::Core {
  // Read without the mutex: the device constructor sets it before a stream can exist, and it does
  // not change afterwards.
  Pace pace = Pace::Timer;
  std::mutex mutex;  // guards everything below
  std::vector<AudioDeviceInfo> devices;
  std::string list_failure;
  // Plain pointers, not owned: the NullStream constructor adds itself and the destructor takes
  // itself out.
  std::vector<NullStream*> streams;  // open streams
  std::shared_ptr<const std::function<void(std::span<const float>, std::uint32_t)>> tap;
};

namespace {

class NullStream final : public AudioStream {
 public:
  NullStream(std::shared_ptr<NullAudioDevice::Core> core, AudioStreamInfo info, AudioStreamCallbacks callbacks)
      : core_(std::move(core)),
        info_(std::move(info)),
        callbacks_(std::move(callbacks)),
        output_(std::size_t{info_.buffer_frames} * info_.output_channels, 0.0f),
        input_(std::size_t{info_.buffer_frames} * info_.input_channels, 0.0f) {
    // The buffers above are sized from info_, not from the moved-from parameter, which relies on
    // info_ being declared before them. 512 frames of 2 channels give 1024 floats.
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->streams.push_back(this);
  }

  ~NullStream() override {
    {
      // Leaving the list comes first, so fail_streams can no longer reach a stream that is going
      // away. The lock must be released before stop: the timer thread takes the same mutex in
      // render_one, and joining it with the mutex held would deadlock.
      std::lock_guard<std::mutex> lock(core_->mutex);
      std::erase(core_->streams, this);
    }
    stop();
  }

  const AudioStreamInfo& info() const noexcept override { return info_; }

  core::Result<void> start() override {
    // A failed stream still has running_ set, so it also returns here until stop has cleared the
    // flag and joined the old thread.
    if (running_.exchange(true)) return {};
    failed_ = false;
    if (core_->pace == NullAudioDevice::Pace::Timer) {
      thread_ = std::thread([this] { run_timer(); });
    }
    return {};
  }

  void stop() noexcept override {
    {
      // Changing the flag under wake_mutex_ keeps the timer thread from missing the notification
      // between testing its condition and going to sleep.
      std::lock_guard<std::mutex> lock(wake_mutex_);
      running_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // A buffer being pumped on another thread finishes before stop returns.
    std::lock_guard<std::mutex> render(render_mutex_);
  }

  bool running() const noexcept override { return running_ && !failed_; }

  // One buffer; false when the stream is not running.
  bool render_one() {
    std::lock_guard<std::mutex> render(render_mutex_);
    // Tested under render_mutex_, so a pump that waited while stop ran sees the cleared flag and
    // renders nothing.
    if (!running_ || failed_) return false;
    try {
      callbacks_.process(output_, input_, info_.buffer_frames);
    } catch (...) {
      std::fill(output_.begin(), output_.end(), 0.0f);
    }
    std::shared_ptr<const std::function<void(std::span<const float>, std::uint32_t)>> tap;
    {
      // Only the pointer is copied under the lock. The tap then runs without the core's mutex, and
      // the copy keeps it alive if set_output_tap replaces it meanwhile.
      std::lock_guard<std::mutex> lock(core_->mutex);
      tap = core_->tap;
    }
    // Both tests are needed: the pointer is null until a tap is first set, and setting an empty
    // function leaves a valid pointer to an empty one.
    if (tap && *tap) (*tap)(output_, info_.output_channels);
    return true;
  }

  // Called with the core's mutex held.
  void fail(const std::string& text) {
    // The exchange lets one failure report once, however often fail is called before a restart.
    // The error callback runs under the core's mutex, so it must not call back into the host or
    // destroy a stream.
    if (!running_ || failed_.exchange(true)) return;
    if (callbacks_.error) callbacks_.error(text);
    wake_.notify_all();
  }

 private:
  void run_timer() {
    using Clock = std::chrono::steady_clock;
    // 512 frames at 48000 Hz give about 10.67 ms. The floor of 1 keeps a rate of 0 from dividing
    // by zero.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(info_.buffer_frames) /
                                      static_cast<double>(std::max<std::uint32_t>(info_.sample_rate, 1))));
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(wake_mutex_);
    while (running_ && !failed_) {
      // Rendering happens without wake_mutex_, so stop can clear the flag while a callback is
      // still busy.
      lock.unlock();
      render_one();
      lock.lock();
      // Counted from the planned time and not from now, so delays do not add up; after a late
      // buffer the wait ends at once until the stream has caught up.
      next += period;
      wake_.wait_until(lock, next, [this] { return !running_ || failed_; });
    }
  }

  std::shared_ptr<NullAudioDevice::Core> core_;
  AudioStreamInfo info_;
  AudioStreamCallbacks callbacks_;
  std::vector<float> output_;
  std::vector<float> input_;
  std::atomic<bool> running_{false};
  std::atomic<bool> failed_{false};
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::mutex render_mutex_;
  std::thread thread_;
};

}  // namespace

AudioDeviceInfo NullAudioDevice::standard_device() {
  AudioDeviceInfo d;
  d.name = "Null output";
  d.output_channels = 2;
  d.input_channels = 2;
  d.preferred_sample_rate = 48000;
  d.sample_rates = {44100, 48000, 88200, 96000};
  d.default_output = true;
  d.default_input = true;
  return d;
}

NullAudioDevice::NullAudioDevice(Pace pace, std::vector<AudioDeviceInfo> devices)
    : core_(std::make_shared<Core>()) {
  core_->pace = pace;
  core_->devices = std::move(devices);
}

NullAudioDevice::~NullAudioDevice() = default;

core::Result<std::vector<AudioDeviceInfo>> NullAudioDevice::list_devices() {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (!core_->list_failure.empty()) return core::Failure{core_->list_failure};
  return core_->devices;
}

core::Result<std::unique_ptr<AudioStream>> NullAudioDevice::open_stream(const AudioStreamRequest& request,
                                                                        AudioStreamCallbacks callbacks) {
  AudioDeviceInfo device;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    const bool input_only = request.output_channels == 0;
    const auto found = std::find_if(core_->devices.begin(), core_->devices.end(), [&](const AudioDeviceInfo& d) {
      if (!request.device_name.empty()) return d.name == request.device_name;
      // Without a name the default device is taken, and the input default only when no output
      // channels are asked for.
      return input_only ? d.default_input : d.default_output;
    });
    if (found == core_->devices.end()) {
      if (request.device_name.empty()) return core::Failure{input_only ? "No input device" : "No output device"};
      return core::Failure{"No audio device named '" + request.device_name + "'"};
    }
    // Copied out so the lock ends here: the NullStream constructor locks the same mutex.
    device = *found;
  }
  if (request.output_channels > device.output_channels || request.input_channels > device.input_channels) {
    return core::Failure{"Channel count not supported by " + device.name};
  }
  if (std::find(device.sample_rates.begin(), device.sample_rates.end(), request.sample_rate) ==
      device.sample_rates.end()) {
    return core::Failure{"Sample rate " + std::to_string(request.sample_rate) + " Hz is not supported by " +
                         device.name};
  }
  AudioStreamInfo info;
  info.device_name = device.name;
  info.sample_rate = request.sample_rate;
  info.buffer_frames = request.buffer_frames == 0 ? 512 : request.buffer_frames;
  info.output_channels = request.output_channels;
  info.input_channels = request.input_channels;
  return std::unique_ptr<AudioStream>(std::make_unique<NullStream>(core_, std::move(info), std::move(callbacks)));
}

std::size_t NullAudioDevice::pump(std::size_t buffers) {
  std::size_t ran = 0;
  for (std::size_t i = 0; i < buffers; ++i) {
    std::vector<NullStream*> streams;
    {
      std::lock_guard<std::mutex> lock(core_->mutex);
      // Works on a copy because render_one locks the core's mutex itself. With two running
      // streams, pump(10) gives each one buffer per round and returns 20.
      streams = core_->streams;
    }
    // Streams are destroyed by their owner, who does not pump at the same time.
    for (NullStream* s : streams) ran += s->render_one() ? 1 : 0;
  }
  return ran;
}

void NullAudioDevice::set_output_tap(std::function<void(std::span<const float>, std::uint32_t)> tap) {
  auto shared = std::make_shared<const std::function<void(std::span<const float>, std::uint32_t)>>(std::move(tap));
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->tap = std::move(shared);
}

void NullAudioDevice::fail_streams(const std::string& text) {
  // Held for the whole loop: a stream's destructor needs this mutex to leave the list, so the
  // pointers stay valid.
  std::lock_guard<std::mutex> lock(core_->mutex);
  for (NullStream* s : core_->streams) s->fail(text);
}

void NullAudioDevice::set_list_failure(std::string text) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->list_failure = std::move(text);
}

void NullAudioDevice::set_devices(std::vector<AudioDeviceInfo> devices) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->devices = std::move(devices);
}

}  // namespace quorindel::platform
