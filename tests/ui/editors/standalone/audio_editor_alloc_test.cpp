// Recording never makes a real-time thread allocate: the engine's own audio
// thread (start_audio, the live mixer and its recorder tap, armed through the
// command queue by the editor) and an input stream's callback run on a
// device thread of this test whose allocations and frees are counted, for
// three 30-second hand-overs each; between them the UI side collects with
// the editor's per-frame step. The clips then hold every sample.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_output.hpp"
#include "audio/command_queues.hpp"
#include "support/alloc_counter.hpp"
#include "ui/editors/audio_editor.hpp"

using quorindel::testing::AllocationCounter;

namespace quorindel::ui::editors {
namespace {

using namespace std::chrono_literals;

// A duplex device whose streams run only when the test renders them, on the
// test's thread, from buffers made up front: rendering allocates nothing.
class ManualDevice final : public platform::AudioDevice {
 public:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kMaxFrames = 2048;

  struct Stream final : platform::AudioStream {
    ManualDevice* device = nullptr;
    platform::AudioStreamInfo stream_info;
    platform::AudioStreamCallbacks callbacks;
    bool started = false;
    ~Stream() override { stop(); device->forget(this); }
    const platform::AudioStreamInfo& info() const noexcept override { return stream_info; }
    core::Result<void> start() override {
      std::lock_guard<std::mutex> lock(device->mutex_);
      started = true;
      return {};
    }
    void stop() noexcept override {
      std::lock_guard<std::mutex> lock(device->mutex_);
      started = false;
    }
    bool running() const noexcept override {
      std::lock_guard<std::mutex> lock(device->mutex_);
      return started;
    }
  };

  ManualDevice() : output_(kMaxFrames * 2), input_(kMaxFrames * 2) {
    for (std::size_t i = 0; i < input_.size(); ++i) input_[i] = 0.25f;
  }

  std::string host_name() const override { return "manual"; }
  core::Result<std::vector<platform::AudioDeviceInfo>> list_devices() override {
    platform::AudioDeviceInfo d;
    d.name = "Manual";
    d.output_channels = 2;
    d.input_channels = 2;
    d.preferred_sample_rate = kRate;
    d.sample_rates = {kRate};
    d.default_output = true;
    d.default_input = true;
    return std::vector<platform::AudioDeviceInfo>{d};
  }
  core::Result<std::unique_ptr<platform::AudioStream>> open_stream(const platform::AudioStreamRequest& request,
                                                                   platform::AudioStreamCallbacks callbacks) override {
    auto stream = std::make_unique<Stream>();
    stream->device = this;
    stream->stream_info = {"Manual", kRate, std::min(request.buffer_frames, kMaxFrames), request.output_channels,
                           request.input_channels};
    stream->callbacks = std::move(callbacks);
    std::lock_guard<std::mutex> lock(mutex_);
    for (Stream*& slot : streams_) {
      if (slot == nullptr) {
        slot = stream.get();
        return std::unique_ptr<platform::AudioStream>(std::move(stream));
      }
    }
    return core::Failure{"too many streams"};
  }

  // One buffer of every started stream; returns how many ran.
  int render() {
    std::lock_guard<std::mutex> lock(mutex_);
    int ran = 0;
    for (Stream* s : streams_) {
      if (s == nullptr || !s->started) continue;
      const std::uint32_t frames = s->stream_info.buffer_frames;
      s->callbacks.process(std::span<float>(output_.data(), std::size_t{frames} * s->stream_info.output_channels),
                           std::span<const float>(input_.data(), std::size_t{frames} * s->stream_info.input_channels),
                           frames);
      ++ran;
    }
    return ran;
  }
  std::uint32_t frames_of_input_stream() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Stream* s : streams_) {
      if (s != nullptr && s->stream_info.input_channels > 0) return s->stream_info.buffer_frames;
    }
    return 0;
  }

