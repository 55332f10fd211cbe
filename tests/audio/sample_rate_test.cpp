// Samples recorded at another rate than the device's, played through the
// device callback as the program plays them: sample voices and playlist clips
// keep the recorded pitch and length; at equal rates a voice reads exactly as
// it always has.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/command_queues.hpp"
#include "audio/commands.hpp"

namespace quorindel::audio {
namespace {

constexpr double kToneHz = 100.0;

// `seconds` of a 100 Hz sine at amplitude 0.5, recorded at `rate`.
model::Sample tone(std::uint32_t rate, double seconds) {
  const auto n = static_cast<std::size_t>(std::lround(seconds * rate));
  std::vector<float> data(n);
  for (std::size_t k = 0; k < n; ++k) {
    data[k] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(k) / rate));
  }
  return model::Sample::from_mono("tone", std::move(data), rate);
}

// A device callback at `device_rate` over a library holding `sample` as id 0.
struct DeviceRig {
  AudioCommandProducer producer;
  std::unique_ptr<AudioCallbackState> state;

  DeviceRig(std::uint32_t device_rate, model::Sample sample)
      : DeviceRig(AudioCommandQueue::create(), device_rate, std::move(sample)) {}

  // The left channel of `frames` frames, rendered in 256-frame buffers.
  std::vector<float> play(std::size_t frames) {
    std::vector<float> left;
    std::vector<float> buffer(2 * 256);
    while (left.size() < frames) {
      audio_callback(*state, buffer, 256);
      for (std::size_t f = 0; f < 256; ++f) left.push_back(buffer[2 * f]);
    }
    left.resize(frames);
    return left;
  }
  const Mixer& mixer() { return state->state().mixer; }

 private:
  DeviceRig(AudioCommandQueue::Halves halves, std::uint32_t device_rate, model::Sample sample)
      : producer(halves.producer) {
    SampleLibrary lib;
    lib.add(std::move(sample));
    state = std::make_unique<AudioCallbackState>(AudioState{Mixer(device_rate), std::move(halves.consumer), nullptr},
                                                 std::make_shared<SharedSampleLibrary>(std::move(lib)), device_rate,
                                                 2, 256);
  }
};

// Rising zero crossings in the first `frames` values: the tone's cycles.
int rising_crossings(const std::vector<float>& v, std::size_t frames) {
  int n = 0;
  for (std::size_t k = 1; k < frames && k < v.size(); ++k) n += (v[k - 1] < 0.0f && v[k] >= 0.0f) ? 1 : 0;
  return n;
}

// Frames up to and including the last non-zero one.
std::size_t sounding_frames(const std::vector<float>& v) {
  for (std::size_t k = v.size(); k > 0; --k) {
    if (v[k - 1] != 0.0f) return k;
  }
  return 0;
}

TEST(SampleRates, VoicesKeepTheRecordedPitchAndLength) {
  struct Case {
    std::uint32_t sample_rate, device_rate;
    float rate;
  };
  // One second of tone: at rate r it lasts device_rate / r frames, and a
  // quarter second of output holds 25 x r cycles.
  for (const Case c : {Case{44100, 48000, 1.0f}, Case{44100, 48000, 2.0f}, Case{48000, 44100, 1.0f},
                       Case{48000, 44100, 2.0f}, Case{22050, 48000, 0.5f}, Case{44100, 44100, 1.0f}}) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << " Hz sample, " << c.device_rate << " Hz device, rate "
                                      << c.rate);
    DeviceRig rig(c.device_rate, tone(c.sample_rate, 1.0));
    rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .rate = c.rate});
    const auto length = static_cast<std::size_t>(std::lround(c.device_rate / c.rate));
    const std::vector<float> out = rig.play(length + 1000);
    EXPECT_NEAR(static_cast<double>(sounding_frames(out)), static_cast<double>(length), 2.0);
    EXPECT_NEAR(rising_crossings(out, c.device_rate / 4), 25.0 * c.rate, 1.0);
    EXPECT_EQ(rig.mixer().active_voice_count(), 0u);
  }
}

