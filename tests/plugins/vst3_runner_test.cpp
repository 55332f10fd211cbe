// The VST3 real-time runner with the test bundles: parameter changes, MIDI,
// tempo and play state through the control registry and queue, the process
// context of every block, insert-effect loading, and a plug-in that throws.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugins/vst3_effect.hpp"
#include "vst3_bundles.hpp"

namespace quorindel::plugins {
namespace {

using testing::Vst3TestBundle;

// Registration and the later calls must use the same key, since the registry finds a control by
// it.
const PluginSlotKey kSlot{PluginRackTarget::Bus{7}, 2};

// Loads a plug-in and returns its runner already started. Failures are thrown because gtest's
// ASSERT macros need a function returning void; the exception fails the calling test. A null
// transport leaves tempo and play state to pushed messages.
std::unique_ptr<Vst3RealtimeRunner> start_runner(const std::string& path, int inputs, std::size_t capacity,
                                                 SharedPluginTransportState transport = nullptr,
                                                 double rate = 48000.0) {
  auto plugin = load_vst3_plugin_with_layout(path, rate, inputs);
  if (!plugin) throw std::runtime_error(plugin.error());
  auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), capacity, std::move(transport));
  if (!runner->start()) throw std::runtime_error("start");
  return runner;
}

// Clears first and then writes the inputs; the other way round the value would be wiped again.
// Outputs start from a cleared buffer, so samples left by an earlier block cannot pass a check.
void fill(Vst3AudioBuffers& io, float value) {
  io.clear();
  for (int c = 0; c < io.input_channels(); ++c) {
    for (float& s : io.input(c)) s = value;
  }
}

TEST(Vst3Runner, InsertEffectFollowsRecordAndRegistry) {
  Vst3TestBundle bundle("QuorindelGain");
  auto registry = PluginControlRegistry::create();
  model::HostedPlugin record;
  record.descriptor_id = bundle.path();
  // Out of range on purpose: the loaded effect must hold the mix clamped to 1.0.
  record.mix = 1.7f;
  record.bypass = true;
  record.params = {{0, "Gain", 0.75, std::nullopt}};
  auto effect = load_vst3_effect(bundle.path(), record, kSlot, *registry, 48000.0);
  ASSERT_TRUE(effect) << effect.error();
  EXPECT_EQ(effect->mix, 1.0f);
  EXPECT_TRUE(effect->bypass);
  EXPECT_EQ(effect->buffers.input_channels(), 2);
  EXPECT_EQ(effect->buffers.output_channels(), 2);
  EXPECT_EQ(effect->buffers.frames(), 64);
  // Loading an insert effect also starts its runner, so process can be called below without a
  // start.
  EXPECT_EQ(bundle.record().processing, 1);
  EXPECT_EQ(bundle.record().arrangement_inputs, 1);

  // The saved parameter reaches the processor with the first block.
  fill(effect->buffers, 0.5f);
  ASSERT_EQ(effect->runner->process(effect->buffers), vst3::kResultOk);
  // Normalized 0.75 is a gain factor of 1.5, and 0.5 x 1.5 = 0.75.
  EXPECT_FLOAT_EQ(effect->buffers.output(0)[0], 0.75f);
  EXPECT_FLOAT_EQ(effect->buffers.output(1)[63], 0.75f);

  // A change through the registry reaches the next block, clamped.
  registry->set_parameter(kSlot, 0, 0.25);
  registry->set_parameter(kSlot, 7, 1.7);
  fill(effect->buffers, 0.5f);
  ASSERT_EQ(effect->runner->process(effect->buffers), vst3::kResultOk);
  // The new value 0.25 is a factor of 0.5, so 0.5 in gives 0.25 out.
  EXPECT_FLOAT_EQ(effect->buffers.output(0)[0], 0.25f);
  const auto& r = bundle.record();
  // The record adds up over blocks: one change from the saved parameter in the first block and two
  // from the registry in this one. It is held by reference, so `r` shows later blocks as well.
  ASSERT_EQ(r.param_count, 3);
  EXPECT_EQ(r.params[1].id, 0u);
  EXPECT_EQ(r.params[1].value, 0.25);
  EXPECT_EQ(r.params[2].id, 7u);
  // 1.7 was pushed, so the clamp to 1.0 happens before the value reaches the plug-in.
  EXPECT_EQ(r.params[2].value, 1.0);
  // A VST3 slot's changes travel through its control queue; they must not pile up in the list of
  // pending CLAP changes.
  EXPECT_TRUE(registry->peek_clap_pending(kSlot).empty());

  // Nothing is re-sent on a block without changes.
  ASSERT_EQ(effect->runner->process(effect->buffers), vst3::kResultOk);
  EXPECT_EQ(r.param_count, 3);

  effect = core::Failure{"released"};
  EXPECT_EQ(r.live_objects, 0);
  // The registry keeps the handle until cleared; pushing to it is harmless.
  registry->set_parameter(kSlot, 0, 0.5);
  registry->clear();
}

