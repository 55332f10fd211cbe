// Microtonal MIDI mapping: notes, bends, frequencies, MTS messages, MPE channels.
#include "model/microtonal_midi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Relies on Tuning converting implicitly from EqualDivisions. The offset is added to the step
// before the ratio is taken: equal(12, 3) at step -3 lands on the root again.
Tuning equal(std::uint32_t divisions, std::int32_t offset = 0) { return Tuning::EqualDivisions{divisions, offset}; }

// Fields not set here keep their defaults. The frequency test depends on that: its expected values
// for roots 60 and 69 hold only while reference_hz defaults to 440.
MicrotonalMidiSettings settings(MicrotonalMidiMode mode, float range = 200.0f, std::uint8_t root = 60) {
  MicrotonalMidiSettings s;
  s.mode = mode;
  s.bend_range_cents = range;
  s.root_note = root;
  return s;
}

// Expected bytes of the scale/octave message: eight header bytes, twelve values from C up to B,
// then the end byte, 21 in total. ff, gg and hh together form the channel mask, most significant
// part first.
MidiMessage scale_message(std::uint8_t ff, std::uint8_t gg, std::uint8_t hh, std::array<std::uint8_t, 12> values) {
  MidiMessage m{0xF0, 0x7F, 0x7F, 0x08, 0x08, ff, gg, hh};
  for (const std::uint8_t v : values) m.push_back(v);
  m.push_back(0xF7);
  return m;
}

// The one-byte form counts cents from a centre of 64, so 64 means no deviation and 27 means 37
// cents flat.
constexpr std::array<std::uint8_t, 12> kEqualTempered{64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};

// One expectation per row. The note and the bend are checked together because they split one pitch
// between them: a different rounding of the note must show up as the opposite residual in the
// bend.
struct NoteCase {
  const char* name;
  Tuning tuning;
  std::int16_t step;
  MicrotonalMidiSettings settings;
  std::uint8_t note;
  std::uint16_t bend;
};

// The pitch is rounded to the nearest key and the rest goes into a 14-bit bend centred on 8192. In
// 24 equal, step 1 lies 50 cents above key 60, so it takes key 61 with -50 cents left: 8192 - 50 /
// 200 * 8192 = 6144. With a range of 50 the same residual uses the full downward bend and gives 0.
TEST(StepToMidi, NotesAndBends) {
  using M = MicrotonalMidiMode;
  // The two rows above 127 show that the residual is taken before the note is clipped. Step 141 of
  // 24 equal aims at 130.5, which rounds to 131 with -50 cents left; the note then clips to 127
  // and the bend stays 6144. Measuring the residual from 127 would push the bend to its upper
  // limit.
  const NoteCase cases[] = {
      {"12 equal, a fifth", equal(12), 7, settings(M::PitchBend), 67, 8192},
      {"24 equal, a quarter tone: residual just above −50 cents", equal(24), 1, settings(M::PitchBend), 61, 6144},
      {"range 50 limits the bend to the bottom", equal(24), 1, settings(M::PitchBend, 50.0f), 61, 0},
      {"fallback keeps the bend centred", equal(24), 1, settings(M::TwelveTetFallback), 61, 8192},
      {"range 0 keeps the bend centred", equal(24), 1, settings(M::PitchBend, 0.0f), 61, 8192},
      {"a negative range counts as 0", equal(24), 1, settings(M::PitchBend, -100.0f), 61, 8192},
      {"a NaN range counts as 0", equal(24), 1, settings(M::PitchBend, std::numeric_limits<float>::quiet_NaN()), 61,
       8192},
      {"offset shifts the step", equal(12, 3), -3, settings(M::PitchBend), 60, 8192},
      {"root moves the note", equal(12), -2, settings(M::Mpe, 200.0f, 69), 67, 8192},
      {"above 127 the note clips, the bend keeps the residual", equal(24), 141, settings(M::PitchBend), 127, 6144},
      {"far above: note 127, no residual", equal(12), 100, settings(M::PitchBend), 127, 8192},
  };
  for (const NoteCase& c : cases) {
    const MidiTranslation t = step_to_midi_translation(c.tuning, c.step, c.settings, false, 0);
    EXPECT_EQ(t.note, c.note) << c.name;
    EXPECT_EQ(t.pitch_bend, c.bend) << c.name;
  }
}

