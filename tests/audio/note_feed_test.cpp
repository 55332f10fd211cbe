// The pure note-timing rules and the note feed: sample voices, plug-in notes
// with their microtonal bytes, MPE pools and ids, first-in first-out release.
#include "audio/note_feed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/note_timing.hpp"
#include "audio/scheduler_rig.hpp"
#include "model/microtonal_midi.hpp"

namespace quorindel::audio {
namespace {

using namespace scheduler_testing;
using midi_feed::NoteFeedState;
using midi_feed::NoteInstrument;

TEST(NoteTiming, ClipLocalBeat) {
  struct Case {
    model::PatternClip clip;
    double beat;
    std::optional<double> local;
  };
  // In the first row 13.5 - 8 = 5.5 beats, less one 4-beat repetition, leaves 1.5. At 12.0 the
  // distance is a full repetition, so it wraps to 0 instead of reading 4. A NaN beat must yield no
  // position rather than a NaN one.
  const Case cases[] = {
      {clip_of(0, 8, 4, true), 13.5, 1.5},          // second repetition
      {clip_of(0, 8, 4, true), 12.0, 0.0},          // exactly at the wrap
      {clip_of(0, 8, 4, true), 7.0, std::nullopt},  // not started
      {clip_of(0, 8, 4, false), 13.5, 5.5},         // not repeating: runs on
      {clip_of(0, 8, 0, true), 13.5, 5.5},          // repeating without length: runs on
      {clip_of(0, 0, 4, false), std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clip_local_beat(c.clip, c.beat), c.local) << c.beat;
  }
}

TEST(NoteTiming, CursorAndLimits) {
  // Bars of 3 and 5 beats end at beat 8. The play limit is the smaller of clip length and pattern
  // end, for a repeating clip too: 6 stays 6, 12 becomes 8. A clip length of 0 sets no limit of
  // its own, so the pattern end applies.
  const model::Pattern p = pattern_of(0, std::nullopt, {{}, {}}, {3, 5});
  EXPECT_EQ(pattern_end_beats(p), 8.0);
  EXPECT_EQ(clip_play_limit_beats(clip_of(0, 0, 6), p), 6.0);
  EXPECT_EQ(clip_play_limit_beats(clip_of(0, 0, 12, true), p), 8.0);
  EXPECT_EQ(clip_play_limit_beats(clip_of(0, 0, 0), p), 8.0);

  struct Case {
    double local, limit;
    PatternCursor cursor;
  };
  const Case cases[] = {
      {0.0, 8.0, {0, 0.0}}, {2.5, 8.0, {0, 2.5}}, {4.0, 8.0, {1, 1.0}},  // bars 3 + 5: beat 4 is bar 1, offset 1
      {9.0, 8.0, {1, 5.0}},                                              // past the end: last bar, its length
      {7.0, 6.0, {1, 3.0}},                                              // past a shorter limit: at the limit
      {3.0, 3.0, {0, 3.0}},                                              // a limit on a bar line ends the bar before
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_cursor_at(p, c.local, c.limit), c.cursor) << c.local << " " << c.limit;
  }
  // A pattern without bars still yields bar 0, so the cursor's bar is not proof that such a bar
  // exists.
  EXPECT_EQ(pattern_cursor_at(model::Pattern{}, 2.0, 0.0), (PatternCursor{0, 0.0}));
}

TEST(NoteTiming, NoteEndsVelocitiesAndIds) {
  // A 6-beat note at beat 1 of bar 0 ends at 7 in an 8-beat pattern, at 4 in a 4-beat clip.
  EXPECT_EQ(note_end_in_pattern(0.0, note_at(1, 6), 8.0), 7.0);
  EXPECT_EQ(note_end_in_pattern(0.0, note_at(1, 6), 4.0), 4.0);
  EXPECT_EQ(note_end_in_pattern(4.0, note_at(1, -2), 8.0), 5.0);  // negative duration counts as 0

  // Velocity scales to 127 and is held within 1 to 127: 0.5 x 127 = 63.5 rounds to 64. The floor
  // is 1 because MIDI reads a note-on with velocity 0 as a note-off; NaN lands on that floor too.
  EXPECT_EQ(note_velocity(0.0f), 1);
  EXPECT_EQ(note_velocity(0.5f), 64);
  EXPECT_EQ(note_velocity(1.7f), 127);
  EXPECT_EQ(note_velocity(std::nanf("")), 1);

  model::SequencedNote n = note_at(1.0f, 1.0f);
  n.start_offset_ticks = 960.0;
  // The position counts 1920 ticks to the beat: 1 x 1920 + 960 = 2880. The same 960 ticks are half
  // a beat, hence 1.5 below.
  EXPECT_EQ(note_position_id(n), 2880);
  EXPECT_DOUBLE_EQ(n.start_in_bar_beats(), 1.5);

  // The id is the allocation count plus one, which keeps 0 free for notes sent without an id of
  // their own. At the largest 32-bit count the sum would wrap to 0, so it goes to 1 instead.
  EXPECT_EQ(note_id_for_allocation(0), 1u);
  EXPECT_EQ(note_id_for_allocation(41), 42u);
  EXPECT_EQ(note_id_for_allocation(std::numeric_limits<std::uint32_t>::max()), 1u);
}

// Keeps the address of the tuning, not a copy, so the tuning must outlive the result. A temporary
// would bind to the const reference and leave the pointer dangling.
NoteInstrument plugin_who(const model::Tuning& tuning, std::uint64_t id, model::MicrotonalMidiMode mode) {
  NoteInstrument who;
  who.tuning = &tuning;
  who.plugin = true;
  who.instrument = id;
  who.midi.mode = mode;
  return who;
}

// Tests schedule and release through the producer half and read the outcome from drain, which
// moves the commands out and so leaves the queue empty for the next check.
struct FeedRig {
  AudioCommandQueue::Halves q = AudioCommandQueue::create();
  NoteFeedState feed;
  std::vector<AudioCommand> drain() {
    std::vector<AudioCommand> out;
    q.consumer.drain([&](AudioCommand&& c) { out.push_back(std::move(c)); });
    return out;
  }
};

TEST(NoteFeed, SampleNotesStartVoicesAtTheStepsRatio) {
  FeedRig r;
  const model::Tuning twelve;
  NoteInstrument who;
  who.tuning = &twelve;
  who.instrument = 7;
  // The default tuning has 12 steps to the octave, so step 12 gives rate 2 and step -12 gives 0.5.
  // The note's 0.5 velocity comes back as the voice's gain.
  model::SequencedNote up = note_at(0, 1, 12, 0.5f);
  up.sample_id = 3;
  up.pan = -0.5f;
  EXPECT_TRUE(midi_feed::schedule_note_in_window(r.q.producer, 0, who, up, 0.0, 0.1, {0.0, 10.0}, r.feed));
  EXPECT_TRUE(
      midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 1, -12), 0.0, 0.1, {0.0, 10.0}, r.feed));
  who.sample = 9;
  who.instrument.reset();
  EXPECT_TRUE(midi_feed::schedule_note_in_window(r.q.producer, 0, who, up, 0.0, 0.1, {0.0, 10.0}, r.feed));

  const auto sent = r.drain();
  const auto triggers = all_of<AudioCommand::Trigger>(sent);
  ASSERT_EQ(triggers.size(), 3u);
  EXPECT_EQ(triggers[0]->rate, 2.0f);
  EXPECT_EQ(triggers[0]->sample, 3u);
  EXPECT_EQ(triggers[0]->gain, 0.5f);
  EXPECT_EQ(triggers[0]->pan, -0.5f);
  EXPECT_EQ(triggers[0]->route, VoiceRoute{VoiceRoute::Instrument{7}});
  EXPECT_EQ(triggers[1]->rate, 0.5f);
  EXPECT_EQ(triggers[2]->sample, 9u);  // the instrument's own sample wins
  EXPECT_EQ(triggers[2]->route, VoiceRoute{VoiceRoute::Direct{}});
  EXPECT_TRUE(r.feed.sounding().empty());  // sample voices get no note-off
}