TEST(Vst3Runner, MidiReachesAnInstrumentThroughItsEventBusAndMapping) {
  Vst3TestBundle bundle("QuorindelSynth");
  auto runner = start_runner(bundle.path(), 0, Vst3RealtimeRunner::kInstrumentQueueCapacity);
  auto registry = PluginControlRegistry::create();
  // The registry does not own the runner: it forwards messages for this slot to the control
  // registered here.
  registry->register_vst3(kSlot, runner->control());
  EXPECT_EQ(bundle.record().event_bus_active, 1);

  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  // The low half of the status byte is the channel counted from 0, so 0x91 is a note-on for
  // channel 1.
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0x91, 60, 127}));
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0x91, 64, 0}));      // note-on with velocity 0 ends a note
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0xA1, 60, 64}));
  // The bend is 14 bits with the low seven first: 0x00 + (0x40 << 7) = 8192. It is delivered as a
  // parameter scaled by the maximum 16383, so the centre is slightly above 0.5.
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0xE1, 0x00, 0x40}));  // bend 8192
  // The result says that the message was queued, not that the plug-in will hear it: this one
  // returns true and is dropped later for lack of a mapping.
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0xB1, 1, 90}));       // unmapped: dropped
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_FLOAT_EQ(io.output(0)[0], 0.25f);    // one note, volume 0.5

  const auto& r = bundle.record();
  // Five messages went in. The two notes and the pressure become events, the bend becomes a
  // parameter change, and the unmapped controller leaves no trace.
  ASSERT_EQ(r.event_count, 3);
  EXPECT_EQ(r.events[0].type, vst3::kNoteOnEvent);
  EXPECT_EQ(r.events[0].channel, 1);
  EXPECT_EQ(r.events[0].pitch, 60);
  EXPECT_EQ(r.events[0].value, 1.0f);
  EXPECT_EQ(r.events[1].type, vst3::kNoteOffEvent);
  EXPECT_EQ(r.events[1].pitch, 64);
  EXPECT_EQ(r.events[2].type, vst3::kPolyPressureEvent);
  EXPECT_FLOAT_EQ(r.events[2].value, 64.0f / 127.0f);
  ASSERT_EQ(r.param_count, 1);
  EXPECT_EQ(r.params[0].id, 1u);
  EXPECT_DOUBLE_EQ(r.params[0].value, 8192.0 / 16383.0);

  // All notes off: the mapped parameter and a note-off for each held note.
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0xB1, 123, 0}));
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_FLOAT_EQ(io.output(0)[0], 0.0f);
  // One event is added to the earlier three. Pitch 60 is the one note held: 64 got a note-off but
  // never a note-on, so it must not get another.
  ASSERT_EQ(r.event_count, 4);
  EXPECT_EQ(r.events[3].type, vst3::kNoteOffEvent);
  EXPECT_EQ(r.events[3].channel, 1);
  EXPECT_EQ(r.events[3].pitch, 60);
  ASSERT_EQ(r.param_count, 2);
  EXPECT_EQ(r.params[1].id, 2u);

  // The owner of the runner can add notes straight to the next block, with
  // a note id and a tuning in cents.
  EXPECT_TRUE(runner->add_midi({0x90, 72, 64}));
  EXPECT_TRUE(runner->add_note({.on = true, .channel = 3, .pitch = 61, .velocity = 0.5f, .note_id = 7,
                                .tuning_cents = 25.0f}));
  // Channels run from 0 to 15. The refused note must not reach the plug-in, which the event count
  // below confirms.
  EXPECT_FALSE(runner->add_note({.channel = 16}));
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // Two notes sound at 0.25 each. The velocities differ from the first note's, so the level
  // follows the number of notes.
  EXPECT_FLOAT_EQ(io.output(1)[5], 0.5f);
  ASSERT_EQ(r.event_count, 6);
  // A note from plain MIDI has no id of its own and carries -1.
  EXPECT_EQ(r.events[4].note_id, -1);
  EXPECT_EQ(r.events[5].channel, 3);
  EXPECT_EQ(r.events[5].note_id, 7);
  EXPECT_EQ(r.events[5].tuning, 25.0f);
  EXPECT_EQ(r.events[5].value, 0.5f);

  // All notes off on channel 3 ends the note added directly too.
  EXPECT_TRUE(registry->send_vst3_midi(kSlot, {0xB3, 123, 0}));
  // The runner tracks held notes per channel however they were added, so ending channel 3 leaves
  // pitch 72 on channel 0 alone.
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  ASSERT_EQ(r.event_count, 7);
  EXPECT_EQ(r.events[6].type, vst3::kNoteOffEvent);
  EXPECT_EQ(r.events[6].pitch, 61);
  EXPECT_FLOAT_EQ(io.output(0)[0], 0.25f);   // the note on channel 0 still sounds
  registry->clear();
}