 private:
  void forget(Stream* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Stream*& slot : streams_) {
      if (slot == s) slot = nullptr;
    }
  }
  mutable std::mutex mutex_;
  std::array<Stream*, 4> streams_{};
  std::vector<float> output_;
  std::vector<float> input_;
};

// Renders `buffers` buffers on a thread of its own and returns that thread's
// allocations and frees.
std::pair<long, long> render_counted(ManualDevice& device, long buffers) {
  std::pair<long, long> counted{-1, -1};
  std::thread thread([&] {
    AllocationCounter counter(AllocationCounter::Threads::ThisThread);
    for (long i = 0; i < buffers; ++i) device.render();
    counted = {counter.count(), counter.frees()};
  });
  thread.join();
  return counted;
}

TEST(AudioEditorAllocations, RecordingAcrossThreeHandOversAllocatesNothingOnRealTimeThreads) {
  auto device = std::make_shared<ManualDevice>();
  auto queue = audio::AudioCommandQueue::create();
  auto library = std::make_shared<audio::SharedSampleLibrary>();
  model::AudioSettings settings;
  settings.buffer_latency = model::BufferLatency::Low;  // 128 frames
  audio::AudioEngineHandles handles{std::move(queue.consumer), library, nullptr, nullptr, nullptr, nullptr};
  std::unique_ptr<audio::AudioOutput> output = audio::start_audio(device, settings, std::move(handles));
  ASSERT_EQ(output->wait_started(5s).state, audio::AudioOutputState::Running);
  const std::uint32_t block = output->status().buffer_frames;
  ASSERT_EQ(block, 128u);
  device->render();  // the mixer's first block

  AudioEditorUi editor;
  AudioEditorInputs inputs;
  inputs.producer = &queue.producer;
  inputs.library = library.get();
  inputs.rates.engine = ManualDevice::kRate;
  inputs.input.device = device;
  AudioEditorOutput out;

  // From inside the program: the master tap, 30 s between hand-overs.
  editor.record_source = RecordSource::MasterPostFx;
  editor.toggle_recording(inputs, out);
  ASSERT_TRUE(editor.recording);
  const long master_buffers = 30L * ManualDevice::kRate / block;
  for (int round = 0; round < 3; ++round) {
    const auto [allocations, frees] = render_counted(*device, master_buffers);
    EXPECT_EQ(allocations, 0) << "round " << round;
    EXPECT_EQ(frees, 0) << "round " << round;
    editor.step_recording();
    EXPECT_EQ(editor.take.samples.size(), static_cast<std::size_t>((round + 1) * master_buffers * block));
  }
  editor.toggle_recording(inputs, out);
  EXPECT_EQ(editor.clip.original().size(), 90u * ManualDevice::kRate);
  EXPECT_EQ(editor.clip.sample_rate(), ManualDevice::kRate);
  output->stop();  // the input alone from here (keeps the test short)

  // From the input device: its callback fills the ring, the step empties it.
  editor.record_source = RecordSource::ExternalInput;
  editor.toggle_recording(inputs, out);
  ASSERT_TRUE(editor.recording) << out.message.value_or("");
  const std::uint32_t input_block = device->frames_of_input_stream();
  ASSERT_GT(input_block, 0u);
  const long input_buffers = 30L * ManualDevice::kRate / input_block;
  for (int round = 0; round < 3; ++round) {
    const auto [allocations, frees] = render_counted(*device, input_buffers);
    EXPECT_EQ(allocations, 0) << "round " << round;
    EXPECT_EQ(frees, 0) << "round " << round;
    editor.step_recording();
  }
  EXPECT_EQ(editor.capture.dropped(), 0u);
  editor.toggle_recording(inputs, out);
  const std::vector<float>& captured = editor.clip.original();
  EXPECT_EQ(captured.size(), static_cast<std::size_t>(3 * input_buffers * input_block));
  EXPECT_EQ(captured.front(), 0.25f);
  EXPECT_EQ(captured.back(), 0.25f);
}

}  // namespace
}  // namespace quorindel::ui::editors
