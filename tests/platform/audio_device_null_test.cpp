// The null audio host: what it grants and refuses, its timer pace, and a
// device that fails while running.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/audio_device_null.hpp"

namespace quorindel::platform {
namespace {

using namespace std::chrono_literals;

// What the callbacks saw. The counters are atomic because with the timer pace buffers arrive while
// the test's own thread sleeps.
struct Counts {
  std::atomic<int> buffers{0};
  std::atomic<std::size_t> output_floats{0};
  std::atomic<std::size_t> input_floats{0};
  std::string error;
};

// The callbacks hold a reference to the counts, so the Counts object must outlive the stream. The
// tests declare it before the stream, which makes it the later one to be destroyed.
AudioStreamCallbacks counting(Counts& c) {
  return {[&c](std::span<float> out, std::span<const float> in, std::uint32_t) {
            ++c.buffers;
            // The sizes are those of the latest buffer, not a running sum; only the number of
            // buffers adds up.
            c.output_floats = out.size();
            c.input_floats = in.size();
          },
          [&c](std::string_view text) { c.error = std::string(text); }};
}

AudioStreamRequest request(std::uint32_t rate = 48000, std::uint32_t frames = 512, std::uint32_t outputs = 2,
                           std::uint32_t inputs = 0, std::string device = "") {
  AudioStreamRequest r;
  r.device_name = std::move(device);
  r.sample_rate = rate;
  r.buffer_frames = frames;
  r.output_channels = outputs;
  r.input_channels = inputs;
  return r;
}

TEST(NullAudioDevice, GrantsListedRatesAndRefusesOthers) {
  NullAudioDevice host(NullAudioDevice::Pace::Manual);
  Counts c;
  auto refused = host.open_stream(request(22050), counting(c));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Sample rate 22050 Hz is not supported by Null output");
  EXPECT_EQ(host.open_stream(request(48000, 512, 2, 0, "Elsewhere"), counting(c)).error(),
            "No audio device named 'Elsewhere'");
  EXPECT_EQ(host.open_stream(request(48000, 512, 3), counting(c)).error(),
            "Channel count not supported by Null output");

  // Spans count floats over all channels: 100 frames give 200 output floats for two channels and
  // 100 input floats for one.
  auto stream = host.open_stream(request(44100, 100, 2, 1), counting(c));
  ASSERT_TRUE(stream.ok());
  const AudioStreamInfo& info = (*stream)->info();
  EXPECT_EQ(info.device_name, "Null output");
  EXPECT_EQ(info.sample_rate, 44100u);
  EXPECT_EQ(info.buffer_frames, 100u);
  EXPECT_EQ(host.pump(1), 0u) << "nothing renders before start";
  ASSERT_TRUE((*stream)->start().ok());
  EXPECT_TRUE((*stream)->running());
  EXPECT_EQ(host.pump(3), 3u);
  EXPECT_EQ(c.buffers, 3);
  EXPECT_EQ(c.output_floats, 200u);
  EXPECT_EQ(c.input_floats, 100u);
  (*stream)->stop();
  (*stream)->stop();
  // The stream was stopped twice above, and the second call must change nothing.
  EXPECT_FALSE((*stream)->running());
  EXPECT_EQ(host.pump(1), 0u);
}

TEST(NullAudioDevice, TimerPaceRendersInRealTime) {
  NullAudioDevice host(NullAudioDevice::Pace::Timer);
  Counts c;
  // 480 frames at 48000 Hz last 10 ms, so the 300 ms sleep below has room for about 30 buffers.
  auto stream = host.open_stream(request(48000, 480), counting(c));  // 10 ms buffers
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE((*stream)->start().ok());
  std::this_thread::sleep_for(300ms);
  (*stream)->stop();
  const int rendered = c.buffers;
  EXPECT_GE(rendered, 10);  // about 30; a loaded machine may lag
  EXPECT_LE(rendered, 40) << "the timer must not run ahead of real time";
  // Three buffer lengths, enough for a timer that was still running to show itself in the count.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(c.buffers, rendered) << "no buffer after stop";
}

TEST(NullAudioDevice, FailingDeviceStopsTheStreamAndReports) {
  NullAudioDevice host(NullAudioDevice::Pace::Manual);
  Counts c;
  auto stream = host.open_stream(request(), counting(c));
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE((*stream)->start().ok());
  // The error callback has run and the stream has stopped by the time this returns, so both can be
  // checked without waiting.
  host.fail_streams("Device unplugged");
  EXPECT_EQ(c.error, "Device unplugged");
  EXPECT_FALSE((*stream)->running());
  EXPECT_EQ(host.pump(1), 0u);
  // Listing devices has a failure setting of its own, apart from that of the streams.
  host.set_list_failure("host gone");
  EXPECT_EQ(host.list_devices().error(), "host gone");
}

}  // namespace
}  // namespace quorindel::platform