TEST(NoteFeed, WindowIsHalfOpenAndCountsTicks) {
  FeedRig r;
  const model::Tuning twelve;
  NoteInstrument who;
  who.tuning = &twelve;
  model::SequencedNote n = note_at(1.0f, 1.0f);
  n.start_offset_ticks = 960.0;  // starts at 1.5
  // A start at 1.5 lies outside the window 1.0 to 1.5 and inside 1.5 to 1.6. Consecutive windows
  // that share an edge therefore play a note on it once, neither twice nor not at all.
  EXPECT_FALSE(midi_feed::schedule_note_in_window(r.q.producer, 0, who, n, 1.0, 1.5, {0.0, 10.0}, r.feed));
  EXPECT_TRUE(midi_feed::schedule_note_in_window(r.q.producer, 0, who, n, 1.5, 1.6, {0.0, 10.0}, r.feed));
}

TEST(NoteFeed, PluginNotesCarryTheirTranslationAndEndWithTheirOwnIds) {
  FeedRig r;
  model::Tuning nineteen;
  nineteen.kind = model::Tuning::EqualDivisions{19, 0};
  const model::MicrotonalMidiSettings settings = plugin_who(nineteen, 4, model::MicrotonalMidiMode::Mts).midi;
  NoteInstrument who = plugin_who(nineteen, 4, model::MicrotonalMidiMode::Mts);
  midi_feed::schedule_note_in_window(r.q.producer, 2, who, note_at(0, 1, 5, 0.5f), 0.0, 1.0, {0.0, 10.0}, r.feed);

  const auto sent_1 = r.drain();
  const auto on = all_of<AudioCommand::PluginNoteOn>(sent_1);
  ASSERT_EQ(on.size(), 1u);
  const model::MidiTranslation t = model::step_to_midi_translation(nineteen, 5, settings, false, 0);
  EXPECT_EQ(on[0]->instrument, 4u);
  EXPECT_EQ(on[0]->note.key, t.note);
  EXPECT_EQ(on[0]->note.pitch_bend, t.pitch_bend);
  // Guards the comparison above: 5 of 19 steps are about 316 cents, which is no whole semitone, so
  // the bend must leave its centre of 8192. A translation that ignored the tuning would fail here.
  EXPECT_NE(t.pitch_bend, 8192);
  EXPECT_EQ(on[0]->note.scale_tuning_message, t.scale_tuning_message);
  EXPECT_EQ(on[0]->note.note_tuning_message, t.note_tuning_message);
  ASSERT_TRUE(on[0]->note.note_tuning_message.has_value());
  EXPECT_EQ(on[0]->note.velocity, 64);
  EXPECT_EQ(on[0]->note.note_id, 0u);
  EXPECT_EQ(on[0]->note.channel, 0);

  // The note-off repeats key, bend and mode; releasing another clip's notes leaves it.
  midi_feed::release_clip_notes(r.q.producer, r.feed, 1, 10.0, false);
  EXPECT_TRUE(r.drain().empty());
  midi_feed::release_clip_notes(r.q.producer, r.feed, 2, 1.0, false);  // ends at 1.0: not before 1.0
  EXPECT_TRUE(r.drain().empty());
  // The same beat that left the note sounding with the flag false releases it with the flag true,
  // so the flag decides whether an end equal to the given beat counts.
  midi_feed::release_clip_notes(r.q.producer, r.feed, 2, 1.0, true);
  const auto sent_2 = r.drain();
  const auto off = all_of<AudioCommand::PluginNoteOff>(sent_2);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0]->key, t.note);
  EXPECT_EQ(off[0]->pitch_bend, t.pitch_bend);
  EXPECT_EQ(off[0]->mode, model::MicrotonalMidiMode::Mts);
}

