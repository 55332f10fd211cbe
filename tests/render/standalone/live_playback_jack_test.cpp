// Live playback against its own export on a real JACK server: the engine as
// the program runs it (the device callback through RtAudio's JACK back end,
// the scheduler thread, the command queues, the plug-in rack building the
// CLAP test instrument) plays a polyrhythm - 3 against 4 against 5, plus
// sixteenths - on a sample instrument (left) and on the CLAP test instrument
// (right); a JACK client of the test records it. Aligned on the first onset,
// every onset lands within a frame of where the offline render of the same
// project puts it, and sample and plug-in notes at one position start on the
// same frame. The server's buffer size is whatever it runs with (jackd -p):
// run it against servers at 128, 512 and 2048 frames.
//
// Without a reachable server the test is skipped, unless QUORINDEL_REQUIRE_JACK
// is set.
#include <gtest/gtest.h>

#if !QUORINDEL_HAVE_JACK
TEST(LivePlayback, NeedsTheJackClientLibrary) { GTEST_SKIP() << "Built without the JACK client library"; }
#else
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.hpp"
#include "audio/command_queues.hpp"
#include "audio/plugin_rack.hpp"
#include "audio/sample_library.hpp"
#include "audio/scheduler.hpp"
#include "clap_test_support.hpp"
#include "platform/audio_device.hpp"
#include "render/offline_renderer.hpp"
#include "render/render_plugins.hpp"
#include "render/render_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace std::chrono_literals;

bool jack_required() {
  const char* v = std::getenv("QUORINDEL_REQUIRE_JACK");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Two input ports that record what reaches them while armed.
class CaptureClient {
 public:
  static constexpr std::size_t kRoomFrames = 48000 * 12;

  explicit CaptureClient(const std::string& name) : name_(name) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) return;
    left_.resize(kRoomFrames);
    right_.resize(kRoomFrames);
    ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &CaptureClient::process, this);
    jack_set_xrun_callback(client_, &CaptureClient::xrun, this);
    jack_activate(client_);
  }
  ~CaptureClient() {
    if (client_ != nullptr) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  jack_client_t* client() const { return client_; }
  const std::string& name() const { return name_; }
  void arm() {
    xruns_.store(0);
    armed_at_ = {jack_frame_time(client_), std::chrono::steady_clock::now()};
    armed_.store(true);
  }
  // Whether the server kept time while armed: no cycle reported late and its
  // frame clock within two buffers of the wall clock. A server that dropped
  // cycles (a machine too busy for the dummy driver) moves the device away
  // from the transport's clock, and no frame comparison means anything then.
  bool kept_time() const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - armed_at_.wall).count();
    const double frames = static_cast<double>(jack_frame_time(client_) - armed_at_.frame);
    return xruns_.load() == 0 &&
           std::fabs(frames - wall * 48000.0) <= 2.0 * static_cast<double>(jack_get_buffer_size(client_));
  }
  void disarm() { armed_.store(false); }
  std::size_t frames() const { return frames_.load(); }
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }

 private:
  static int xrun(void* arg) {
    static_cast<CaptureClient*>(arg)->xruns_.fetch_add(1);
    return 0;
  }
  static int process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<CaptureClient*>(arg);
    if (!self->armed_.load()) return 0;
    const auto* l = static_cast<const float*>(jack_port_get_buffer(self->ports_[0], n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(self->ports_[1], n));
    std::size_t at = self->frames_.load();
    for (jack_nframes_t i = 0; i < n && at < kRoomFrames; ++i, ++at) {
      self->left_[at] = l[i];
      self->right_[at] = r[i];
    }
    self->frames_.store(at);
    return 0;
  }

  std::string name_;
  jack_client_t* client_ = nullptr;
  jack_port_t* ports_[2]{};
  std::vector<float> left_;
  std::vector<float> right_;
  std::atomic<bool> armed_{false};
  std::atomic<std::size_t> frames_{0};
  std::atomic<int> xruns_{0};
  struct {
    jack_nframes_t frame = 0;
    std::chrono::steady_clock::time_point wall;
  } armed_at_;
};

// Frames where the signal rises to at least `threshold` after being below it.
std::vector<long> onsets(const std::vector<float>& x, std::size_t count, float threshold) {
  std::vector<long> out;
  bool above = false;
  for (std::size_t f = 0; f < count; ++f) {
    const bool now = std::fabs(x[f]) >= threshold;
    if (now && !above) out.push_back(static_cast<long>(f));
    above = now;
  }
  return out;
}

