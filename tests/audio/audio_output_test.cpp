// The audio output thread and its callback on the null device: planning the
// stream from the settings, the channel layouts, the library-lock rule, the
// CPU load, transport positions at another rate, and failures that leave the
// program running.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/audio_output.hpp"
#include "audio/command_queues.hpp"
#include "audio/meters.hpp"
#include "audio/sample_library.hpp"
#include "platform/audio_device_null.hpp"

namespace quorindel::audio {
namespace {

using namespace std::chrono_literals;
using platform::AudioDeviceInfo;
using platform::NullAudioDevice;

// Builds a device description for the tests. The default flag counts just for a direction that has
// channels, so `device("Mic", 0, 2, true)` is a default input but not a default output. The two
// rate arguments matter separately: `preferred` is what the plan may fall back to, `rates` is the
// list the device supports.
AudioDeviceInfo device(std::string name, std::uint32_t outputs, std::uint32_t inputs = 0, bool is_default = false,
                       std::uint32_t preferred = 48000, std::vector<std::uint32_t> rates = {44100, 48000}) {
  AudioDeviceInfo d;
  d.name = std::move(name);
  d.output_channels = outputs;
  d.input_channels = inputs;
  d.default_output = is_default && outputs > 0;
  d.default_input = is_default && inputs > 0;
  d.preferred_sample_rate = preferred;
  d.sample_rates = std::move(rates);
  return d;
}

// Passing no name turns automatic selection on, and passing a name turns it off. A test that needs
// both a stored name and automatic selection has to set the flag itself afterwards.
model::AudioSettings settings_for(std::optional<std::string> output, std::uint32_t rate = 48000,
                                  model::BufferLatency latency = model::BufferLatency::Medium,
                                  model::ChannelMode mode = model::ChannelMode::Stereo) {
  model::AudioSettings s;
  s.auto_select_devices = !output.has_value();
  s.output_device = std::move(output);
  s.sample_rate = rate;
  s.buffer_latency = latency;
  s.channel_mode = mode;
  return s;
}

// [SECTION] planning -------------------------------------------------------------------

TEST(AudioOutputPlan, SettingsChooseDeviceBufferAndChannels) {
  // The input-only device comes first, so a plan that simply took the first entry would fail.
  // "Main" is the marked default, "Interface" runs at 96000 Hz alone, and "Speaker" has a single
  // output channel.
  const std::vector<AudioDeviceInfo> devices{device("Mic", 0, 2), device("Main", 2, 2, true),
                                             device("Interface", 8, 8, false, 96000, {96000}),
                                             device("Speaker", 1)};
  // A `fallback` of 0 means that no second rate is expected, as when the asked rate is already the
  // preferred one. "Speaker" asked for 44100 Hz still gets 48000 as its fallback, although it
  // lists both rates.
  struct Case {
    model::AudioSettings settings;
    std::string device;
    std::uint32_t rate, fallback, frames, channels;
    std::string notice;
  };
  // The rows pin the buffer sizes (Low 128, Medium 512, High 2048 frames) and the channel count.
  // Stereo stays 2 on the 8-channel "Interface", drops to 1 on "Speaker", and the Mono setting
  // gives 1 even on a two-channel device.
  const Case cases[] = {
      {settings_for(std::nullopt), "Main", 48000, 0, 512, 2, ""},
      {settings_for("Interface", 48000, model::BufferLatency::Low), "Interface", 48000, 96000, 128, 2, ""},
      {settings_for("Speaker", 44100, model::BufferLatency::High), "Speaker", 44100, 48000, 2048, 1, ""},
      {settings_for("Main", 48000, model::BufferLatency::Medium, model::ChannelMode::Mono), "Main", 48000, 0, 512, 1,
       ""},
      // An input-only device is no output choice; nor is a name that is gone.
      {settings_for("Mic"), "Main", 48000, 0, 512, 2, "Output device 'Mic' not found; using the default output device"},
      {settings_for("Unplugged"), "Main", 48000, 0, 512, 2,
       "Output device 'Unplugged' not found; using the default output device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " " + c.notice);
    auto plan = plan_output(c.settings, devices);
    // This must be an ASSERT, because the lines after it read through `plan`, which holds a value
    // only on success.
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->device_name, c.device);
    EXPECT_EQ(plan->sample_rate, c.rate);
    EXPECT_EQ(plan->fallback_sample_rate, c.fallback);
    EXPECT_EQ(plan->buffer_frames, c.frames);
    EXPECT_EQ(plan->channels, c.channels);
    EXPECT_EQ(plan->notice, c.notice);
  }
  // Automatic selection ignores the stored name.
  model::AudioSettings automatic = settings_for("Speaker");
  automatic.auto_select_devices = true;
  EXPECT_EQ(plan_output(automatic, devices)->device_name, "Main");
}

TEST(AudioOutputPlan, NoOutputDevice) {
  // An empty list and a list with just a default input must give the same error: a default
  // microphone does not count as somewhere to play.
  for (const auto& devices : {std::vector<AudioDeviceInfo>{}, std::vector<AudioDeviceInfo>{device("Mic", 0, 2, true)}}) {
    auto plan = plan_output(settings_for(std::nullopt), devices);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), "No output device");
  }
  // A host that marks no default plays on its first output device.
  EXPECT_EQ(plan_output(settings_for(std::nullopt), {device("Mic", 0, 2), device("Out", 2)})->device_name, "Out");
}

