// The RtAudio host behind AudioDevice.
//
// [SECTION] error routing
// [SECTION] stream
// [SECTION] host

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_device.hpp"

namespace quorindel::platform {
namespace {

// Host texts are bounded when copied into our records.
constexpr std::size_t kMaxHostText = 512;

// Counts bytes; a shorter text is copied whole, since substr stops at the end.
std::string bounded(std::string_view text) { return std::string(text.substr(0, kMaxHostText)); }

// [SECTION] error routing ----------------------------------------------------------
// RtAudio reports errors through one plain function pointer without user
// data. Errors raised inside a call we make (open, start, stop) land in the
// calling thread's slot; errors raised on a host thread while a stream runs
// go to the streams that the host has just aborted.

class RtAudioStream;

// Points at the error text of the innermost CallScope on this thread and is null outside one. That
// null is how on_rtaudio_error recognises an error that belongs to no call of ours.
thread_local std::string* t_call_error = nullptr;

std::mutex g_streams_mutex;
// Streams between start and stop, not owned. A stream must leave the list before it is destroyed,
// which its destructor does through stop.
std::vector<RtAudioStream*> g_streams;

// Declared ahead because open hands it to RtAudio, while its body needs the complete
// RtAudioStream.
void on_rtaudio_error(RtAudioError::Type type, const std::string& text);

// Catches what a call into RtAudio reports, by exception or by callback.
class CallScope {
 public:
  // Scopes nest: the previous slot is put back at the end. When start fails and calls stop, the
  // inner scope there collects the errors of aborting, and the text of the failed start stays as
  // it was.
  CallScope() : previous_(t_call_error) { t_call_error = &error_; }
  ~CallScope() { t_call_error = previous_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  void note(std::string_view text) {
    // The first report wins, as in on_rtaudio_error, since later ones tend to be consequences of
    // it.
    if (error_.empty()) error_ = bounded(text);
  }
  const std::string& error() const noexcept { return error_; }
  bool failed() const noexcept { return !error_.empty(); }

 private:
  std::string error_;
  std::string* previous_;
};

// [SECTION] stream -------------------------------------------------------------------

class RtAudioStream final : public AudioStream {
 public:
  // Takes over the RtAudio object the devices were listed with, because the device index passed to
  // open has a meaning only in that object.
  RtAudioStream(std::unique_ptr<RtAudio> rt, AudioStreamCallbacks callbacks)
      : rt_(std::move(rt)), callbacks_(std::move(callbacks)) {}

  ~RtAudioStream() override {
    stop();
    // Gives errors from closing a slot to land in, where they are dropped; without it they would
    // be offered to the other running streams.
    CallScope scope;
    try {
      // Closed here and not left to the member destructors: callbacks_ is destroyed before rt_,
      // and the host must not call on_buffer once it is gone.
      if (rt_->isStreamOpen()) rt_->closeStream();
    } catch (const std::exception&) {
    }
  }

  // Finishes opening: the stream parameters as granted.
  core::Result<void> open(const AudioStreamRequest& request, unsigned int device_index,
                          const std::string& device_name) {
    RtAudio::StreamParameters out{device_index, request.output_channels, 0};
    RtAudio::StreamParameters in{device_index, request.input_channels, 0};
    RtAudio::StreamOptions options;
    options.streamName = request.stream_name;
    // Goes in as the size asked for and comes back as the size the host granted, which may differ.
    unsigned int frames = request.buffer_frames;
    CallScope scope;
    try {
      // A direction without channels is passed as null, so a request for 2 outputs and 0 inputs
      // opens playback only. Channel counts and sample rate are not checked beforehand; RtAudio
      // refuses what the device cannot do.
      rt_->openStream(request.output_channels > 0 ? &out : nullptr, request.input_channels > 0 ? &in : nullptr,
                      RTAUDIO_FLOAT32, request.sample_rate, &frames, &RtAudioStream::on_buffer, this, &options,
                      &on_rtaudio_error);
    } catch (const std::exception& e) {
      scope.note(e.what());
    }
    if (scope.failed()) return core::Failure{scope.error()};
    // Covers an open that failed without reporting any text.
    if (!rt_->isStreamOpen()) return core::Failure{"The audio host did not open the stream"};
    // Filled before start can be called, so on_buffer reads info_ on the host's thread without a
    // lock.
    info_.device_name = device_name;
    info_.sample_rate = rt_->getStreamSampleRate();
    info_.buffer_frames = frames;
    info_.output_channels = request.output_channels;
    info_.input_channels = request.input_channels;
    return {};
  }

