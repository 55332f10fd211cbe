// Plug-ins at the device's rate, through the engine as the program runs it:
// the audio thread's stream (a null device pumped by the test, tapped for
// what it plays), the device callback, the scheduler with the plug-in rack
// building in its reload, and the command queues. A stream at 44.1 kHz runs
// its plug-ins at 44.1 kHz, whether it opened before the first build or after
// it (the scheduler then builds every plug-in again): the pitched test
// instruments play note 69 at 440 Hz, and so do the real CLAP saw and mda
// EPiano; the real ADelay keeps its time in milliseconds.
//
// [SECTION] the engine on a pumped device
// [SECTION] documents
// [SECTION] test instruments
// [SECTION] real plug-ins

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_output.hpp"
#include "audio/plugin_rack.hpp"
#include "audio/scheduler.hpp"
#include "clap_test_support.hpp"
#include "platform/audio_device_null.hpp"
#include "plugins/clap_factory.hpp"
#include "plugins/clap_state.hpp"
#include "plugins/plugin_scan.hpp"
#include "support/pitch.hpp"
#include "support/shared_plugins.hpp"
#include "test_report.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// [SECTION] the engine on a pumped device ------------------------------------------------

// The program's engine threads, run by hand: the audio thread opens a null
// stream at `rate` (its callback runs only when the test pumps), and the
// scheduler passes on the test's thread with a clock that follows the pumped
// buffers.
class PumpedEngine {
 public:
  static constexpr std::uint32_t kBuffer = 512;

  explicit PumpedEngine(model::SequencerState doc)
      : document_(std::make_shared<core::Guarded<model::SequencerState>>(std::move(doc))) {
    auto audio_queue = AudioCommandQueue::create();
    auto transport_queue = TransportCommandQueue::create();
    audio_consumer_.emplace(std::move(audio_queue.consumer));
    transport_.emplace(std::move(transport_queue.producer));
    PluginRackHandles rack;
    rack.controls = controls_;
    rack.transport = plugin_transport_;
    rack.load_errors = load_errors_;
    rack.background = false;
    rack_ = std::make_shared<PluginRackReload>(std::move(rack));
    SchedulerHandles h(std::move(transport_queue.consumer), document_, audio_queue.producer);
    h.controls = controls_;
    h.load_errors = load_errors_;
    h.plugin_transport = plugin_transport_;
    h.retire = retire_;
    h.device_buffer = device_buffer_;
    h.device_clock = device_clock_;
    h.plugin_rack = rack_;
    h.clap_gate = rack_;
    scheduler_handles_.emplace(std::move(h));
  }
  ~PumpedEngine() {
    scheduler_.reset();
    if (output_) output_->stop();
    retire_->collect();
  }