// [SECTION] the callback ------------------------------------------------------------------

// A library of one sample holding the ramp 0.25 + k / 4096 / 4 (k = 0..4095).
std::shared_ptr<SharedSampleLibrary> ramp_library(std::size_t length = 4096) {
  // The ramp starts at 0.25 and ends just under 0.5. It never reaches zero, so silence cannot be
  // taken for sound, and no two frames are equal, so a check on one value also proves which frame
  // was played.
  std::vector<float> data(length);
  for (std::size_t k = 0; k < length; ++k) data[k] = 0.25f + static_cast<float>(k) / 4096.0f / 4.0f;
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("ramp", std::move(data), 48000));
  return std::make_shared<SharedSampleLibrary>(std::move(lib));
}

// The expected value of frame k, by the same formula as `ramp_library`; the two must change
// together. It holds for k below the library's default length of 4096.
float ramp(std::size_t k) { return 0.25f + static_cast<float>(k) / 4096.0f / 4.0f; }

// Runs the callback directly, with no device or thread. The test keeps the producer half of the
// queue, the library and the meters, while `state` works on the consumer half and the same shared
// library and meters, so a test can send commands, lock the library and read the load from
// outside.
struct CallbackRig {
  AudioCommandProducer producer;
  std::shared_ptr<SharedSampleLibrary> library;
  SharedMeters meters = new_shared_meters();
  std::unique_ptr<AudioCallbackState> state;

  explicit CallbackRig(std::uint32_t channels, std::uint32_t rate = 48000, std::uint32_t max_frames = 64)
      : CallbackRig(AudioCommandQueue::create(), channels, rate, max_frames) {}

 private:
  // Takes both halves of one queue, so that commands pushed by the test reach this very callback
  // state. The public constructor creates the queue and delegates here.
  CallbackRig(AudioCommandQueue::Halves halves, std::uint32_t channels, std::uint32_t rate, std::uint32_t max_frames)
      : producer(halves.producer), library(ramp_library()) {
    Mixer mixer(rate);
    // The meters have to be attached before the mixer is moved into the state on the next
    // statement.
    mixer.set_meters(meters);
    state = std::make_unique<AudioCallbackState>(AudioState{std::move(mixer), std::move(halves.consumer), nullptr},
                                                 library, rate, channels, max_frames);
  }
};

