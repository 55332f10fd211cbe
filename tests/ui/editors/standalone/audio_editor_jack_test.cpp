// The audio editor records "External input" from a real JACK server
// (scripts/test starts one with the dummy driver): a client of this test
// plays a 440 Hz tone on two output ports, the audio settings name it as the
// input device, and the clip holds the tone, mono, at the stream's rate.
// Without a reachable server the test is skipped, unless
// QUORINDEL_REQUIRE_JACK is set.
#include <gtest/gtest.h>

#if !QUORINDEL_HAVE_JACK
TEST(AudioEditorJack, NeedsTheJackClientLibrary) { GTEST_SKIP() << "Built without the JACK client library"; }
#else
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include "platform/audio_device.hpp"
#include "ui/editors/audio_editor.hpp"
#include "support/jack_client.hpp"

namespace quorindel::ui::editors {
namespace {

using namespace std::chrono_literals;


// Two output ports playing the same sine; to RtAudio an input device.
class ToneClient {
 public:
  static constexpr double kHz = 440.0;
  static constexpr float kLevel = 0.5f;

  explicit ToneClient(const std::string& name) : name_(name) {
    client_ = quorindel::testing::open_jack_client(name);
    if (client_ == nullptr) return;
    ports_[0] = jack_port_register(client_, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ports_[1] = jack_port_register(client_, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    rate_ = jack_get_sample_rate(client_);
    jack_set_process_callback(client_, &ToneClient::process, this);
    jack_activate(client_);
  }
  ~ToneClient() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  jack_client_t* client() const { return client_; }
  const std::string& name() const { return name_; }
  std::uint32_t rate() const { return rate_; }

 private:
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<ToneClient*>(arg);
    auto* a = static_cast<float*>(jack_port_get_buffer(self->ports_[0], n));
    auto* b = static_cast<float*>(jack_port_get_buffer(self->ports_[1], n));
    for (jack_nframes_t i = 0; i < n; ++i) {
      const float v = kLevel * static_cast<float>(std::sin(self->phase_));
      a[i] = v;
      b[i] = v;
      self->phase_ += 2.0 * std::numbers::pi * kHz / self->rate_;
      if (self->phase_ > 2.0 * std::numbers::pi) self->phase_ -= 2.0 * std::numbers::pi;
    }
    return 0;
  }

  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2]{};
  std::uint32_t rate_ = 48000;
  double phase_ = 0.0;
};

TEST(AudioEditorJack, ExternalInputRecordsAToneAtTheStreamRate) {
  ToneClient tone("qtone-" + std::to_string(::getpid()));
  QUORINDEL_SKIP_WITHOUT_JACK(tone.client());
  std::this_thread::sleep_for(100ms);

  AudioEditorUi editor;
  audio::SharedSampleLibrary library;
  AudioEditorInputs inputs;
  inputs.library = &library;
  inputs.input.device = platform::make_rtaudio_device();
  inputs.input.settings.auto_select_devices = false;
  inputs.input.settings.input_device = tone.name();
  editor.record_source = RecordSource::ExternalInput;

  AudioEditorOutput out;
  editor.toggle_recording(inputs, out);
  ASSERT_TRUE(editor.recording) << out.message.value_or("");
  // Frames at about 60 per second while it records.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    editor.step_recording();
    std::this_thread::sleep_for(16ms);
  }
  editor.toggle_recording(inputs, out);
  EXPECT_EQ(out.message, "Recording stopped — clip loaded");
  EXPECT_EQ(editor.clip.sample_rate(), tone.rate());

  // About 1.5 s of it (the dummy driver keeps wall-clock time), from the
  // first non-silent value on.
  const std::vector<float>& clip = editor.clip.original();
  std::size_t onset = 0;
  while (onset < clip.size() && clip[onset] == 0.0f) ++onset;
  ASSERT_GT(clip.size(), onset + tone.rate() / 2) << "the tone did not arrive";
  EXPECT_NEAR(static_cast<double>(clip.size()), 1.5 * tone.rate(), 0.3 * tone.rate());
  float peak = 0.0f;
  std::size_t rising = 0;
  for (std::size_t i = onset + 1; i < clip.size(); ++i) {
    peak = std::max(peak, std::fabs(clip[i]));
    if (clip[i - 1] < 0.0f && clip[i] >= 0.0f) ++rising;
  }
  EXPECT_NEAR(peak, ToneClient::kLevel, 0.01f);  // mono: the mean of two equal channels
  // At the clip's rate the tone is 440 Hz (a wrong rate would shift it).
  const double seconds = static_cast<double>(clip.size() - onset) / editor.clip.sample_rate();
  EXPECT_NEAR(static_cast<double>(rising) / seconds, ToneClient::kHz, 10.0);
}

}  // namespace
}  // namespace quorindel::ui::editors
#endif
