// The program against a real JACK server (scripts/test starts one with the
// dummy driver): sound through RtAudio's JACK back end, captured by a JACK
// client of the test, and MIDI note-ons sent from a JACK MIDI port into
// open_midi_input. Without a reachable server the tests are skipped, unless
// QUORINDEL_REQUIRE_JACK is set (as scripts/test does), when that fails them.
// One test starts and stops a dummy server of its own (skipped without jackd).
#include <gtest/gtest.h>

#if !QUORINDEL_HAVE_JACK
TEST(JackOutput, NeedsTheJackClientLibrary) { GTEST_SKIP() << "Built without the JACK client library"; }
#else
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/audio_output.hpp"
#include "audio/command_queues.hpp"
#include "audio/devices.hpp"
#include "audio/midi_input.hpp"
#include "audio/sample_library.hpp"
#include "platform/audio_device.hpp"
#include "platform/midi_system.hpp"
#include "support/jack_client.hpp"

namespace quorindel::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string unique_name(const char* stem) { return std::string(stem) + "-" + std::to_string(::getpid()); }

// Two input ports that record what reaches them, from the moment `armed`.
// To RtAudio this client is an output device with two channels.
struct CaptureClient : testing::JackCapture {
  explicit CaptureClient(const std::string& name) : JackCapture(name, 48000 * 4) {}
};

// A sample of three seconds at 48000 Hz: a ramp from 0.25 up by 1/2^20 per
// frame, so every frame's value says which sample frame it was.
float ramp(std::size_t k) { return 0.25f + static_cast<float>(k) / 1048576.0f; }

std::shared_ptr<SharedSampleLibrary> ramp_library() {
  std::vector<float> data(48000 * 3);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = ramp(k);
  SampleLibrary lib;
  lib.add(model::Sample::from_mono("ramp", std::move(data), 48000));
  return std::make_shared<SharedSampleLibrary>(std::move(lib));
}

TEST(JackOutput, TriggeredSampleArrivesAtItsLevelAndAtTheServerRate) {
  CaptureClient capture(unique_name("qcapture"));
  QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
  const std::uint32_t server_rate = capture.server_rate();

  // The capture client is a device of the default host; the device lists see it.
  std::shared_ptr<platform::AudioDevice> host = platform::make_rtaudio_device();
  EXPECT_EQ(host->host_name(), "jack");
  const DeviceLists lists = enumerate_devices();
  EXPECT_NE(std::find(lists.outputs.begin(), lists.outputs.end(), capture.name()), lists.outputs.end());

  // Settings name the capture client and ask for a rate the server does not
  // run at: the stream runs at the server's rate, and so does the mixer.
  model::AudioSettings settings;
  settings.auto_select_devices = false;
  settings.output_device = capture.name();
  settings.sample_rate = server_rate == 44100 ? 48000 : 44100;
  settings.buffer_latency = model::BufferLatency::Medium;

  auto queue = AudioCommandQueue::create();
  AudioCommandProducer producer = queue.producer;
  AudioEngineHandles handles{std::move(queue.consumer), ramp_library(), nullptr, new_shared_meters(), nullptr,
                             nullptr};
  std::unique_ptr<AudioOutput> output = start_audio(host, settings, std::move(handles));
  const AudioOutputStatus status = output->wait_started(10s);
  ASSERT_EQ(status.state, AudioOutputState::Running) << status.last_error;
  EXPECT_EQ(status.host_name, "jack");
  EXPECT_EQ(status.device_name, capture.name());
  EXPECT_EQ(status.sample_rate, server_rate);
  EXPECT_EQ(status.buffer_frames, jack_get_buffer_size(capture.client()));
  EXPECT_EQ(status.channels, 2u);
  EXPECT_NE(status.notice.find("runs at"), std::string::npos) << status.notice;

  // RtAudio connects its ports to the device's when the stream starts; give
  // the graph a few cycles, then record while the sample plays.
  std::this_thread::sleep_for(200ms);
  capture.arm();
  const auto armed_at = Clock::now();
  producer.push_blocking(AudioCommand::Trigger{.sample = 0, .gain = 1.0f, .pan = -0.5f});
  std::this_thread::sleep_for(1500ms);
  const std::size_t frames = capture.frames();
  const double seconds = std::chrono::duration<double>(Clock::now() - armed_at).count();
  capture.disarm();
  output.reset();

  // Frames per second match the rate (the dummy driver keeps wall-clock time
  // while it runs real-time, as scripts/test starts it; a server without
  // real-time scheduling drops cycles whenever the machine is busy).
  const double per_second = static_cast<double>(frames) / seconds;
  EXPECT_NEAR(per_second, server_rate, server_rate * 0.15) << frames << " frames in " << seconds << " s";

  // The sample arrives at its level: left (pan -0.5: gain 1) exactly the
  // sample, right exactly half of it, starting with the sample's first frame
  // and stepping one sample frame per device frame (a late cycle on a loaded
  // machine may repeat, skip or silence a buffer, so 95% of steps must be one).
  std::size_t onset = 0;
  while (onset < frames && capture.left()[onset] == 0.0f) ++onset;
  constexpr std::size_t kChecked = 24000;
  ASSERT_LT(onset + kChecked, frames) << "the sample did not arrive";
  EXPECT_EQ(capture.left()[onset], ramp(0));
  std::size_t unit_steps = 0;
  for (std::size_t i = 0; i < kChecked; ++i) {
    const float left = capture.left()[onset + i];
    ASSERT_EQ(capture.right()[onset + i], left * 0.5f) << i;
    if (left == 0.0f) continue;  // a cycle the server filled with silence
    const float index = (left - 0.25f) * 1048576.0f;  // exact: the ramp's frame
    ASSERT_GE(index, 0.0f) << i;
    ASSERT_EQ(ramp(static_cast<std::size_t>(index)), left) << i << " is no frame of the sample";
    if (i > 0 && index - (capture.left()[onset + i - 1] - 0.25f) * 1048576.0f == 1.0f) ++unit_steps;
  }
  EXPECT_GE(unit_steps, kChecked * 95 / 100);
}