TEST(AudioCallback, ChannelLayoutsCarryTheStereoMix) {
  // A voice panned right by half: left gain 0.5, right 1.
  for (std::uint32_t channels : {1u, 2u, 4u}) {
    SCOPED_TRACE(channels);
    // With room for 48 frames at a time, 100 frames take at least three pieces. The ramp check
    // over all frames then shows that nothing is lost or repeated where the pieces join.
    CallbackRig rig(channels, 48000, /*max_frames=*/48);  // 100-frame buffers render in pieces
    rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .gain = 1.0f, .pan = 0.5f});
    // Filled with -9, a value the mix cannot produce here, so a sample the callback leaves
    // unwritten fails the comparison.
    std::vector<float> out(100 * channels, -9.0f);
    audio_callback(*rig.state, out, 100);
    for (std::size_t f = 0; f < 100; ++f) {
      const float left = ramp(f) * 0.5f;
      const float right = ramp(f);
      if (channels == 1) {
        // Mono is the average of both sides, not their sum: frame 0 has left 0.125 and right 0.25,
        // which gives 0.1875.
        ASSERT_FLOAT_EQ(out[f], (left + right) / 2.0f) << f;
      } else {
        ASSERT_FLOAT_EQ(out[f * channels], left) << f;
        ASSERT_FLOAT_EQ(out[f * channels + 1], right) << f;
        // Channels beyond the first two must be written as silence, not left alone or given a copy
        // of the mix.
        for (std::uint32_t c = 2; c < channels; ++c) ASSERT_EQ(out[f * channels + c], 0.0f);
      }
    }
  }
}

TEST(AudioCallback, BusyLibraryGivesSilenceWithoutAdvancingTheMixer) {
  CallbackRig rig(2);
  rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0});
  std::vector<float> out(2 * 32);
  audio_callback(*rig.state, out, 32);
  ASSERT_FLOAT_EQ(out[0], ramp(0));

  // The UI appends a sample on another thread while a buffer is due.
  std::promise<void> held;
  // Two promises fix the order of the threads: `held` says the write lock is taken before the
  // callback runs, and `release` keeps it taken until the callback has returned. A callback that
  // waited for the lock would hang the test here, since the release comes after it.
  std::promise<void> release;
  std::thread writer([&] {
    auto w = rig.library->write();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  // Old contents of 1.0 make the later count meaningful: all 64 zeros (32 frames of 2 channels)
  // must come from the callback itself.
  std::fill(out.begin(), out.end(), 1.0f);
  audio_callback(*rig.state, out, 32);
  release.set_value();
  // The writer's lock ends with its lambda, so after the join the library is free again for the
  // next callback.
  writer.join();
  EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 64);
  EXPECT_EQ(rig.state->skipped_buffers(), 1u);
  EXPECT_EQ(rig.state->state().mixer.active_voice_count(), 1u);

  // The voice goes on where it stopped.
  audio_callback(*rig.state, out, 32);
  // The first buffer played frames 0 to 31, so the next sound is frame 32. Had the skipped buffer
  // moved the voice on, this would be frame 64.
  EXPECT_FLOAT_EQ(out[0], ramp(32));
  auto meters = rig.meters->lock();
  EXPECT_GT(meters->cpu_load, 0.0f);
  EXPECT_LE(meters->cpu_load, 1.0f);
}

// The load is the time spent divided by the time the buffer lasts, capped at 1: 0.0025 s * 48000 /
// 256 = 0.46875. Zero frames or a zero rate must not lead to a division by zero.
TEST(AudioCallback, CpuLoadOfOneBuffer) {
  EXPECT_FLOAT_EQ(audio_cpu_load(0.0025, 256, 48000), 0.46875f);  // 2.5 ms of 5.333 ms
  EXPECT_EQ(audio_cpu_load(0.5, 256, 48000), 1.0f);               // slower than real time
  EXPECT_FLOAT_EQ(audio_cpu_load(1.0 / 96000.0, 0, 48000), 0.5f);  // no frames count as one
  EXPECT_FLOAT_EQ(audio_cpu_load(0.5, 1, 0), 0.5f);                 // rate 0 counts as 1
  EXPECT_FLOAT_EQ(audio_cpu_load(0.25, 1, 1), 0.25f);
}

