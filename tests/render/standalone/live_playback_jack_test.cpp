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
#include <numbers>
#include <span>
#include <optional>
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
#include "support/jack_client.hpp"
#include "support/pitch.hpp"
#include "support/temp_dir.hpp"

namespace quorindel::render {
namespace {

using namespace std::chrono_literals;

using CaptureClient = quorindel::testing::JackCapture;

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

// The live engine: the program's threads and queues on the JACK server,
// playing into `capture`, the document loaded and its plug-ins built.
class LiveEngine {
 public:
  LiveEngine(const model::SequencerState& doc, audio::SampleLibrary lib, CaptureClient& capture)
      : capture_(capture), document_(std::make_shared<core::Guarded<model::SequencerState>>(doc)) {
    auto audio_queue = audio::AudioCommandQueue::create();
    auto transport_queue = audio::TransportCommandQueue::create();
    transport_.emplace(std::move(transport_queue.producer));
    model::AudioSettings settings;
    settings.auto_select_devices = false;
    settings.output_device = capture.name();
    settings.sample_rate = 48000;
    audio::AudioEngineHandles engine{.commands = std::move(audio_queue.consumer),
                                     .library = std::make_shared<audio::SharedSampleLibrary>(std::move(lib)),
                                     .controls = controls_,
                                     .meters = audio::new_shared_meters(),
                                     .retire_ring = retire_,
                                     .plugin_transport = plugin_transport_,
                                     .device_buffer = device_buffer_,
                                     .device_clock = device_clock_};
    output_ = audio::start_audio(platform::make_rtaudio_device(), settings, std::move(engine));
    const audio::AudioOutputStatus status = output_->wait_started(10s);
    EXPECT_EQ(status.state, audio::AudioOutputState::Running) << status.last_error;
    EXPECT_EQ(status.buffer_frames, jack_get_buffer_size(capture.client()));

    audio::PluginRackHandles rack_handles;
    rack_handles.controls = controls_;
    rack_handles.transport = plugin_transport_;
    rack_handles.load_errors = plugins::PluginLoadErrorRegistry::create();
    rack_ = std::make_shared<audio::PluginRackReload>(std::move(rack_handles));
    const std::shared_ptr<audio::PluginRackReload>& rack = rack_;
    audio::SchedulerHandles handles(std::move(transport_queue.consumer), document_, audio_queue.producer);
    handles.controls = controls_;
    handles.plugin_transport = plugin_transport_;
    handles.retire = retire_;
    handles.mixer_sample_rate = status.sample_rate;
    handles.device_buffer = device_buffer_;
    handles.device_clock = device_clock_;
    handles.plugin_rack = rack;
    handles.clap_gate = rack;
    scheduler_ = audio::start_scheduler(std::move(handles));

    send(audio::TransportCommand::reload_all());
    std::this_thread::sleep_for(300ms);
    rack->wait_idle();
    std::this_thread::sleep_for(300ms);  // the source reaches the callback; RtAudio's ports are connected
  }
  // The program's exit order: the rack outlives every other holder of its
  // instances, so its builder, their main thread, destroys them all.
  ~LiveEngine() {
    scheduler_->stop();
    scheduler_->join();
    scheduler_.reset();
    rack_->wait_idle();
    output_.reset();
    retire_->collect();
    rack_->shutdown();
  }
  LiveEngine(const LiveEngine&) = delete;
  LiveEngine& operator=(const LiveEngine&) = delete;

  void send(audio::TransportCommand c) { transport_->push_blocking(c); }
  // Records from now: sends `c` (Play, typically) just after arming.
  void record_from(audio::TransportCommand c) {
    capture_.clear();
    capture_.arm();
    send(c);
  }
  // Stops the transport and the recording; whether the server kept time.
  bool finish() {
    send(audio::TransportCommand::stop());
    std::this_thread::sleep_for(100ms);
    const bool kept_time = capture_.kept_time();
    capture_.disarm();
    return kept_time;
  }