TEST(StepToMidi, BelowZeroTheNoteClipsAndTheBendStaysDetuned) {
  // −61.5 semitones from root 60: note 0, the half-semitone residual is bent.
  const MidiTranslation t = step_to_midi_translation(equal(24), -123, settings(MicrotonalMidiMode::PitchBend), false, 0);
  EXPECT_EQ(t.note, 0);
  // The target is -1.5, halfway between two keys, so a tiny float error decides whether the
  // residual is +50 or -50 cents. The bend may be 10240 or 6144, and only its distance from the
  // centre is checked.
  EXPECT_NEAR(std::abs(int{t.pitch_bend} - 8192), 2048, 1);
}

// The frequency is the equal-tempered pitch of the root times the exact tuning ratio: 440 Hz at
// key 69 gives about 261.63 Hz at key 60, and a fifth above that is about 392.00 Hz.
TEST(StepToMidi, FrequencyAppliesTheRatioToTheRootNote) {
  const auto pb = settings(MicrotonalMidiMode::PitchBend);
  const MidiTranslation fifth = step_to_midi_translation(equal(12), 7, pb, false, 0);
  EXPECT_NEAR(fifth.frequency_hz, 391.995f, 1e-3f);
  EXPECT_FALSE(fifth.scale_tuning_message);
  EXPECT_FALSE(fifth.note_tuning_message);
  // Exact equality is intended: with root 69 and ratio 1 the reference must come through with no
  // rounding error.
  EXPECT_EQ(step_to_midi_translation(equal(12), 0, settings(MicrotonalMidiMode::PitchBend, 200.0f, 69), false, 0)
                .frequency_hz,
            440.0f);
  MicrotonalMidiSettings a432 = pb;
  a432.reference_hz = 432.0f;
  a432.root_note = 69;
  // 432 * 2^(1/24) is about 444.66 Hz. A frequency worked out from the rounded key 61 would be
  // near 457.7 Hz, so this pins the use of the unrounded pitch.
  EXPECT_NEAR(step_to_midi_translation(equal(24), 1, a432, false, 0).frequency_hz, 444.6588f, 1e-3f);
}

TEST(StepToMidi, MtsRetunesTheKeyWithTheSingleNoteTuningAlone) {
  const auto mts = settings(MicrotonalMidiMode::Mts);
  const MidiTranslation unison = step_to_midi_translation(equal(12), 0, mts, false, 0);
  // No scale/octave message: it would move every key of the pitch class.
  EXPECT_FALSE(unison.scale_tuning_message);
  // Byte 7 is the key to retune. The next three bytes are the target: a whole semitone, then a
  // 14-bit fraction sent as two 7-bit halves. Here key 60 maps to exactly 60, and the message is
  // still sent although nothing changes.
  EXPECT_EQ(unison.note_tuning_message,
            (MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x3C, 0x3C, 0x00, 0x00, 0xF7}));

  // A quarter tone: key 61 retuned to 60.5 (semitone 60, fraction 8192 / 16384).
  // The bend keeps the residual for a receiver that is not sent the message.
  const MidiTranslation quarter = step_to_midi_translation(equal(24), 1, mts, false, 0);
  EXPECT_EQ(quarter.note, 61);
  EXPECT_EQ(quarter.pitch_bend, 6144);
  EXPECT_FALSE(quarter.scale_tuning_message);
  // The fraction 8192 is split as 0x40 << 7 plus 0, hence the bytes 40 00. The key byte is 3D
  // while the semitone byte is 3C, because the retuned key is the rounded one and the target lies
  // below it.
  EXPECT_EQ(quarter.note_tuning_message,
            (MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x3D, 0x3C, 0x40, 0x00, 0xF7}));

  // 19 equal divisions, step 1 (63.2 cents): key 61 to 60 + 0.632 semitones.
  const MidiTranslation nineteen = step_to_midi_translation(equal(19), 1, mts, false, 0);
  // A fatal check, because the optional is dereferenced just below.
  ASSERT_TRUE(nineteen.note_tuning_message);
  EXPECT_FALSE(nineteen.scale_tuning_message);
  const MidiMessage& m = *nineteen.note_tuning_message;
  EXPECT_EQ(m[7], 61);
  EXPECT_EQ(m[8], 60);
  // Puts the two 7-bit halves back together. 12 / 19 = 0.6316 of a semitone is about 10348 /
  // 16384, that is 80 << 7 plus 108.
  EXPECT_NEAR((m[9] << 7 | m[10]) / 16384.0, 0.6316, 1e-3);
}