// A JACK MIDI output port of the test that sends the queued messages in its
// next cycle.
class MidiSender {
 public:
  explicit MidiSender(const std::string& name) : client_(testing::open_jack_client(name)) {
    if (client_ == nullptr) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &MidiSender::process, this);
    jack_activate(client_);
  }
  ~MidiSender() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  jack_client_t* client() const { return client_; }
  std::string port_name() const { return jack_port_name(port_); }
  void send() { pending_.store(true); }

 private:
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<MidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->port_, n);
    jack_midi_clear_buffer(buffer);
    if (!self->pending_.exchange(false)) return 0;
    const jack_midi_data_t messages[][3] = {
        {0x93, 0x3C, 0x64}, {0x93, 0x3E, 0x00}, {0x83, 0x3C, 0x40}, {0xB0, 0x07, 0x50}, {0x90, 0x40, 0x7F}};
    jack_nframes_t at = 0;
    for (const auto& m : messages) jack_midi_event_write(buffer, at++, m, 3);
    return 0;
  }

  jack_client_t* client_;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> pending_{false};
};

TEST(JackMidi, NoteOnsSentIntoAJackPortReachTheCapture) {
  MidiSender sender(unique_name("qmidisend"));
  QUORINDEL_SKIP_WITHOUT_JACK(sender.client());
  // Without an ALSA sequencer the default MIDI layer falls back to JACK, so
  // the default is what the test plays through; with one, JACK is asked for.
  const bool has_alsa_sequencer = std::filesystem::exists("/dev/snd/seq");
  std::shared_ptr<platform::MidiSystem> midi =
      has_alsa_sequencer ? platform::make_rtmidi_jack_system() : platform::make_rtmidi_system();
  EXPECT_EQ(midi->api_name(), "jack");
  const std::vector<std::string> inputs = list_midi_inputs(*midi);
  EXPECT_NE(std::find(inputs.begin(), inputs.end(), sender.port_name()), inputs.end());

  SharedMidiCapture capture = new_midi_capture();
  // Asked for in other letter case: the match ignores it.
  std::string asked = unique_name("QMIDISEND");
  auto connection = open_midi_input(*midi, asked, capture);
  ASSERT_TRUE(connection.ok()) << connection.error();
  EXPECT_EQ(connection->port_name(), sender.port_name());

  const std::vector<CapturedNote> expected{{60, 100}, {64, 127}};
  std::vector<CapturedNote> got;
  const auto deadline = Clock::now() + 5s;
  // The connection may take a cycle or two to appear in the graph: resend
  // until the notes arrive.
  while (Clock::now() < deadline) {
    sender.send();
    std::this_thread::sleep_for(50ms);
    got = *capture->lock();
    if (!got.empty()) break;
  }
  std::this_thread::sleep_for(50ms);
  got = *capture->lock();
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(std::vector<CapturedNote>(got.begin(), got.begin() + 2), expected);
  EXPECT_EQ(got.size() % 2, 0u) << "every send captures the same two notes";
  if (!got.empty()) {
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i % 2]);
  }

  // Dropping the connection stops the capture.
  connection = core::Failure{"closed"};
  const std::size_t before = capture->lock()->size();
  sender.send();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(capture->lock()->size(), before);
}