// The polyrhythm of one 4/4 bar in ticks (1920 a beat): quarters, triplets
// and quintuplets of the bar, and sixteenths.
std::vector<model::SequencedNote> polyrhythm_bar() {
  std::set<int> ticks;
  for (int k = 0; k < 4; ++k) ticks.insert(k * 1920);
  for (int k = 0; k < 3; ++k) ticks.insert(k * 4 * 1920 / 3);
  for (int k = 0; k < 5; ++k) ticks.insert(k * 4 * 1920 / 5);
  for (int k = 0; k < 16; ++k) ticks.insert(k * 480);
  std::vector<model::SequencedNote> notes;
  for (const int t : ticks) {
    model::SequencedNote n = testing::note_at(static_cast<float>(t / 1920), 0, 0.02f);
    n.start_offset_ticks = static_cast<double>(t % 1920);
    notes.push_back(n);
  }
  return notes;
}

model::SequencerState polyrhythm_doc() {
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.plugin_manager.use_subprocess_probe = false;
  auto notes = quorindel::testing::clap_descriptor(quorindel::testing::test_clap("quorindel_test_plugins"),
                                                    std::string("org.quorindel.test.notes"));
  notes.id += "#notes";
  doc.plugin_manager.descriptors = {notes};
  model::Instrument sampler = testing::instrument(1, "Clicks");
  sampler.sample_id = 0;
  sampler.pan = -1.0f;  // left only
  model::Instrument synth = testing::instrument(2, "Synth");
  model::HostedPlugin slot;
  slot.descriptor_id = notes.id;
  synth.plugin_instrument = slot;
  synth.pan = 1.0f;  // right only
  doc.instruments = {sampler, synth};
  doc.patterns = {testing::pattern(0, 1, {testing::bar_of(polyrhythm_bar())}),
                  testing::pattern(1, 2, {testing::bar_of(polyrhythm_bar())})};
  // Two bars of each: the second through a repeating clip that wraps.
  doc.playlist.clips = {testing::clip(0, 0.0f), testing::clip(1, 0.0f), testing::clip(0, 4.0f, 4.0f, true),
                        testing::clip(1, 4.0f, 4.0f, true)};
  return doc;
}

audio::SampleLibrary click_library() {
  audio::SampleLibrary lib;
  lib.add(model::Sample::from_mono("click", std::vector<float>(100, 0.5f), 48000));
  return lib;
}

struct Heard {
  std::vector<long> left;
  std::vector<long> right;
  bool kept_time = true;
};

// The live engine: the program's threads and queues, playing the document
// from beat 0 for `seconds`.
Heard play_live(const model::SequencerState& doc, CaptureClient& capture, double seconds) {
  auto audio_queue = audio::AudioCommandQueue::create();
  auto transport_queue = audio::TransportCommandQueue::create();
  auto controls = plugins::PluginControlRegistry::create();
  auto plugin_transport = plugins::PluginTransportState::create(48000);
  auto retire = std::make_shared<audio::RetireRing>();
  auto device_buffer = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto library = std::make_shared<audio::SharedSampleLibrary>(click_library());
  auto document = std::make_shared<core::Guarded<model::SequencerState>>(doc);

  model::AudioSettings settings;
  settings.auto_select_devices = false;
  settings.output_device = capture.name();
  settings.sample_rate = 48000;
  audio::AudioEngineHandles engine{.commands = std::move(audio_queue.consumer),
                                   .library = library,
                                   .controls = controls,
                                   .meters = audio::new_shared_meters(),
                                   .retire_ring = retire,
                                   .plugin_transport = plugin_transport,
                                   .device_buffer = device_buffer};
  std::unique_ptr<audio::AudioOutput> output =
      audio::start_audio(platform::make_rtaudio_device(), settings, std::move(engine));
  const audio::AudioOutputStatus status = output->wait_started(10s);
  EXPECT_EQ(status.state, audio::AudioOutputState::Running) << status.last_error;
  EXPECT_EQ(status.buffer_frames, jack_get_buffer_size(capture.client()));

  audio::PluginRackHandles rack_handles;
  rack_handles.controls = controls;
  rack_handles.transport = plugin_transport;
  rack_handles.load_errors = plugins::PluginLoadErrorRegistry::create();
  auto rack = std::make_shared<audio::PluginRackReload>(std::move(rack_handles));
  audio::SchedulerHandles handles(std::move(transport_queue.consumer), document, audio_queue.producer);
  handles.controls = controls;
  handles.plugin_transport = plugin_transport;
  handles.retire = retire;
  handles.mixer_sample_rate = status.sample_rate;
  handles.device_buffer = device_buffer;
  handles.plugin_rack = rack;
  handles.clap_gate = rack;
  auto scheduler = audio::start_scheduler(std::move(handles));

  transport_queue.producer.push_blocking(audio::TransportCommand::reload_all());
  std::this_thread::sleep_for(300ms);
  rack->wait_idle();
  std::this_thread::sleep_for(300ms);  // the source reaches the callback; RtAudio's ports are connected

  capture.arm();
  transport_queue.producer.push_blocking(audio::TransportCommand::play());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  transport_queue.producer.push_blocking(audio::TransportCommand::stop());
  std::this_thread::sleep_for(100ms);
  const bool kept_time = capture.kept_time();
  capture.disarm();
  scheduler->stop();
  scheduler->join();
  output.reset();
  scheduler.reset();
  retire->collect();
  const std::size_t frames = capture.frames();
  return {onsets(capture.left(), frames, 0.1f), onsets(capture.right(), frames, 0.1f), kept_time};
}