TEST(Vst3Runner, ControlQueueTakesProducersOnSeveralThreads) {
  // The registry serialises producers; the queue stays whole without it too:
  // every push reported as queued comes out once, in each producer's order.
  Vst3ControlQueue queue(64);
  constexpr std::uint32_t kProducers = 3;
  constexpr int kPushes = 3000;
  std::atomic<int> accepted{0};
  std::atomic<std::uint32_t> finished{0};
  std::vector<std::thread> producers;
  for (std::uint32_t t = 0; t < kProducers; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; the
    // rest is shared by reference.
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPushes; ++i) {
        // The queue holds 64 messages, so pushes may fail when the consumer lags, and just the
        // accepted ones are counted. The parameter id names the producer and the value rises with
        // each push, which lets the consumer check the order.
        if (queue.push_parameter(t, static_cast<double>(i) / kPushes)) accepted.fetch_add(1);
      }
      finished.fetch_add(1);
    });
  }
  int received = 0;
  // Starts below 0.0, the first value each producer sends, so that the strict comparison accepts
  // it.
  std::vector<double> last(kProducers, -1.0);
  bool ordered = true;
  const auto drain = [&] {
    while (auto m = queue.pop()) {
      ++received;
      // The strict comparison catches a message delivered twice as well as one out of order. The
      // id is tested first, so a corrupt one cannot index past `last`.
      ordered = ordered && m->param_id < kProducers && m->value > last[m->param_id];
      if (m->param_id < kProducers) last[m->param_id] = m->value;
    }
  };
  while (finished.load() < kProducers) drain();
  // A producer can push after the last drain saw an empty queue and before it reports itself
  // finished. The join followed by one more drain collects those messages; without it the totals
  // could differ.
  for (auto& p : producers) p.join();
  drain();
  EXPECT_EQ(received, accepted.load());
  EXPECT_TRUE(ordered);
}

