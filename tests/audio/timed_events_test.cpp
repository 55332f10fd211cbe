// Timed notes through the real device callback: each starts on its frame
// inside the buffer that holds it, late ones at frame 0 and counted, the ones
// of an old timeline ended or dropped when the transport restarts. Automation
// values from the real scheduler pass land on their steps' frames inside
// large buffers, and the scheduler's clock follows the device's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "audio/audio_callback.hpp"
#include "audio/command_queues.hpp"
#include "audio/mixer_fakes.hpp"
#include "audio/engine_rig.hpp"
#include "audio/scheduler_rig.hpp"

namespace quorindel::audio {
namespace {

using scheduler_testing::EngineRig;
using testing::FakeSource;
using testing::SourceLog;

float ramp(std::size_t k) { return 0.25f + static_cast<float>(k) / 65536.0f; }

struct TimedRig {
  AudioCommandProducer producer;
  std::unique_ptr<AudioCallbackState> state;
  SharedDeviceBufferCell buffer_cell = std::make_shared<std::atomic<std::uint32_t>>(0);

  explicit TimedRig(std::uint32_t rate = 48000) : TimedRig(AudioCommandQueue::create(), rate) {}

  void push(AudioCommand c) { ASSERT_TRUE(producer.push_blocking(std::move(c))); }
  void sync(std::uint64_t position, std::uint64_t generation, std::uint32_t lead_in = 0) {
    push(AudioCommand::TransportSync{
        .position = position, .play_generation = generation, .tempo = 120.0f, .playing = true, .lead_in = lead_in});
  }
  void trigger_at(std::uint64_t due) {
    push(AudioCommand::Trigger{.sample = 0, .gain = 1.0f, .pan = -1.0f, .due = due});  // hard left: gain 1
  }
  // One buffer of `frames` stereo frames; the left channel.
  std::vector<float> buffer(std::uint32_t frames) {
    std::vector<float> out(2 * std::size_t{frames});
    audio_callback(*state, out, frames);
    std::vector<float> left(frames);
    for (std::size_t f = 0; f < frames; ++f) left[f] = out[2 * f];
    return left;
  }