 private:
  CaptureClient& capture_;
  std::shared_ptr<core::Guarded<model::SequencerState>> document_;
  plugins::SharedPluginControlRegistry controls_ = plugins::PluginControlRegistry::create();
  plugins::SharedPluginTransportState plugin_transport_ = plugins::PluginTransportState::create(48000);
  std::shared_ptr<audio::RetireRing> retire_ = std::make_shared<audio::RetireRing>();
  audio::SharedDeviceBufferCell device_buffer_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  audio::SharedDeviceClockCell device_clock_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::optional<audio::TransportCommandProducer> transport_;
  std::unique_ptr<audio::AudioOutput> output_;
  std::shared_ptr<audio::PluginRackReload> rack_;
  std::unique_ptr<audio::SchedulerThread> scheduler_;
};

// Plays the document from beat 0 for `seconds`; the onsets heard.
Heard play_live(const model::SequencerState& doc, CaptureClient& capture, double seconds) {
  LiveEngine engine(doc, click_library(), capture);
  engine.record_from(audio::TransportCommand::play());
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const bool kept_time = engine.finish();
  const std::size_t frames = capture.frames();
  return {onsets(capture.left(), frames, 0.1f), onsets(capture.right(), frames, 0.1f), kept_time};
}

using quorindel::testing::kBusyServer;
using quorindel::testing::played_in_time;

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
  QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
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
  if (!live.kept_time) GTEST_SKIP() << kBusyServer;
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

// [SECTION] transport edges and tempo ------------------------------------------------

// Sample 0: a ramp, 0.25 + k / 2^20 at frame k, so a frame's value says which
// sample frame it was; sample 1: the click.
audio::SampleLibrary ramp_and_click() {
  std::vector<float> data(48000 * 3);
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = 0.25f + static_cast<float>(k) / 1048576.0f;
  audio::SampleLibrary lib;
  lib.add(model::Sample::from_mono("ramp", std::move(data), 48000));
  lib.add(model::Sample::from_mono("click", std::vector<float>(100, 0.5f), 48000));
  return lib;
}

model::AudioPlaylistClip audio_clip_at_0(model::SampleId sample) {
  model::AudioPlaylistClip c;
  c.name = "clip";
  c.sample_id = sample;
  c.start_beat = 0.0f;
  return c;
}

TEST(LivePlayback, PlayStartsAnAudioClipAtBeat0OnItsFirstFrameWithItsNotes) {
  CaptureClient capture("qedge-" + std::to_string(::getpid()));
  QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
  // The clip in the middle; a click at beat 0 on a hard-right instrument.
  model::SequencerState doc;
  doc.bpm = 120.0f;
  model::Instrument clicks = testing::instrument(1, "Clicks");
  clicks.sample_id = 1;
  clicks.pan = 1.0f;
  doc.instruments = {clicks};
  doc.patterns = {testing::pattern(0, 1, {testing::bar_of({testing::note_at(0.0f, 0, 0.02f)})})};
  doc.playlist.clips = {testing::clip(0, 0.0f)};
  doc.playlist.audio_clips = {audio_clip_at_0(0)};

  const bool kept_time = played_in_time([&] {
    LiveEngine engine(doc, ramp_and_click(), capture);
    engine.record_from(audio::TransportCommand::play());
    std::this_thread::sleep_for(1s);
    return engine.finish();
  });
  if (!kept_time) GTEST_SKIP() << kBusyServer;
  const std::vector<float>& left = capture.left();
  const std::vector<float>& right = capture.right();
  const std::size_t frames = capture.frames();
  std::size_t first = 0;
  while (first < frames && left[first] == 0.0f) ++first;
  ASSERT_LT(first + 2000, frames) << "the clip was not heard";
  // The clip's gain from a later frame, then which sample frame came first.
  const double gain = left[first + 1000] / (0.25 + 1000.0 / 1048576.0);
  const double index = (left[first] / gain - 0.25) * 1048576.0;
  EXPECT_NEAR(index, 0.0, 0.5) << "the clip started at its frame " << index;
  std::size_t click = 0;
  while (click < frames && std::fabs(right[click] - left[click]) < 0.1f) ++click;
  EXPECT_NEAR(static_cast<double>(click), static_cast<double>(first), 1.0) << "the clip and the note start together";
}

TEST(LivePlayback, ResumingAtBeat2AndAHalfSoundsOnlyTheNoteAtBeat3) {
  CaptureClient capture("qresume-" + std::to_string(::getpid()));
  QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
  model::SequencerState doc;
  doc.bpm = 120.0f;
  model::Instrument clicks = testing::instrument(1, "Clicks");
  clicks.sample_id = 0;
  doc.instruments = {clicks};
  std::vector<model::SequencedNote> notes;
  for (const float beat : {0.0f, 1.0f, 2.0f, 3.0f}) notes.push_back(testing::note_at(beat, 0, 0.02f));
  doc.patterns = {testing::pattern(0, 1, {testing::bar_of(notes)})};
  doc.playlist.clips = {testing::clip(0, 0.0f)};

  const bool kept_time = played_in_time([&] {
    LiveEngine engine(doc, click_library(), capture);
    engine.send(audio::TransportCommand::seek_beat(2.5f));
    std::this_thread::sleep_for(100ms);
    engine.record_from(audio::TransportCommand::play());
    std::this_thread::sleep_for(1s);  // to beat 4.5: past the bar
    return engine.finish();
  });
  if (!kept_time) GTEST_SKIP() << kBusyServer;
  const std::vector<long> heard = onsets(capture.left(), capture.frames(), 0.1f);
  EXPECT_EQ(heard.size(), 1u) << "only the note at beat 3";
}

TEST(LivePlayback, ATempoChangeKeepsAPlayingAudioClipsPitch) {
  CaptureClient capture("qtempo-" + std::to_string(::getpid()));
  QUORINDEL_SKIP_WITHOUT_JACK(capture.client());
  // Eight seconds of a 440 Hz sine as an audio clip at beat 0.
  std::vector<float> sine(48000 * 8);
  for (std::size_t k = 0; k < sine.size(); ++k) {
    sine[k] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(k) / 48000.0));
  }
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.playlist.audio_clips = {audio_clip_at_0(0)};

  const bool kept_time = played_in_time([&] {
    audio::SampleLibrary lib;
    lib.add(model::Sample::from_mono("sine", sine, 48000));
    LiveEngine engine(doc, std::move(lib), capture);
    engine.record_from(audio::TransportCommand::play());
    std::this_thread::sleep_for(1s);
    engine.send(audio::TransportCommand::set_tempo(60.0f));
    std::this_thread::sleep_for(1200ms);
    return engine.finish();
  });
  if (!kept_time) GTEST_SKIP() << kBusyServer;
  ASSERT_GE(capture.frames(), 48000u * 2);
  const auto hz_at = [&](double from) {
    const auto a = static_cast<std::ptrdiff_t>(from * 48000.0);
    return quorindel::testing::rising_crossings_hz(
        std::span<const float>(capture.left().data() + a, 48000 / 2), 48000.0);
  };
  const double before = hz_at(0.3);
  const double after = hz_at(1.5);
  EXPECT_NEAR(before, 440.0, 4.4) << "at 120 BPM";
  EXPECT_NEAR(after, 440.0, 4.4) << "at 60 BPM";
}

}  // namespace
}  // namespace quorindel::render
#endif