// A JACK dummy server under a name of its own, stopped (SIGTERM) by stop()
// or at the end.
class PrivateServer {
 public:
  explicit PrivateServer(std::string name) : name_(std::move(name)) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server of the suite, named in the environment, is not this one's
      // concern (jackd gives up when it finds the named server running).
      ::unsetenv("JACK_DEFAULT_SERVER");
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execlp("jackd", "jackd", "-n", name_.c_str(), "-d", "dummy", "-r", "48000", "-p", "256",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PrivateServer() { stop(); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // True once a client can connect (within `timeout`).
  bool wait_ready(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      jack_status_t status{};
      const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
      if (jack_client_t* c = jack_client_open("qprobe", options, &status, name_.c_str())) {
        jack_client_close(c);
        return true;
      }
      int wstatus = 0;
      if (pid_ <= 0) return false;
      if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {  // it ended
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int wstatus = 0;
    ::waitpid(pid_, &wstatus, 0);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

// JACK_DEFAULT_SERVER named for the life of the object, then restored.
class ServerChoice {
 public:
  explicit ServerChoice(const std::string& name) {
    if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) previous_ = old;
    ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  }
  ~ServerChoice() {
    if (previous_) {
      ::setenv("JACK_DEFAULT_SERVER", previous_->c_str(), 1);
    } else {
      ::unsetenv("JACK_DEFAULT_SERVER");
    }
  }
  ServerChoice(const ServerChoice&) = delete;
  ServerChoice& operator=(const ServerChoice&) = delete;

 private:
  std::optional<std::string> previous_;
};

bool jackd_installed() { return std::system("command -v jackd >/dev/null 2>&1") == 0; }

// A server that goes away while the stream runs (stopped as a user or a
// session manager stops it; a server of the test's own, so that no other
// test loses its server): the output reports the device's failure - the
// text the Settings window shows - and stops cleanly, instead of staying
// "Running" with a dead stream.
TEST(JackOutput, ServerThatGoesAwayIsReportedAsTheOutputStopping) {
  if (!jackd_installed()) GTEST_SKIP() << "No jackd";
  PrivateServer server("quorindel-loss-" + std::to_string(::getpid()));
  // jackd 1.9.21 ends at once (exit code 255, no message) when another
  // server already runs, as the suite's does under scripts/test.
  if (!server.wait_ready(10s)) GTEST_SKIP() << "jackd did not start a server of the test's own beside a running one";
  // This process's clients, RtAudio's among them, go to that server until
  // the test ends.
  const ServerChoice choice(server.name());

  std::shared_ptr<platform::AudioDevice> host = platform::make_rtaudio_device();
  ASSERT_EQ(host->host_name(), "jack");
  auto queue = AudioCommandQueue::create();
  AudioEngineHandles handles{std::move(queue.consumer), std::make_shared<SharedSampleLibrary>(SampleLibrary{}),
                             nullptr, new_shared_meters(), nullptr, nullptr};
  model::AudioSettings settings;
  std::unique_ptr<AudioOutput> output = start_audio(host, settings, std::move(handles));
  const AudioOutputStatus running = output->wait_started(10s);
  ASSERT_EQ(running.state, AudioOutputState::Running) << running.last_error;

  ::testing::internal::CaptureStderr();
  server.stop();
  AudioOutputStatus status = output->status();
  for (int i = 0; i < 100 && status.state != AudioOutputState::Failed; ++i) {
    std::this_thread::sleep_for(50ms);
    status = output->status();
  }
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.state, AudioOutputState::Failed);
  const std::string expected = "The audio output '" + running.device_name + "' stopped";
  EXPECT_EQ(status.last_error, expected);
  EXPECT_NE(printed.find(expected + "\n"), std::string::npos) << printed;
  output->stop();   // returns: nothing waits on the dead server
  EXPECT_EQ(output->status().state, AudioOutputState::Failed);
}

}  // namespace
}  // namespace quorindel::audio
#endif  // QUORINDEL_HAVE_JACK