TEST(StepToMidi, MpeDetunesWithTheBendAlone) {
  const auto mpe = settings(MicrotonalMidiMode::Mpe);
  // 19 equal divisions, step 2 (126.3 cents): key 61 bent up 26.3 cents, and
  // no scale message whose pitch-class offset (−37 cents) would add to it.
  for (const std::uint8_t channel : {std::uint8_t{0}, std::uint8_t{5}}) {
    // Channel 0 goes with a false flag and channel 5 with a true one; the translation must be the
    // same in both cases.
    const MidiTranslation t = step_to_midi_translation(equal(19), 2, mpe, channel != 0, channel);
    EXPECT_EQ(t.note, 61);
    // Turns the bend back into cents with the 200-cent range from settings(). One bend unit is
    // about 0.024 cents, so the tolerance of 0.05 leaves room for rounding to a whole unit.
    EXPECT_NEAR((t.pitch_bend - 8192) / 8192.0 * 200.0, 26.3, 0.05);
    EXPECT_FALSE(t.scale_tuning_message);
    EXPECT_FALSE(t.note_tuning_message);
  }
}

// Whichever way the detune reaches a receiver — the bend on the nearest key,
// or (Mts) the key retuned by the single-note message with the bend centred —
// it sounds the step's target within a cent, and each way alone does.
TEST(StepToMidi, EachWayOfDetuningSoundsTheTargetAlone) {
  struct TuningCase {
    const char* name;
    Tuning tuning;
  };
  const TuningCase tunings[] = {
      {"12 equal", equal(12)},
      {"19 equal", equal(19)},
      {"24 equal", equal(24)},
      {"31 equal", equal(31)},
      {"just major", Tuning{Tuning::Custom{"Just", {1.0f, 1.125f, 1.25f, 4.0f / 3.0f, 1.5f, 5.0f / 3.0f, 1.875f}, 2.0f, 0}}},
  };
  for (const TuningCase& c : tunings) {
    for (std::int16_t step = -24; step <= 24; ++step) {   // notes well inside 0 … 127
      // Cents on the MIDI key scale, where key 60 is 6000. It is computed from the tuning's own
      // ratio, so the check does not depend on how the translation chooses its key.
      const double target = 6000.0 + 1200.0 * std::log2(static_cast<double>(c.tuning.playback_ratio(step)));
      for (const MicrotonalMidiMode mode : {MicrotonalMidiMode::PitchBend, MicrotonalMidiMode::Mts,
                                            MicrotonalMidiMode::Mpe}) {
        const MidiTranslation t = step_to_midi_translation(c.tuning, step, settings(mode), mode == MicrotonalMidiMode::Mpe, 3);
        // What a receiver sounds when it gets only the note and the bend. This is checked in Mts
        // mode too, where the bend serves receivers that do not get the message.
        const double bent = 100.0 * t.note + (t.pitch_bend - 8192) / 8192.0 * 200.0;
        EXPECT_NEAR(bent, target, 1.0) << c.name << " step " << step;
        EXPECT_FALSE(t.scale_tuning_message) << c.name << " step " << step;
        EXPECT_EQ(t.note_tuning_message.has_value(), mode == MicrotonalMidiMode::Mts);
        if (!t.note_tuning_message) continue;
        const MidiMessage& m = *t.note_tuning_message;
        // The message must retune the very key that the note plays; otherwise the note would keep
        // its old pitch.
        EXPECT_EQ(m[7], t.note);
        // The bend is left out on purpose. A receiver that applied both the message and the bend
        // would be detuned twice.
        const double retuned = 100.0 * (m[8] + (m[9] << 7 | m[10]) / 16384.0);
        EXPECT_NEAR(retuned, target, 1.0) << c.name << " step " << step;
      }
    }
  }
}