  const AudioStreamInfo& info() const noexcept override { return info_; }

  core::Result<void> start() override {
    CallScope scope;
    {
      std::lock_guard<std::mutex> lock(g_streams_mutex);
      // Listed and marked as started before the host begins, so an error raised on a host thread
      // right after the start finds this stream.
      g_streams.push_back(this);
    }
    started_.store(true);
    try {
      rt_->startStream();
    } catch (const std::exception& e) {
      scope.note(e.what());
    }
    if (scope.failed()) {
      // Takes the stream off the list again and aborts it if the host got as far as running it.
      stop();
      return core::Failure{scope.error()};
    }
    return {};
  }

  void stop() noexcept override {
    {
      // Released before abortStream, so a host thread inside on_rtaudio_error can get the mutex
      // and finish. std::erase removes every entry for this stream, also after repeated starts.
      std::lock_guard<std::mutex> lock(g_streams_mutex);
      std::erase(g_streams, this);
    }
    // Only the call that clears the flag goes on to abort; the stop in the destructor after an
    // explicit stop ends here.
    if (!started_.exchange(false)) return;
    CallScope scope;
    try {
      if (rt_->isStreamRunning()) rt_->abortStream();
    } catch (const std::exception&) {
    }
  }

  bool running() const noexcept override { return started_.load() && !failed_.load() && rt_->isStreamRunning(); }

  // A host thread reported an error; it is ours when the host stopped us.
  bool take_async_error(const std::string& text) {
    // The order matters: failed_ is set only once the stream is known to be started and no longer
    // running, so an error that belongs to another stream leaves it untouched. The exchange then
    // lets the error be reported once.
    if (!started_.load() || rt_->isStreamRunning() || failed_.exchange(true)) return false;
    if (callbacks_.error) callbacks_.error(text);
    return true;
  }

 private:
  // Runs on the host's audio thread. No exception may pass into the host, so a throwing process
  // callback yields a silent buffer and the stream goes on.
  static int on_buffer(void* output, void* input, unsigned int frames, double, RtAudioStreamStatus,
                       void* user) noexcept {
    auto* self = static_cast<RtAudioStream*>(user);
    try {
      const std::size_t out_n = std::size_t{frames} * self->info_.output_channels;
      const std::size_t in_n = std::size_t{frames} * self->info_.input_channels;
      // The host passes null for a direction that was not opened, which becomes an empty span. 256
      // frames of 2 channels make a span of 512 interleaved samples.
      std::span<float> out(static_cast<float*>(output), output != nullptr ? out_n : 0);
      std::span<const float> in(static_cast<const float*>(input), input != nullptr ? in_n : 0);
      self->callbacks_.process(out, in, frames);
    } catch (...) {
      if (output != nullptr) {
        std::fill_n(static_cast<float*>(output), std::size_t{frames} * self->info_.output_channels, 0.0f);
      }
    }
    // Zero tells RtAudio to keep the stream going.
    return 0;
  }