Heard render_offline(const model::SequencerState& doc) {
  quorindel::testing::TempDir dir;
  const auto plugins = hosted_render_plugins();
  EXPECT_TRUE(render_mixdown(doc, click_library(), dir / "mix.wav", std::nullopt, 0.0f, false, nullptr, {}, *plugins)
                  .ok());
  const testing::WavData wav = testing::read_wav(dir / "mix.wav");
  std::vector<float> left(wav.frames());
  std::vector<float> right(wav.frames());
  for (std::size_t f = 0; f < wav.frames(); ++f) {
    left[f] = static_cast<float>(wav.left(f)) / 32767.0f;
    right[f] = static_cast<float>(wav.right(f)) / 32767.0f;
  }
  return {onsets(left, left.size(), 0.1f), onsets(right, right.size(), 0.1f)};
}

TEST(LivePlayback, EveryOnsetLandsWithinAFrameOfTheExport) {
  CaptureClient capture("qlive-" + std::to_string(::getpid()));
  if (capture.client() == nullptr) {
    if (jack_required()) FAIL() << "QUORINDEL_REQUIRE_JACK is set but no JACK server answers";
    GTEST_SKIP() << "No JACK server reachable (scripts/test starts one)";
  }
  ASSERT_EQ(jack_get_sample_rate(capture.client()), 48000u) << "the comparison needs a 48 kHz server";
  const std::uint32_t buffer = jack_get_buffer_size(capture.client());
  SCOPED_TRACE("server buffer " + std::to_string(buffer));

  const model::SequencerState doc = polyrhythm_doc();
  Heard exported = render_offline(doc);
  // 22 distinct positions a bar on each side; the first two bars (the
  // repeating clip goes on) are compared. The export puts sample and plug-in
  // notes of one position on the same frame.
  constexpr std::size_t kCompared = 44;
  ASSERT_GE(exported.left.size(), kCompared);
  exported.left.resize(kCompared);
  exported.right.resize(std::min(exported.right.size(), kCompared));
  EXPECT_EQ(exported.left.back(), 4 * 24000 + 15 * 6000);  // the last sixteenth of bar 2
  ASSERT_EQ(exported.right, exported.left);

  // A run in which the server dropped cycles is played again, at most three
  // times in all.
  Heard live;
  for (int attempt = 0; attempt < 3; ++attempt) {
    live = play_live(doc, capture, 4.3);
    if (live.kept_time) break;
  }
  if (!live.kept_time) GTEST_SKIP() << "The JACK server dropped cycles in every run: the machine is too busy";
  ASSERT_GE(live.left.size(), kCompared);
  ASSERT_GE(live.right.size(), kCompared);
  live.left.resize(kCompared);
  live.right.resize(kCompared);
  const long origin = live.left.front() - exported.left.front();
  for (std::size_t i = 0; i < exported.left.size(); ++i) {
    EXPECT_NEAR(live.left[i] - origin, exported.left[i], 1) << "sample onset " << i;
    EXPECT_NEAR(live.right[i] - origin, exported.right[i], 1) << "plug-in onset " << i;
    EXPECT_NEAR(live.right[i], live.left[i], 1) << "onset " << i;
  }
}

}  // namespace
}  // namespace quorindel::render
#endif