TEST(SampleRates, AtTheDeviceRateWholeRatesReadAsBeforeAndTunedRatesKeepInTune) {
  // Reference: the integer part of the position, advanced by the rate after
  // every frame, start included; in 32-bit floats for whole rates (exact, as
  // before), in 64-bit for tuning ratios (a 32-bit sum drifts out of tune).
  for (const std::uint32_t rate : {48000u, 44100u}) {
    for (const float ratio : {1.0f, 1.05946309f, 0.749153538f, 2.0f}) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, rate " << ratio);
      const bool whole = ratio == 1.0f || ratio == 2.0f;
      const model::Sample sample = tone(rate, 0.5);
      DeviceRig rig(rate, sample);
      rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .rate = ratio, .start = 10.5f});
      const std::vector<float> out = rig.play(4096);
      const std::span<const float> data = sample.view();
      float position32 = 10.5f;
      double position64 = 10.5;
      for (std::size_t f = 0; f < out.size(); ++f) {
        const auto i = whole ? static_cast<std::size_t>(position32) : static_cast<std::size_t>(position64);
        ASSERT_EQ(out[f], i < data.size() ? data[i] : 0.0f) << f;
        position32 += ratio;
        position64 += static_cast<double>(ratio);
      }
      EXPECT_EQ(rig.mixer().voices()[0].position, whole ? position32 : static_cast<float>(position64));
    }
  }
  // Five seconds of a semitone up: the voice is where the ratio says, not
  // cents away from it.
  const model::Sample long_tone = tone(48000, 6.0);
  DeviceRig rig(48000, long_tone);
  constexpr float kSemitone = 1.05946309f;
  rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .rate = kSemitone, .start = 0.0f});
  const std::size_t frames = rig.play(256 * 937).size();  // whole buffers, 5 s
  EXPECT_NEAR(rig.mixer().voices()[0].position, static_cast<double>(frames) * kSemitone, 0.05);
}

TEST(SampleRates, AVoicePlaysOnPastWhereA32BitPositionStalls) {
  // From 2^24 on, adding 1 to a 32-bit float leaves it where it is: a voice
  // on a long sample would repeat one value for ever.
  constexpr std::size_t kStart = (std::size_t{1} << 24) - 200;
  std::vector<float> data(kStart + 2048);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<float>(k % 1000) / 1000.0f;
  const model::Sample sample = model::Sample::from_mono("long", data, 48000);
  DeviceRig rig(48000, sample);
  rig.producer.push_blocking(AudioCommand::Trigger{.sample = 0, .rate = 1.0f, .start = static_cast<float>(kStart)});
  const std::vector<float> out = rig.play(1024);
  for (std::size_t f = 0; f < out.size(); ++f) ASSERT_EQ(out[f], data[kStart + f]) << f;
}

TEST(SampleRates, PlaylistClipsKeepTheRecordedPitchLengthAndTrim) {
  struct Case {
    std::uint32_t sample_rate, device_rate;
    float trim_beats;
    double offset;  // the trim in the sample's own samples
  };
  // At 120 BPM one second of tone is 2 beats; a trim of 1 beat starts half a
  // second in and leaves half a second.
  for (const Case c : {Case{44100, 48000, 0.0f, 0.0}, Case{48000, 44100, 0.0f, 0.0},
                       Case{44100, 48000, 1.0f, 22050.0}, Case{48000, 44100, 1.0f, 24000.0}}) {
    SCOPED_TRACE(::testing::Message() << c.sample_rate << " Hz sample, " << c.device_rate << " Hz device, trim "
                                      << c.trim_beats);
    DeviceRig rig(c.device_rate, tone(c.sample_rate, 1.0));
    model::AudioPlaylistClip clip;
    clip.sample_id = 0;
    clip.trim_offset_beats = c.trim_beats;
    rig.producer.push_blocking(AudioCommand::SyncPlaylistClips{std::vector{clip}});
    rig.producer.push_blocking(
        AudioCommand::TransportSync{.position = 0, .play_generation = 1, .tempo = 120.0f, .playing = true});
    const std::size_t length = c.device_rate * (c.trim_beats > 0.0f ? 1 : 2) / 2;
    const std::vector<float> out = rig.play(length + 1000);

    ASSERT_EQ(rig.mixer().prepared_clips().size(), 1u);
    const PreparedClip& prepared = rig.mixer().prepared_clips()[0];
    EXPECT_EQ(prepared.offset_samples, c.offset);
    EXPECT_EQ(prepared.samples_per_beat, c.sample_rate / 2.0);
    EXPECT_NEAR(static_cast<double>(sounding_frames(out)), static_cast<double>(length), 2.0);
    EXPECT_NEAR(rising_crossings(out, c.device_rate / 4), 25.0, 1.0);
  }
}

}  // namespace
}  // namespace quorindel::audio
