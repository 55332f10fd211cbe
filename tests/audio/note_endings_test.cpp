// Every plug-in note that sounds is ended by Stop and by a seek, even when
// another thread (the UI) holds the command queue's producer lock during the
// pass that sees the edge; and a tempo change while playing neither cuts nor
// strands a sounding note. Through the real scheduler and device callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "audio/engine_rig.hpp"
#include "audio/scheduler_rig.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;
using namespace std::chrono_literals;

constexpr std::uint32_t kBuffer = 512;

// The notes a plug-in instrument holds, by key, and when each last changed
// (in frames it rendered).
struct Held {
  std::map<int, int> count;
  std::size_t frame = 0;
  std::map<int, std::size_t> started;
  std::map<int, std::size_t> ended;
  int sounding() const {
    int n = 0;
    for (const auto& [key, c] : count) n += c;
    return n;
  }
};

class HoldingSource final : public plugins::PluginInstrumentSource {
 public:
  explicit HoldingSource(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  dsp::StereoFrame next_sample() override {
    ++held_->frame;
    return {};
  }
  void trigger_note(const plugins::PluginInstrumentMidiBundle& n) override {
    ++held_->count[n.key];
    held_->started[n.key] = held_->frame;
  }
  void release_note(const plugins::PluginInstrumentMidiBundle& n) override {
    if (held_->count[n.key] > 0) --held_->count[n.key];
    held_->ended[n.key] = held_->frame;
  }
  void set_bypass(bool) override {}
  void all_notes_off() override { held_->count.clear(); }

 private:
  std::shared_ptr<Held> held_;
};

// Three 3-beat notes on keys 60, 61, 62 from beat 0 of a looping bar, on a
// plug-in instrument.
struct HeldNotes {
  std::shared_ptr<Held> held = std::make_shared<Held>();
  EngineRig engine;

  HeldNotes() : engine(doc()) {
    engine.rig.audio.producer.push_blocking(AudioCommand::SetPluginInstrumentProcessor{
        .instrument = 3, .source = std::make_unique<HoldingSource>(held)});
    engine.play(kBuffer);
  }
  static model::SequencerState doc() {
    model::SequencerState d;
    d.instruments = {plugin_instrument(3, model::MicrotonalMidiMode::PitchBend)};
    d.patterns = {pattern_of(0, 3, {{note_at(0, 3, 0), note_at(0, 3, 1), note_at(0, 3, 2)}})};
    d.playlist.clips = {clip_of(0, 0, 4, true)};
    return d;
  }
};

// Runs one pass while another thread holds the producer lock.
void pass_while_the_ui_holds_the_queue(EngineRig& engine) {
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  AudioCommandProducer producer = engine.rig.audio.producer;
  std::thread ui([&] {
    auto locked = producer.lock();
    holding = true;
    while (!done) std::this_thread::sleep_for(1ms);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  engine.rig.pass();
  done = true;
  ui.join();
}

TEST(NoteEndings, StopAndASeekEndEverySoundingPluginNoteWhileTheQueueIsBusy) {
  for (const TransportCommand edge : {TransportCommand::stop(), TransportCommand::seek_beat(2.5f)}) {
    SCOPED_TRACE(edge.kind == TransportCommandKind::Stop ? "stop" : "seek");
    HeldNotes h;
    h.engine.run(kBuffer, 20);  // beat 0.4: the three notes sound
    ASSERT_EQ(h.held->sounding(), 3);
    h.engine.rig.send(edge);
    pass_while_the_ui_holds_the_queue(h.engine);
    // The seek lands at beat 2.5: nothing starts again before the wrap at 4.
    h.engine.run(kBuffer, 20);
    EXPECT_EQ(h.held->sounding(), 0);
  }
}

TEST(NoteEndings, ATempoChangeWhilePlayingEndsEachNoteAtItsBeatAtTheNewTempo) {
  HeldNotes h;
  h.engine.run(kBuffer, 47);  // beat 1.0: the notes sound, ending at beat 3
  const std::size_t change = h.held->frame;
  h.engine.rig.edit([](model::SequencerState& d) { d.bpm = 60.0f; });
  h.engine.rig.send(TransportCommand::reload(ReloadScope::kTempoAndMeter));
  h.engine.run(kBuffer, 200);  // past beat 3 at 60 BPM (2 beats: 96000 frames), not to beat 4
  EXPECT_EQ(h.held->sounding(), 0);
  for (const int key : {60, 61, 62}) {
    ASSERT_TRUE(h.held->ended.count(key)) << key;
    // Beat 0 is where the note started (both ends reach the source its
    // latency early).
    const double beat_at_change = static_cast<double>(change - h.held->started[key]) / 24000.0;
    const double expected = static_cast<double>(change) + (3.0 - beat_at_change) * 48000.0;
    EXPECT_NEAR(static_cast<double>(h.held->ended[key]), expected, 2.0) << key;
  }
}

}  // namespace
}  // namespace quorindel::audio