  // Opens the stream at `rate` (the null device lists 44.1, 48, 88.2 and
  // 96 kHz).
  void open_stream(std::uint32_t rate) {
    model::AudioSettings settings;
    settings.sample_rate = rate;
    settings.buffer_latency = model::BufferLatency::Medium;   // 512 frames
    AudioEngineHandles handles{.commands = std::move(*audio_consumer_),
                               .library = library_,
                               .controls = controls_,
                               .meters = new_shared_meters(),
                               .retire_ring = retire_,
                               .plugin_transport = plugin_transport_,
                               .device_buffer = device_buffer_,
                               .device_clock = device_clock_};
    host_->set_output_tap([this](std::span<const float> out, std::uint32_t channels) {
      for (std::size_t f = 0; f + channels <= out.size(); f += channels) {
        left_.push_back(out[f]);
        right_.push_back(out[f + (channels > 1 ? 1 : 0)]);
      }
    });
    output_ = start_audio(host_, settings, std::move(handles));
    status_ = output_->wait_started(10s);
    ASSERT_EQ(status_.state, AudioOutputState::Running) << status_.last_error;
    ASSERT_EQ(status_.sample_rate, rate);
  }
  // Starts the scheduler, its chains built for `mixer_rate` (the program
  // gives it the stream's rate when the stream opened first), and loads the
  // document.
  void start_scheduler(std::uint32_t mixer_rate) {
    scheduler_handles_->mixer_sample_rate = mixer_rate;
    scheduler_ = std::make_unique<Scheduler>(std::move(*scheduler_handles_), now_);
    transport_->push_blocking(TransportCommand::reload_all());
    pass();
  }
  void pass() {
    now_ += std::chrono::microseconds(std::int64_t{kBuffer} * 1000000 / rate());
    scheduler_->pass(now_);
  }
  // `buffers` device buffers, a scheduler pass before each.
  void run(std::size_t buffers) {
    for (std::size_t i = 0; i < buffers; ++i) {
      pass();
      if (output_) host_->pump(1);
    }
  }
  // Plays from beat 0 for `seconds`; what the device played from the Play on.
  void play(double seconds) {
    run(4);   // what the reload sent reaches the callback
    left_.clear();
    right_.clear();
    transport_->push_blocking(TransportCommand::play());
    run(static_cast<std::size_t>(seconds * rate() / kBuffer) + 1);
  }
  std::uint32_t rate() const { return status_.sample_rate != 0 ? status_.sample_rate : 48000; }
  // `seconds` of a channel from `from` seconds after Play.
  std::vector<float> window(const std::vector<float>& channel, double from, double seconds) const {
    const auto a = static_cast<std::size_t>(from * rate());
    const auto n = static_cast<std::size_t>(seconds * rate());
    return {channel.begin() + static_cast<std::ptrdiff_t>(a), channel.begin() + static_cast<std::ptrdiff_t>(a + n)};
  }
  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }
  plugins::PluginLoadErrorRegistry& load_errors() { return *load_errors_; }

  void set_library(SampleLibrary lib) { library_ = std::make_shared<SharedSampleLibrary>(std::move(lib)); }

 private:
  std::shared_ptr<core::Guarded<model::SequencerState>> document_;
  std::shared_ptr<platform::NullAudioDevice> host_ =
      std::make_shared<platform::NullAudioDevice>(platform::NullAudioDevice::Pace::Manual);
  std::shared_ptr<const SharedSampleLibrary> library_ = std::make_shared<SharedSampleLibrary>(SampleLibrary{});
  plugins::SharedPluginControlRegistry controls_ = plugins::PluginControlRegistry::create();
  plugins::SharedPluginLoadErrorRegistry load_errors_ = plugins::PluginLoadErrorRegistry::create();
  plugins::SharedPluginTransportState plugin_transport_ = plugins::PluginTransportState::create(48000);
  SharedRetireRing retire_ = std::make_shared<RetireRing>();
  SharedDeviceBufferCell device_buffer_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  SharedDeviceClockCell device_clock_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::optional<AudioCommandConsumer> audio_consumer_;
  std::optional<TransportCommandProducer> transport_;
  std::optional<SchedulerHandles> scheduler_handles_;
  std::shared_ptr<PluginRackReload> rack_;
  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<AudioOutput> output_;
  AudioOutputStatus status_;
  SchedulerClock::time_point now_{};
  std::vector<float> left_;
  std::vector<float> right_;
};

// The two orders the program meets: the stream opened before the scheduler
// built anything (start-up waits for it), and a stream whose rate arrives
// after the plug-ins were built at 48 kHz.
enum class Order { StreamFirst, StreamAfterTheBuild };

void start(PumpedEngine& engine, Order order, std::uint32_t rate) {
  if (order == Order::StreamFirst) {
    engine.open_stream(rate);
    engine.start_scheduler(rate);
  } else {
    engine.start_scheduler(48000);
    engine.open_stream(rate);
  }
}

// [SECTION] documents --------------------------------------------------------------------

model::SequencedNote note(std::int16_t step, float start_beat, float beats) {
  model::SequencedNote n;
  n.note = step;
  n.start_beat = start_beat;
  n.duration = beats;
  return n;
}