TEST(NoteFeed, MpeRotatesChannelsAndNumbersNotesFromOne) {
  FeedRig r;
  const model::Tuning twelve;
  NoteInstrument who = plugin_who(twelve, 1, model::MicrotonalMidiMode::Mpe);
  // One note more than the 15 member channels, to show the wrap: the first 15 take channels 1 to
  // 15 and the 16th is on 1 again. Channel 0 is left out, as MPE keeps it for zone-wide messages.
  // Ids do not wrap with the channels.
  for (int i = 0; i < 16; ++i) {
    midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 1), 0.0, 1.0, {0.0, 10.0}, r.feed);
  }
  const auto sent_3 = r.drain();
  const auto on = all_of<AudioCommand::PluginNoteOn>(sent_3);
  ASSERT_EQ(on.size(), 16u);
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(on[i]->note.channel, i + 1) << i;  // member channels 2..16, sent 0-based
    EXPECT_EQ(on[i]->note.note_id, i + 1) << i;
    EXPECT_FALSE(on[i]->note.scale_tuning_message.has_value()) << i;  // the bend alone detunes
  }
  EXPECT_EQ(on[15]->note.channel, 1);  // back to channel 2
  EXPECT_EQ(on[15]->note.note_id, 16u);

  // A second instrument has its own pool; clearing restarts both.
  who.instrument = 2;
  midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 1), 0.0, 1.0, {0.0, 10.0}, r.feed);
  // Without this the next note for instrument 2 would be its second, with id 2 on channel 2.
  r.feed.clear();
  midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 1), 0.0, 1.0, {0.0, 10.0}, r.feed);
  const auto sent_4 = r.drain();
  const auto more = all_of<AudioCommand::PluginNoteOn>(sent_4);
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0]->note.note_id, 1u);
  EXPECT_EQ(more[1]->note.note_id, 1u);
  EXPECT_EQ(more[1]->note.channel, 1);
}