// Transport positions count at 48000 per second, whatever the mixer's rate: 96000 * 44100 / 48000
// = 88200. The largest position, which would double at 96000 Hz, must stay at the maximum instead
// of wrapping round.
TEST(AudioCallback, TransportPositionsAreConvertedToTheMixerRate) {
  EXPECT_EQ(transport_to_mixer_position(96000, 48000), 96000u);
  EXPECT_EQ(transport_to_mixer_position(96000, 44100), 88200u);
  EXPECT_EQ(transport_to_mixer_position(48000, 96000), 96000u);
  EXPECT_EQ(transport_to_mixer_position(std::numeric_limits<std::uint64_t>::max(), 96000),
            std::numeric_limits<std::uint64_t>::max());

  CallbackRig rig(2, 44100);
  rig.producer.push_blocking(
      AudioCommand::TransportSync{.position = 96000, .play_generation = 1, .tempo = 120.0f, .playing = true});
  std::vector<float> out(2 * 16);
  audio_callback(*rig.state, out, 16);
  EXPECT_EQ(rig.state->state().mixer.transport_base_position(), 88200u);  // beat 4 at 120 BPM either way
  // This is the start of the block just rendered, so it equals the synced position and not 88216,
  // the position 16 frames later.
  EXPECT_EQ(rig.state->state().mixer.block_start_position(), 88200u);
}

// [SECTION] the thread on the null device ------------------------------------------------------

struct OutputRig {
  // Runs the real output thread on a null device that is paced by hand: buffers are rendered when
  // a test calls `pump`, and the tap collects them in `tapped`. `output` is declared last and so
  // destroyed first, while the mutex and vector used by the tap still exist.
  std::shared_ptr<NullAudioDevice> host;
  AudioCommandProducer producer;
  SharedMeters meters = new_shared_meters();
  std::mutex tapped_mutex;
  std::vector<float> tapped;
  std::uint32_t tapped_channels = 0;
  std::unique_ptr<AudioOutput> output;

  OutputRig(std::vector<AudioDeviceInfo> devices, const model::AudioSettings& settings)
      : OutputRig(std::move(devices), settings, AudioCommandQueue::create()) {}

 private:
  OutputRig(std::vector<AudioDeviceInfo> devices, const model::AudioSettings& settings, AudioCommandQueue::Halves q)
      : host(std::make_shared<NullAudioDevice>(NullAudioDevice::Pace::Manual, std::move(devices))),
        producer(q.producer) {
    // The tap is set before `start_audio`, so it sees the output from the first buffer on. It
    // takes `tapped_mutex`, which a test must therefore not hold while pumping.
    host->set_output_tap([this](std::span<const float> out, std::uint32_t channels) {
      std::lock_guard<std::mutex> lock(tapped_mutex);
      tapped.insert(tapped.end(), out.begin(), out.end());
      tapped_channels = channels;
    });
    AudioEngineHandles h{std::move(q.consumer), ramp_library(), nullptr, meters, nullptr, nullptr};
    output = start_audio(host, settings, std::move(h));
  }
};

TEST(AudioOutputThread, RunsAtTheRateTheDeviceGrantsAndPlaysTriggeredSamples) {
  // The settings ask for 44100 Hz and mono on a device that runs only at 48000.
  OutputRig rig({device("Only48k", 2, 0, true, 48000, {48000})},
                settings_for("Only48k", 44100, model::BufferLatency::Low, model::ChannelMode::Mono));
  const AudioOutputStatus status = rig.output->wait_started(5s);
  ASSERT_EQ(status.state, AudioOutputState::Running) << status.last_error;
  EXPECT_EQ(status.host_name, "null");
  EXPECT_EQ(status.device_name, "Only48k");
  EXPECT_EQ(status.sample_rate, 48000u);
  EXPECT_EQ(status.buffer_frames, 128u);
  EXPECT_EQ(status.channels, 1u);
  EXPECT_EQ(status.notice, "the output device runs at 48000 Hz instead of 44100 Hz");

  // Nothing has been pumped yet, so the voice starts with the first collected frame and
  // `tapped[0]` must be `ramp(0) * 0.5`. Three buffers of 128 mono frames make 384 values, well
  // within the ramp.
  rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .gain = 0.5f});
  EXPECT_EQ(rig.host->pump(3), 3u);
  std::lock_guard<std::mutex> lock(rig.tapped_mutex);
  ASSERT_EQ(rig.tapped.size(), 3u * 128u);
  EXPECT_EQ(rig.tapped_channels, 1u);
  for (std::size_t f = 0; f < rig.tapped.size(); ++f) ASSERT_FLOAT_EQ(rig.tapped[f], ramp(f) * 0.5f) << f;
}