TEST(StepToMidi, TuningWithoutDegreesSendsNoScaleMessage) {
  // Both kinds of tuning are tried with no degrees at all, which would break code that divides by
  // the degree count or indexes the ratio list. The single-note message does not need degrees, so
  // it is still sent.
  for (const Tuning& empty : {equal(0), Tuning{Tuning::Custom{"Empty", {}, 2.0f, 0}}}) {
    const MidiTranslation mts = step_to_midi_translation(empty, 3, settings(MicrotonalMidiMode::Mts), false, 0);
    EXPECT_FALSE(mts.scale_tuning_message);
    EXPECT_TRUE(mts.note_tuning_message);
    EXPECT_EQ(mts.note, 60);  // every degree sounds at ratio 1.0
    EXPECT_FALSE(step_to_midi_translation(empty, 3, settings(MicrotonalMidiMode::Mpe), true, 4).scale_tuning_message);
  }
}

// SysEx data bytes carry seven bits, so the sixteen channels are spread over three bytes: 0 to 6
// in hh, 7 to 13 in gg, 14 and 15 in ff. Channel 13 is bit 6 of gg, 0x40, and 0x13 keeps its low
// bits, 3, giving 0x08 in hh.
TEST(ScaleTuningMessage, ChannelMaskBytes) {
  struct MaskCase {
    std::uint8_t channel;  // 0-based
    std::uint8_t ff, gg, hh;
  };
  const MaskCase cases[] = {
      {0, 0, 0, 0x01},  {4, 0, 0, 0x10},  {6, 0, 0, 0x40},  {7, 0, 0x01, 0}, {13, 0, 0x40, 0},
      {14, 0x01, 0, 0}, {15, 0x02, 0, 0}, {0x13, 0, 0, 0x08},  // only the low four bits count
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(build_realtime_scale_tuning_1byte(equal(12), c.channel), scale_message(c.ff, c.gg, c.hh, kEqualTempered))
        << int{c.channel};
  }
}

// Pitch class i takes degree floor(i * degrees / 12), which need not be the nearest one. In 19
// equal, C# takes degree 1 at 63.2 cents, so 64 - 36.8 rounds to 27, although degree 2 lies closer
// to 100 cents. Deviations are limited to 0 ... 127: F# at 702 cents is 102 sharp and becomes 127,
// while G is 2 sharp and becomes 66.
TEST(ScaleTuningMessage, DeviationsPerPitchClass) {
  struct ValueCase {
    const char* name;
    Tuning tuning;
    std::array<std::uint8_t, 12> values;
  };
  const ValueCase cases[] = {
      {"24 equal", equal(24), kEqualTempered},
      {"offset is not applied", equal(12, 5), kEqualTempered},
      {"19 equal", equal(19), {64, 27, 53, 17, 43, 6, 32, 59, 22, 48, 11, 38}},
      // Two degrees: C … F take 1.0 (clipped down), F# … B take 1.5 (701.96 cents).
      {"clipped both ways", Tuning{Tuning::Custom{"Fifth", {1.0f, 1.5f}, 2.0f, 0}},
       {64, 0, 0, 0, 0, 0, 127, 66, 0, 0, 0, 0}},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(build_realtime_scale_tuning_1byte(c.tuning, 0), scale_message(0, 0, 1, c.values)) << c.name;
  }
}