  std::unique_ptr<RtAudio> rt_;
  AudioStreamCallbacks callbacks_;
  AudioStreamInfo info_;
  std::atomic<bool> started_{false};
  std::atomic<bool> failed_{false};
};

// Warnings do not count as failures. With a CallScope open on this thread the text goes to that
// call, otherwise to the streams the host has stopped.
void on_rtaudio_error(RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  if (t_call_error != nullptr) {
    if (t_call_error->empty()) *t_call_error = bounded(text);
    return;
  }
  const std::string message = bounded(text);
  // Held while the streams are told, so none can be destroyed during the loop. The error callbacks
  // run under it and must not start, stop or destroy a stream, which would lock it again.
  std::lock_guard<std::mutex> lock(g_streams_mutex);
  for (RtAudioStream* s : g_streams) s->take_async_error(message);
}

// [SECTION] host ---------------------------------------------------------------------

const char* api_name(RtAudio::Api api) {
  switch (api) {
    case RtAudio::UNIX_JACK: return "jack";
    case RtAudio::LINUX_ALSA: return "alsa";
    case RtAudio::LINUX_PULSE: return "pulse";
    case RtAudio::LINUX_OSS: return "oss";
    case RtAudio::WINDOWS_WASAPI: return "wasapi";
    case RtAudio::WINDOWS_ASIO: return "asio";
    case RtAudio::WINDOWS_DS: return "directsound";
    case RtAudio::MACOSX_CORE: return "coreaudio";
    default: return "none";
  }
}

// The devices of one RtAudio object with their indices in it.
struct Listed {
  // The index RtAudio uses, not the position in the list: if device 1 of 3 cannot be probed, the
  // list holds indices 0 and 2.
  unsigned int index;
  AudioDeviceInfo info;
};

std::vector<Listed> list_of(RtAudio& rt, CallScope& scope) {
  std::vector<Listed> out;
  rt.showWarnings(false);  // a device that cannot be probed is simply left out
  unsigned int count = 0;
  try {
    count = rt.getDeviceCount();
  } catch (const std::exception& e) {
    scope.note(e.what());
    return out;
  }
  // count is one past the last index, so it matches no device if asking for the defaults throws.
  unsigned int default_out = count;
  unsigned int default_in = count;
  try {
    default_out = rt.getDefaultOutputDevice();
    default_in = rt.getDefaultInputDevice();
  } catch (const std::exception&) {
  }
  for (unsigned int i = 0; i < count; ++i) {
    RtAudio::DeviceInfo d;
    try {
      d = rt.getDeviceInfo(i);
    } catch (const std::exception&) {
      continue;
    }
    if (!d.probed) continue;
    AudioDeviceInfo info;
    info.name = bounded(d.name);
    info.output_channels = d.outputChannels;
    info.input_channels = d.inputChannels;
    info.preferred_sample_rate = d.preferredSampleRate;
    info.sample_rates.assign(d.sampleRates.begin(), d.sampleRates.end());
    // The channel test keeps a device from being the default for a direction it lacks, even when
    // the host names its index: an input-only device 0 is not marked as default output.
    info.default_output = d.outputChannels > 0 && (d.isDefaultOutput || i == default_out);
    info.default_input = d.inputChannels > 0 && (d.isDefaultInput || i == default_in);
    out.push_back({i, std::move(info)});
  }
  return out;
}

class RtAudioHost final : public AudioDevice {
 public:
  std::string host_name() const override {
    CallScope scope;
    try {
      RtAudio rt;
      return api_name(rt.getCurrentApi());
    } catch (const std::exception&) {
      return "none";
    }
  }

  core::Result<std::vector<AudioDeviceInfo>> list_devices() override {
    CallScope scope;
    std::vector<AudioDeviceInfo> out;
    try {
      // A fresh object for each listing. The indices end with it, so only the device records are
      // passed on.
      RtAudio rt;
      for (Listed& l : list_of(rt, scope)) out.push_back(std::move(l.info));
    } catch (const std::exception& e) {
      scope.note(e.what());
    }
    // An error counts only when nothing was found; no devices and no error give an empty list.
    if (out.empty() && scope.failed()) return core::Failure{scope.error()};
    return out;
  }

  core::Result<std::unique_ptr<AudioStream>> open_stream(const AudioStreamRequest& request,
                                                         AudioStreamCallbacks callbacks) override {
    std::unique_ptr<RtAudio> rt;
    std::vector<Listed> devices;
    {
      CallScope scope;
      try {
        rt = std::make_unique<RtAudio>();
        devices = list_of(*rt, scope);
      } catch (const std::exception& e) {
        return core::Failure{bounded(e.what())};
      }
    }
    // The same choice as in the null host: a given name must match exactly, otherwise the default
    // for the wanted direction is used.
    const bool input_only = request.output_channels == 0;
    const auto match = [&](const Listed& l) {
      if (!request.device_name.empty()) return l.info.name == request.device_name;
      return input_only ? l.info.default_input : l.info.default_output;
    };
    const auto found = std::find_if(devices.begin(), devices.end(), match);
    if (found == devices.end()) {
      if (request.device_name.empty()) return core::Failure{input_only ? "No input device" : "No output device"};
      return core::Failure{"No audio device named '" + bounded(request.device_name) + "'"};
    }
    // rt moves into the stream, while found points into devices and stays valid for the call
    // below.
    auto stream = std::make_unique<RtAudioStream>(std::move(rt), std::move(callbacks));
    core::Result<void> opened = stream->open(request, found->index, found->info.name);
    // Leaving here destroys the stream, which closes whatever was opened.
    if (!opened) return core::Failure{opened.error()};
    return std::unique_ptr<AudioStream>(std::move(stream));
  }
};

}  // namespace

// The host object has no state of its own, since streams own their RtAudio objects.
std::shared_ptr<AudioDevice> make_rtaudio_device() { return std::make_shared<RtAudioHost>(); }

}  // namespace quorindel::platform