TEST(AudioOutputThread, DeviceThatDisappearsStopsCleanlyAndReportsTheError) {
  OutputRig rig({NullAudioDevice::standard_device()}, settings_for(std::nullopt));
  ASSERT_EQ(rig.output->wait_started(5s).state, AudioOutputState::Running);
  EXPECT_EQ(rig.host->pump(2), 2u);

  // The capture starts before the failure is raised, so the message cannot slip past it. The exact
  // comparison below also shows that it is printed just once.
  testing::internal::CaptureStderr();
  rig.host->fail_streams("Device unplugged");
  AudioOutputStatus status;
  // The failure shows up in the status some time later, so the test polls for up to 200 * 10 ms =
  // 2 s and goes on as soon as it is seen.
  for (int i = 0; i < 200 && status.state != AudioOutputState::Failed; ++i) {
    std::this_thread::sleep_for(10ms);
    status = rig.output->status();
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.state, AudioOutputState::Failed);
  EXPECT_EQ(status.last_error, "Device unplugged");
  EXPECT_EQ(printed, "Device unplugged\n");
  // Nothing renders any more; commands still go into the queue without harm.
  EXPECT_EQ(rig.host->pump(2), 0u);
  rig.producer.push_blocking(AudioCommand::Trigger{});
  rig.output->stop();
  // Stopping after a failure must not overwrite `Failed` with `Stopped`, or the reason would be
  // lost to whoever reads the status.
  EXPECT_EQ(rig.output->status().state, AudioOutputState::Failed);
}

TEST(AudioOutputThread, NoDeviceOrRefusedStreamFailsWithoutStoppingTheProgram) {
  {
    // The rig's constructor already starts the audio, so the capture has to begin before it.
    testing::internal::CaptureStderr();
    OutputRig rig({}, settings_for(std::nullopt));
    const AudioOutputStatus status = rig.output->wait_started(5s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No output device\n");
    EXPECT_EQ(status.state, AudioOutputState::Failed);
    EXPECT_EQ(status.last_error, "No output device");
  }
  {
    // A device that refuses every rate.
    OutputRig rig({device("Odd", 2, 0, true, 0, {})}, settings_for(std::nullopt, 48000));
    // The list does hold an output device here, so planning succeeds and the failure comes from
    // opening the stream. The error names the device and the rate that was asked for.
    const AudioOutputStatus status = rig.output->wait_started(5s);
    EXPECT_EQ(status.state, AudioOutputState::Failed);
    EXPECT_EQ(status.last_error, "Cannot open the audio output 'Odd': Sample rate 48000 Hz is not supported by Odd");
  }
}

TEST(AudioOutputThread, StopOnExitEndsTheThread) {
  OutputRig rig({NullAudioDevice::standard_device()}, settings_for(std::nullopt));
  ASSERT_EQ(rig.output->wait_started(5s).state, AudioOutputState::Running);
  rig.output->stop();
  // Read without polling: by the time `stop()` returns, the state must already be `Stopped`, and
  // the pump after it must find no stream to render.
  EXPECT_EQ(rig.output->status().state, AudioOutputState::Stopped);
  EXPECT_EQ(rig.host->pump(1), 0u);
}

}  // namespace
}  // namespace quorindel::audio