// The highest target that can be sent is 127 + 16382 / 16384, one unit below the reserved value.
// 127.99999999 would round past it, so the limit must still hold after rounding. NaN falls to the
// bottom of the range.
TEST(SingleNoteTuningMessage, TargetIsLimitedAndNeverTheNoChangeValue) {
  struct TargetCase {
    double target;
    std::uint8_t xx, yy, zz;
  };
  const TargetCase cases[] = {
      {60.5, 0x3C, 0x40, 0x00},
      {69.0, 0x45, 0x00, 0x00},
      {0.0 + 1.0 / 16384.0, 0x00, 0x00, 0x01},
      {-3.0, 0x00, 0x00, 0x00},
      {200.0, 0x7F, 0x7F, 0x7E},   // 7F 7F 7F would mean "no change"
      {127.99999999, 0x7F, 0x7F, 0x7E},
      {std::numeric_limits<double>::quiet_NaN(), 0x00, 0x00, 0x00},
  };
  for (const TargetCase& c : cases) {
    // The 0x40 in the header is key 64, passed as the first argument; it is unrelated to the 0x40
    // fraction byte in the first row.
    EXPECT_EQ(build_realtime_single_note_tuning(64, c.target),
              (MidiMessage{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, 0x40, c.xx, c.yy, c.zz, 0xF7}))
        << c.target;
  }
}

TEST(MpeVoicePool, HandsOutTwoToSixteenInTurn) {
  MpeVoicePool pool;
  // The second round proves the wrap from 16 back to 2. Channel 1 is not handed out, and these
  // numbers start at 1, unlike the 0-based channel of the scale message.
  for (int round = 0; round < 2; ++round) {
    for (int expected = 2; expected <= 16; ++expected) EXPECT_EQ(pool.allocate(), expected);
  }
  MpeVoicePool odd;
  odd.next_channel = 200;  // outside 3 … 16: starts again at 2
  EXPECT_EQ(odd.allocate(), 2);
  // The restart also repairs the stored counter, so the next call goes on with 3.
  EXPECT_EQ(odd.allocate(), 3);
}

TEST(MicrotonalMidiModeJson, NamesRoundTripAndRefusals) {
  using M = MicrotonalMidiMode;
  for (M m : {M::PitchBend, M::Mts, M::Mpe, M::TwelveTetFallback}) {
    const auto back = core::parse_json_as<M>(core::write_json(m).dump());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, m);
  }
  EXPECT_EQ(core::write_json(M::TwelveTetFallback).dump(), R"("TwelveTetFallback")");
  // Besides the plain string, a variant may be written as an object with its name as the key and
  // null as the value. Any other payload is refused, as the {"Mts": 1} row shows.
  const auto object_form = core::parse_json_as<M>(R"({"Mts": null})");
  ASSERT_TRUE(object_form.ok());
  EXPECT_EQ(*object_form, M::Mts);

  const std::pair<const char*, const char*> refused[] = {
      {R"("Microtonal")", "unknown variant `Microtonal`"},
      {R"({"Mts": 1})", "invalid type"},
      {"1", "invalid type"},
  };
  for (const auto& [text, part] : refused) {
    const auto r = core::parse_json_as<M>(text);
    ASSERT_FALSE(r.ok()) << text;
    // Only a part of the error text is matched, so the wording around it may change freely.
    EXPECT_NE(r.error().find(part), std::string::npos) << text << " -> " << r.error();
  }
}

}  // namespace
}  // namespace quorindel::model