model::Pattern pattern(std::uint64_t id, std::uint64_t instrument, std::vector<model::SequencedNote> notes) {
  model::Pattern p;
  p.id = id;
  p.instrument_id = instrument;
  model::PatternBar bar;
  bar.notes = std::move(notes);
  bar.time_signature = model::TimeSignature{4, 4};
  p.bars.push_back(bar);
  return p;
}

model::PatternClip clip(std::uint64_t pattern_id) {
  model::PatternClip c;
  c.pattern_id = pattern_id;
  c.start_beat = 0.0f;
  c.length_beats = 4.0f;
  return c;
}

model::HostedPlugin slot(const std::string& descriptor_id) {
  model::HostedPlugin r;
  r.descriptor_id = descriptor_id;
  return r;
}

// One plug-in instrument (id 1) holding note 69 (step 9 from middle C) from
// `starts` to beat 4, at 120 BPM.
model::SequencerState note_69_doc(const model::PluginDescriptor& entry, model::HostedPlugin record,
                                  std::vector<float> starts = {0.0f}) {
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.plugin_manager.use_subprocess_probe = false;
  doc.plugin_manager.descriptors = {entry};
  model::Instrument synth;
  synth.id = 1;
  synth.microtonal_midi_mode = model::MicrotonalMidiMode::TwelveTetFallback;
  synth.plugin_instrument = std::move(record);
  doc.instruments = {synth};
  std::vector<model::SequencedNote> notes;
  for (const float s : starts) notes.push_back(note(9, s, 4.0f - s));
  doc.patterns = {pattern(1, 1, std::move(notes))};
  doc.playlist.clips = {clip(1)};
  return doc;
}

// [SECTION] test instruments -------------------------------------------------------------

model::PluginDescriptor clap_tone() {
  auto d = testing::clap_descriptor(testing::test_clap("quorindel_test_plugins"),
                                    std::string(testing::clap_plugins::kToneId));
  d.id += "#tone";
  return d;
}

model::PluginDescriptor vst3_tone() {
  model::PluginDescriptor d;
  d.id = d.path = testing::vst3_bundle_path("QuorindelTone").string();
  d.name = "Quorindel Tone";
  d.vendor = "Quorindel Tests";
  d.tags = {"VST3"};
  return d;
}

TEST(PluginsAtTheDeviceRate, TheToneInstrumentsPlayNote69At440HzOnA44100HzStream) {
  for (const Order order : {Order::StreamFirst, Order::StreamAfterTheBuild}) {
    for (const model::PluginDescriptor& entry : {clap_tone(), vst3_tone()}) {
      SCOPED_TRACE(entry.id + (order == Order::StreamFirst ? ", stream first" : ", stream after the build"));
      PumpedEngine engine(note_69_doc(entry, slot(entry.id)));
      start(engine, order, 44100);
      engine.play(1.0);
      const double hz = testing::rising_crossings_hz(engine.window(engine.left(), 0.25, 0.5), 44100.0);
      EXPECT_LT(std::abs(testing::cents_between(hz, 440.0)), 1.0) << hz << " Hz";
    }
  }
}

// [SECTION] real plug-ins ----------------------------------------------------------------

using ::quorindel::testing::shared_plugins;

model::PluginDescriptor real_entry(const fs::path& file, std::string_view cls, bool clap) {
  const std::string path = fs::canonical(file).string();
  model::PluginDescriptor d = plugins::scanned_descriptor(plugins::plugin_entry_id(path, cls), "entry", clap);
  d.path = path;
  if (clap) d.clap_plugin_id = std::string(cls);
  return d;
}