 private:
  TimedRig(AudioCommandQueue::Halves halves, std::uint32_t rate) : producer(halves.producer) {
    std::vector<float> data(4096);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = ramp(k);
    SampleLibrary lib;
    lib.add(model::Sample::from_mono("ramp", std::move(data), rate));
    auto library = std::make_shared<SharedSampleLibrary>(std::move(lib));
    state = std::make_unique<AudioCallbackState>(
        AudioState{Mixer(rate), std::move(halves.consumer), nullptr, buffer_cell}, library, rate, 2, 4096);
  }
};

// The first frame that is not silent, or the buffer size.
std::size_t onset(const std::vector<float>& left) {
  std::size_t f = 0;
  while (f < left.size() && left[f] == 0.0f) ++f;
  return f;
}

TEST(TimedEvents, EachNoteStartsOnItsFrameInsideItsBuffer) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint64_t sync_position;
    std::uint32_t lead_in;
    std::uint64_t due;
    std::size_t buffer;             // the buffer it lands in (0 = the first)
    std::size_t frame;              // its frame there
  };
  const Case cases[] = {
      {"mid-buffer", 48000, 0, 0, 100, 0, 100},
      {"a later buffer", 48000, 0, 0, 300, 1, 44},
      {"after a lead-in", 48000, 1000, 64, 1000, 0, 64},
      {"at 44.1 kHz the transport frame is converted", 44100, 0, 0, 48000, 172, 44100 - 172 * 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimedRig rig(c.rate);
    rig.sync(c.sync_position, 1, c.lead_in);
    rig.trigger_at(c.due);
    for (std::size_t b = 0; b < c.buffer; ++b) EXPECT_EQ(onset(rig.buffer(256)), 256u) << b;
    const std::vector<float> left = rig.buffer(256);
    ASSERT_EQ(onset(left), c.frame);
    EXPECT_EQ(left[c.frame], ramp(0));
    EXPECT_EQ(left[c.frame + 1], ramp(1));
    EXPECT_EQ(rig.state->late_events(), 0u);
  }
}

TEST(TimedEvents, NotesAtOneFrameKeepTheirOrderAndTheBufferSizeIsPublished) {
  TimedRig rig;
  rig.sync(0, 1);
  rig.trigger_at(20);
  rig.trigger_at(10);
  rig.trigger_at(20);
  const std::vector<float> left = rig.buffer(128);
  EXPECT_EQ(onset(left), 10u);
  EXPECT_EQ(left[19], ramp(9));
  EXPECT_EQ(left[20], ramp(10) + 2 * ramp(0));
  EXPECT_EQ(rig.buffer_cell->load(), 129u);  // transport frames, rounded up
  rig.buffer(512);
  EXPECT_EQ(rig.buffer_cell->load(), 513u);  // the largest seen
}

TEST(TimedEvents, ALateNotePlaysAtTheBuffersFirstFrameAndIsCounted) {
  TimedRig rig;
  rig.sync(0, 1);
  rig.buffer(256);
  rig.buffer(256);
  rig.trigger_at(100);  // due in the first buffer, already rendered
  const std::vector<float> left = rig.buffer(256);
  EXPECT_EQ(onset(left), 0u);
  EXPECT_EQ(left[0], ramp(0));
  EXPECT_EQ(rig.state->late_events(), 1u);
}

TEST(TimedEvents, ARestartEndsWaitingNoteOffsAndDropsTheRest) {
  TimedRig rig;
  auto log = std::make_shared<SourceLog>();
  rig.push(AudioCommand::SetPluginInstrumentProcessor{
      .instrument = 4, .source = std::make_unique<FakeSource>(log, dsp::StereoFrame{})});
  rig.sync(0, 1);
  rig.push(AudioCommand::PluginNoteOn{.instrument = 4, .note = {}, .due = 5000});
  rig.push(AudioCommand::PluginNoteOff{.instrument = 4, .key = 61, .due = 6000});
  rig.trigger_at(5000);
  rig.buffer(256);
  EXPECT_TRUE(log->triggered.empty());
  EXPECT_EQ(rig.state->timed_events().size(), 3u);

  rig.sync(0, 2);  // a seek: a new generation
  EXPECT_EQ(onset(rig.buffer(256)), 256u);
  ASSERT_EQ(log->released.size(), 1u);  // the note-off went out at once
  EXPECT_EQ(log->released[0].key, 61);
  EXPECT_TRUE(log->triggered.empty());  // the note-on was dropped
  EXPECT_TRUE(rig.state->timed_events().empty());

  // All-notes-off drops whatever waits.
  rig.trigger_at(1000);
  rig.push(AudioCommand::AllNotesOff{});
  for (int b = 0; b < 8; ++b) EXPECT_EQ(onset(rig.buffer(256)), 256u);
}

// [SECTION] the scheduler and the callback together ------------------------------------

// One held note from beat 0 on instrument 1, 120 BPM.
model::SequencerState held_note_doc() {
  using namespace scheduler_testing;
  model::SequencerState doc;
  doc.bpm = 120.0f;
  doc.instruments = {sample_instrument(1, 0)};
  doc.instruments[0].pan = -1.0f;
  doc.patterns = {pattern_of(0, 1, {{note_at(0.0f, 2.0f)}})};
  doc.playlist.clips = {clip_of(0, 0, 4)};
  return doc;
}

TEST(TimedAutomation, EachStepsValueAppliesOnItsOwnFrameInsideABuffer) {
  // The master falls from 1 to 0 over beats 0..2 (48000 frames): each value
  // of its 256-frame steps holds from its step's frame to the next, also
  // inside 2048-frame buffers.
  model::SequencerState doc = held_note_doc();
  using Target = model::AutomationTarget;
  doc.playlist.automation.lanes = {{"master", Target{Target::MasterVolume{}}, {{{0.0f, 1.0f}, {2.0f, 0.0f}}}}};
  EngineRig engine(std::move(doc));
  engine.play(2048);
  engine.run(2048, 8);
  const std::vector<float>& left = engine.left;
  std::size_t start = 0;
  while (start < left.size() && left[start] == 0.0f) ++start;
  ASSERT_LT(start + 40 * 256, left.size());
  const float full = left[start];
  for (std::size_t step = 0; step < 40; ++step) {
    const std::size_t at = start + step * 256;
    const float expected = full * (1.0f - static_cast<float>(step * 256) / 48000.0f);
    ASSERT_NEAR(left[at], expected, 1e-5f) << "step " << step;
    for (std::size_t f = at; f < at + 256; ++f) ASSERT_EQ(left[f], left[at]) << "step " << step << " frame " << f;
  }
  EXPECT_EQ(engine.state->late_events(), 0u);
}

// Play from a stop: the scheduler pushes the start's sync and then the notes
// of the start position, and the device callback may take the sync a buffer
// before the notes. The note at beat 0 still starts on the clock's first
// frame, where the sync's lead-in ends, and nothing is late.
TEST(TimedEvents, TheStartPositionsNotesReachingTheCallbackABufferAfterTheSyncAreOnTime) {
  for (const std::uint32_t frames : {128u, 512u, 2048u}) {
    SCOPED_TRACE("buffer " + std::to_string(frames));
    SharedDeviceBufferCell buffer_cell = std::make_shared<std::atomic<std::uint32_t>>(0);
    SharedDeviceClockCell clock_cell = std::make_shared<std::atomic<std::uint64_t>>(0);
    scheduler_testing::SchedulerRig rig{buffer_cell, clock_cell};
    // The scheduler's commands reach the callback through a queue of the
    // test's, so that the test decides which buffer takes which.
    AudioCommandQueue::Halves relay = AudioCommandQueue::create();
    AudioCommandProducer to_callback = relay.producer;
    SampleLibrary lib;
    lib.add(model::Sample::from_mono("held", std::vector<float>(48000, 0.5f), 48000));
    AudioCallbackState state(AudioState{Mixer(48000), std::move(relay.consumer), nullptr, buffer_cell, clock_cell},
                             std::make_shared<SharedSampleLibrary>(std::move(lib)), 48000, 2, 4096);
    std::vector<float> left;
    const auto forward = [&](std::vector<AudioCommand> commands) {
      for (AudioCommand& c : commands) ASSERT_TRUE(to_callback.push_blocking(std::move(c)));
    };
    const auto buffer = [&] {
      std::vector<float> out(2 * std::size_t{frames});
      audio_callback(state, out, frames);
      for (std::size_t f = 0; f < frames; ++f) left.push_back(out[2 * f]);
    };
    rig.edit([](model::SequencerState& d) { d = held_note_doc(); });
    rig.send(TransportCommand::reload_all());
    rig.pass();
    forward(rig.drain());
    buffer();  // stopped: the device runs, the scheduler learns its buffer
    left.clear();

    rig.send(TransportCommand::play());
    rig.pass();
    std::vector<AudioCommand> sent = rig.drain();
    const auto is_start = [](const AudioCommand& c) {
      const auto* sync = std::get_if<AudioCommand::TransportSync>(&c);
      return sync != nullptr && sync->playing;
    };
    const auto sync_at = std::find_if(sent.begin(), sent.end(), is_start);
    ASSERT_NE(sync_at, sent.end());
    const std::uint32_t lead_in = std::get<AudioCommand::TransportSync>(*sync_at).lead_in;
    std::vector<AudioCommand> notes(std::make_move_iterator(sync_at + 1), std::make_move_iterator(sent.end()));
    sent.erase(sync_at + 1, sent.end());
    ASSERT_FALSE(notes.empty());
    forward(std::move(sent));
    buffer();  // the callback takes the sync alone
    forward(std::move(notes));
    for (int i = 0; i < 4; ++i) {
      rig.pass();
      forward(rig.drain());
      buffer();
    }
    std::size_t onset = 0;
    while (onset < left.size() && left[onset] == 0.0f) ++onset;
    EXPECT_EQ(onset, std::size_t{lead_in});
    EXPECT_EQ(state.late_events(), 0u);
  }
}

TEST(SchedulerClock, FollowsTheDeviceClockAndTheWallClockOnlyWhenTheDeviceStands) {
  using namespace std::chrono_literals;
  SharedDeviceClockCell clock = std::make_shared<std::atomic<std::uint64_t>>(0);
  scheduler_testing::SchedulerRig rig(nullptr, clock);
  rig.send(TransportCommand::play());
  rig.pass();   // the start edge: position 0
  clock->store(256);
  rig.pass(10ms);   // the device played 256 frames; 10 ms of wall time do not count
  EXPECT_EQ(rig.transport().position, 256u);
  rig.pass(100ms);   // the device skipped cycles: the transport waits for it
  EXPECT_EQ(rig.transport().position, 256u);
  clock->store(1256);
  rig.pass(1ms);
  EXPECT_EQ(rig.transport().position, 1256u);
  rig.pass(kDeviceClockTimeout + 50ms);   // no device for longer than the time-out: the wall clock
  EXPECT_EQ(rig.transport().position, 1256u + 48u * 300u);
}

}  // namespace
}  // namespace quorindel::audio