TEST(Vst3Runner, ContextFollowsTheSharedTransportEveryBlock) {
  Vst3TestBundle bundle("QuorindelGain");
  auto transport = PluginTransportState::create(48000);
  auto runner = start_runner(bundle.path(), 2, 16, transport);
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  const auto& r = bundle.record();

  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // Nothing has been published yet, so the plug-in sees the transport's starting values: 120 BPM
  // and stopped.
  EXPECT_EQ(r.context_tempo, 120.0);
  EXPECT_EQ(r.context_state & vst3::kPlaying, 0u);

  transport->publish(90.0f, 96000, true, 3);   // no push to the control: read every block
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_EQ(r.context_tempo, 90.0);
  EXPECT_NE(r.context_state & vst3::kPlaying, 0u);
  EXPECT_NE(r.context_state & vst3::kTempoValid, 0u);
  EXPECT_EQ(r.context_project_samples, 96000);
  EXPECT_DOUBLE_EQ(r.context_project_music, 3.0);    // 2 s at 90 BPM
  EXPECT_DOUBLE_EQ(r.context_bar_position, 3.0);     // bar 2 of 3/4 starts at quarter 3
  EXPECT_EQ(r.context_tsig_num, 3);
  EXPECT_EQ(r.context_tsig_den, 4);
  EXPECT_EQ(r.context_sample_rate, 48000.0);

  // A pushed tempo does not override the transport.
  runner->control()->push_tempo(200.0);
  transport->publish(120.0f, 96000, false, 4);
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_EQ(r.context_tempo, 120.0);
  // The same position as before, read at the new tempo: 2 s at 120 BPM is 4 quarters, which is
  // also where bar 2 of 4/4 starts.
  EXPECT_DOUBLE_EQ(r.context_project_music, 4.0);
  EXPECT_DOUBLE_EQ(r.context_bar_position, 4.0);
  EXPECT_EQ(r.context_state & vst3::kPlaying, 0u);
}

TEST(Vst3Runner, TransportPositionIsCountedInThePluginsSamples) {
  Vst3TestBundle bundle("QuorindelGain");
  auto transport = PluginTransportState::create(48000);
  auto runner = start_runner(bundle.path(), 2, 16, transport, 44100.0);
  transport->publish(120.0f, 48000, true, 4);
  Vst3AudioBuffers io(2, 2, 64, 44100.0);
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // The transport counts at 48000 and the plug-in runs at 44100. One second is position 48000 for
  // the first and 44100 for the second, and 2 quarters at 120 BPM either way.
  EXPECT_EQ(bundle.record().context_project_samples, 44100);
  EXPECT_DOUBLE_EQ(bundle.record().context_project_music, 2.0);
}

TEST(Vst3Runner, WithoutTransportPushedTempoAndPlayStateDriveTheContext) {
  Vst3TestBundle bundle("QuorindelGain");
  auto runner = start_runner(bundle.path(), 2, 16);
  auto registry = PluginControlRegistry::create();
  registry->register_vst3(kSlot, runner->control());
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  const auto& r = bundle.record();

  EXPECT_TRUE(registry->set_vst3_slot_tempo(kSlot, 140.0));
  EXPECT_TRUE(registry->set_vst3_slot_playing(kSlot, true));
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_EQ(r.context_tempo, 140.0);
  EXPECT_NE(r.context_state & vst3::kPlaying, 0u);
  EXPECT_EQ(r.context_project_samples, 0);
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // With no transport the runner keeps its own position. It reports the start of each block, so
  // the first playing block shows 0 and the second 64.
  EXPECT_EQ(r.context_project_samples, 64);
  EXPECT_TRUE(registry->set_vst3_slot_playing(kSlot, false));
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // The second stopped block is the one that matters. The first shows 128 anyway, the end of the
  // last playing block; the second shows that the position then stands still.
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_EQ(r.context_project_samples, 128);
  EXPECT_EQ(r.context_state & vst3::kPlaying, 0u);
  registry->clear();
}