TEST(PluginsAtTheDeviceRate, TheRealClapSawAndMdaEPianoPlayNote69At440HzOnA44100HzStream) {
  REQUIRE_SHARED_PLUGINS();
  const auto saw = real_entry(shared_plugins() / "clap" / "clap-saw-demo.clap", "org.surge-synth-team.clap-saw-demo",
                              true);
  // One voice, saved as a project saves it: the plug-in's state with the
  // parameter values beside it.
  model::HostedPlugin one_voice = slot(saw.id);
  one_voice.params.push_back(model::PluginParamSnapshot{1378, "Unison Count", 0.0, std::nullopt});
  {
    auto made = plugins::create_clap_instance(saw);
    ASSERT_TRUE(made.ok()) << made.error();
    ASSERT_EQ(plugins::apply_clap_param_snapshots(**made, one_voice.params), 1u);
    one_voice.state = plugins::save_clap_state(**made);
    ASSERT_FALSE(one_voice.state.empty());
  }
  const auto epiano =
      real_entry(shared_plugins() / "vst3" / "mda-vst3.vst3", "5653544D4441656D646120657069616E", false);
  struct Case {
    const char* name;
    model::SequencerState doc;
  };
  // The EPiano drops a note whose offset in its block is a positive multiple
  // of 16: a second note 0.75 beats later (16537.5 frames) lands on another
  // offset class, so one of the two sounds.
  const Case cases[] = {{"saw", note_69_doc(saw, one_voice)},
                        {"EPiano", note_69_doc(epiano, slot(epiano.id), {0.0f, 0.75f})}};
  for (const Case& c : cases) {
    for (const Order order : {Order::StreamFirst, Order::StreamAfterTheBuild}) {
      SCOPED_TRACE(std::string(c.name) + (order == Order::StreamFirst ? ", stream first" : ", stream after the build"));
      PumpedEngine engine(c.doc);
      start(engine, order, 44100);
      engine.play(1.2);
      const double hz = testing::pitch_hz(engine.window(engine.left(), 0.6, 0.25), 44100.0);
      EXPECT_LT(std::abs(testing::cents_between(hz, 440.0)), 5.0) << hz << " Hz";
    }
  }
}

// Two clicks on one beat, each through an ADelay: 10 ms on the left, 20 ms
// on the right, so the right one comes 10 ms later whatever the chain's own
// latency.
TEST(PluginsAtTheDeviceRate, TheRealADelayKeepsItsTimeOnA44100HzStream) {
  REQUIRE_SHARED_PLUGINS();
  const auto adelay = real_entry(shared_plugins() / "vst3" / "adelay.vst3", "0CDBB66985D548A9BFD8371909D24BB3", false);
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.plugin_manager.use_subprocess_probe = false;
  doc.plugin_manager.descriptors = {adelay};
  for (const std::uint64_t id : {1u, 2u}) {
    model::Instrument clicks;
    clicks.id = id;
    clicks.sample_id = 0;
    clicks.pan = id == 1 ? -1.0f : 1.0f;
    model::HostedPlugin delay = slot(adelay.id);
    delay.params.push_back(model::PluginParamSnapshot{100, "Delay", id == 1 ? 0.01 : 0.02, std::nullopt});
    clicks.plugin_inserts = {delay};
    doc.instruments.push_back(clicks);
    doc.patterns.push_back(pattern(id, id, {note(0, 1.0f, 0.1f)}));
    doc.playlist.clips.push_back(clip(id));
  }
  for (const Order order : {Order::StreamFirst, Order::StreamAfterTheBuild}) {
    SCOPED_TRACE(order == Order::StreamFirst ? "stream first" : "stream after the build");
    PumpedEngine engine(doc);
    SampleLibrary lib;
    lib.add(model::Sample::from_mono("click", std::vector<float>(20, 0.5f), 44100));
    engine.set_library(std::move(lib));
    start(engine, order, 44100);
    engine.play(1.0);
    const auto onset = [](const std::vector<float>& x) {
      for (std::size_t f = 0; f < x.size(); ++f) {
        if (std::fabs(x[f]) > 0.1f) return static_cast<long>(f);
      }
      return -1L;
    };
    const long left = onset(engine.left());
    const long right = onset(engine.right());
    ASSERT_GE(left, 0);
    ASSERT_GE(right, 0);
    EXPECT_EQ(right - left, 441);
  }
}

}  // namespace
}  // namespace quorindel::audio