TEST(NoteFeed, TwoNotesOnOneKeyEndFirstInFirstOut) {
  FeedRig r;
  const model::Tuning twelve;
  NoteInstrument who = plugin_who(twelve, 1, model::MicrotonalMidiMode::Mpe);
  // Same start, same step: each keeps its own id and channel.
  midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 2), 0.0, 1.0, {0.0, 10.0}, r.feed);
  midi_feed::schedule_note_in_window(r.q.producer, 0, who, note_at(0, 3), 0.0, 1.0, {0.0, 10.0}, r.feed);
  r.drain();
  // The notes end at beats 2 and 3, so 2.5 releases the first and 3.5 the second. Both share key
  // and start; id and channel tell which one an off belongs to.
  midi_feed::release_clip_notes(r.q.producer, r.feed, 0, 2.5, false);
  midi_feed::release_clip_notes(r.q.producer, r.feed, 0, 3.5, false);
  const auto sent_5 = r.drain();
  const auto off = all_of<AudioCommand::PluginNoteOff>(sent_5);
  ASSERT_EQ(off.size(), 2u);
  EXPECT_EQ(off[0]->note_id, 1u);
  EXPECT_EQ(off[0]->channel, 1);
  EXPECT_EQ(off[1]->note_id, 2u);
  EXPECT_EQ(off[1]->channel, 2);
}

TEST(NoteFeed, BusyProducerLockLosesTheCommand) {
  FeedRig r;
  {
    // Held by this very thread, so a push that waited for the lock would hang the test. The empty
    // drain below shows that a refused command is not kept for a later try.
    auto held = r.q.producer.lock();
    EXPECT_FALSE(midi_feed::push_midi_command(r.q.producer, AudioCommand::AllNotesOff{}));
  }
  EXPECT_TRUE(r.drain().empty());
  EXPECT_TRUE(midi_feed::push_midi_command(r.q.producer, AudioCommand::AllNotesOff{}));
  EXPECT_EQ(r.drain().size(), 1u);
}

}  // namespace
}  // namespace quorindel::audio