TEST(Vst3Runner, FullQueueLosesMessagesAndBlocksAreBounded) {
  Vst3TestBundle bundle("QuorindelGain");
  auto runner = start_runner(bundle.path(), 2, 4);
  auto control = runner->control();
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(control->push_parameter(0, 0.1 * i));
  // A full queue refuses the new message and keeps the old ones, and the MIDI push below fails too
  // because both kinds share the same four places.
  EXPECT_FALSE(control->push_parameter(0, 0.9));
  EXPECT_FALSE(control->push_midi({0x90, 60, 100}));
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  // One queue per parameter, holding the last value pushed.
  ASSERT_EQ(bundle.record().param_count, 1);
  // The four queued values were 0, 0.1, 0.2 and 0.3. The last one wins, and the refused 0.9 never
  // arrives.
  EXPECT_DOUBLE_EQ(bundle.record().params[0].value, 0.3);
  // Processing a block empties the queue, so there is room again.
  EXPECT_TRUE(control->push_parameter(0, 0.9));

  // One frame more than the maximum block of 64 announced to the plug-in at set-up. The block is
  // refused whole, not split.
  Vst3AudioBuffers too_long(2, 2, 65, 48000.0);
  EXPECT_EQ(runner->process(too_long), vst3::kInvalidArgument);
}

TEST(Vst3Runner, BusChannelsBeyondTheBuffersAreSilentAndDiscarded) {
  Vst3TestBundle bundle("QuorindelGain");
  auto runner = start_runner(bundle.path(), 2, 4);
  // One channel where the plug-in's buses have two, and half the usual block length. The runner
  // has to supply the missing channels itself, as the plug-in still expects both.
  Vst3AudioBuffers mono(1, 1, 32, 48000.0);
  for (float& s : mono.input(0)) s = 0.5f;
  ASSERT_EQ(runner->process(mono), vst3::kResultOk);
  EXPECT_EQ(bundle.record().last_num_samples, 32);
  EXPECT_FLOAT_EQ(mono.output(0)[31], 0.5f);
}

TEST(Vst3Runner, MonoInstrumentKeepsItsOwnOutputLayout) {
  Vst3TestBundle bundle("QuorindelMonoSynth");
  auto runner = start_runner(bundle.path(), 0, 16);
  EXPECT_EQ(runner->plugin().output_channels(), 1);
  runner->control()->push_midi({0x90, 60, 100});
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  ASSERT_EQ(runner->process(io), vst3::kResultOk);
  EXPECT_FLOAT_EQ(io.output(0)[0], 0.25f);
  // The single output channel goes to the first buffer and is not copied to the second; spreading
  // a mono output over both sides is not the runner's job.
  EXPECT_FLOAT_EQ(io.output(1)[0], 0.0f);
}

TEST(Vst3Runner, ProcessIsRefusedBeforeStart) {
  Vst3TestBundle bundle("QuorindelGain");
  auto plugin = load_vst3_plugin_with_layout(bundle.path(), 48000.0, 2);
  ASSERT_TRUE(plugin);
  auto runner = Vst3RealtimeRunner::create(std::move(plugin.value()), 4);
  Vst3AudioBuffers io(2, 2, 64, 48000.0);
  // An unstarted runner answers with the same code as an oversized block, so the code alone does
  // not tell the two apart.
  EXPECT_EQ(runner->process(io), vst3::kInvalidArgument);
  EXPECT_EQ(bundle.record().blocks, 0);
}

TEST(Vst3Runner, ErrorsRaisedInProcessReachTheCallerAndReleaseStaysClean) {
  Vst3TestBundle bundle("QuorindelThrows");
  {
    // The inner block destroys the runner before the record is read.
    auto runner = start_runner(bundle.path(), 2, 4);
    runner->control()->push_parameter(0, 0.5);
    Vst3AudioBuffers io(2, 2, 64, 48000.0);
    EXPECT_THROW(runner->process(io), std::runtime_error);
    // The second call throws again, so one exception does not switch the runner into a state that
    // swallows later ones.
    EXPECT_THROW(runner->process(io), std::runtime_error);
  }
  EXPECT_EQ(bundle.record().live_objects, 0);
  // Destroying the runner must still stop processing and release the plug-in, although no block
  // ever finished normally.
  EXPECT_EQ(bundle.record().processing, 0);
}

}  // namespace
}  // namespace quorindel::plugins
