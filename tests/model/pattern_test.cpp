// Patterns, bars and notes: length in both modes, the mode repair, note
// timing, lookup, and the JSON forms.
#include "model/pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

// Sets only the meter and leaves notes, heads and tuning at their defaults. Beats are counted in
// the bar's own note value, so bar_of(7, 8) is seven beats long.
PatternBar bar_of(std::uint32_t beats, std::uint32_t note_value = 4) {
  PatternBar bar;
  bar.time_signature = TimeSignature{beats, note_value};
  return bar;
}

// Does not call normalize_for_mode, so an empty list really gives a pattern without bars, which
// the length and repair tests need.
Pattern bar_mode(std::initializer_list<PatternBar> bars) {
  Pattern p;
  p.length_mode = PatternLengthMode::BarMode;
  p.bars = bars;
  return p;
}

// The extra 4/4 bars let a test show that free length ignores them: 6.5 beats with three bars is
// still 6.5, not 12.
Pattern free_length(float beats, std::size_t bar_count = 0) {
  Pattern p;
  p.length_mode = PatternLengthMode::FreeLength;
  p.free_length_beats = beats;
  for (std::size_t i = 0; i < bar_count; ++i) p.bars.push_back(bar_of(4));
  return p;
}

// Bar mode adds up beats_per_bar without scaling by the note value, so 4/4 + 3/4 + 7/8 is 4 + 3 +
// 7 = 14. Both modes have a minimum of one beat, which also covers a pattern without bars, a
// negative length and NaN.
TEST(PatternLength, TotalBeatsInBothModes) {
  struct Case {
    const char* what;
    Pattern pattern;
    float beats;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The huge-bar row pins the float sum: 16777216 is 2^24, where adding 1 is lost in single
  // precision. Summing in integers or doubles first could give another result.
  const Case cases[] = {
      {"4/4 + 3/4 + 7/8", bar_mode({bar_of(4), bar_of(3), bar_of(7, 8)}), 14.0f},
      {"6/8 is six beats like 6/4", bar_mode({bar_of(6, 8)}), 6.0f},
      {"no bars", bar_mode({}), 1.0f},
      {"one bar of 0 beats", bar_mode({bar_of(0)}), 1.0f},
      {"huge bars sum in single precision", bar_mode({bar_of(16777216), bar_of(1)}), 16777216.0f},
      {"free 6.5", free_length(6.5f, 3), 6.5f},
      {"free 0.25", free_length(0.25f), 1.0f},
      {"free negative", free_length(-3.0f), 1.0f},
      {"free NaN", free_length(nan), 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pattern.total_beats(), c.beats) << c.what;
    // The editor length must agree with the total, including the one-beat minimum.
    EXPECT_EQ(c.pattern.editor_length_beats(), c.beats) << c.what;
  }
}

// The bar length is the free length rounded up, at least 1 and at most the largest 32-bit value:
// 6.5 gives 7, 0.25 gives 1, and 1e20 stops at 4294967295. The limits must be applied before the
// conversion, since converting an out-of-range float or NaN to an integer is undefined.
TEST(PatternLength, NormalizeFreeLengthKeepsOneBarOfTheRoundedUpLength) {
  struct Case {
    float free_beats;
    std::size_t bars_before;
    std::uint32_t bar_beats;
  };
  for (const Case c : {Case{6.5f, 0, 7}, Case{0.25f, 0, 1}, Case{6.5f, 3, 7}, Case{8.0f, 1, 8}, Case{-2.0f, 2, 1},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0, 1}, Case{1e20f, 0, 4294967295u}}) {
    Pattern p = free_length(c.free_beats, c.bars_before);
    if (c.bars_before > 0) {
      p.bars[0].notes.push_back(SequencedNote{});
      // With two or three bars the rhythm goes into the second bar, which is dropped. With one bar
      // the index wraps to 0, so the rhythm sits in the bar that must be kept.
      p.bars[1 % c.bars_before].head_rhythms.push_back(RhythmNode{});
    }
    const Pattern before = p;
    p.normalize_for_mode();
    // Fatal, because the checks below index the first bar.
    ASSERT_EQ(p.bars.size(), 1u) << c.free_beats;
    EXPECT_EQ(p.bars[0].time_signature.beats_per_bar, c.bar_beats) << c.free_beats;
    if (c.bars_before == 0) {
      // A new bar: no notes, one one-division head, no tuning, note value 4.
      EXPECT_TRUE(p.bars[0].notes.empty());
      // A single head is expected whatever the bar length, here even for seven beats; the default
      // bar of BarMode gets two.
      EXPECT_EQ(p.bars[0].head_rhythms, std::vector<RhythmNode>{single_division_head()});
      EXPECT_FALSE(p.bars[0].tuning.has_value());
      EXPECT_EQ(p.bars[0].time_signature.note_value, 4u);
    } else {
      // The first bar keeps its notes, heads and meter denominator.
      EXPECT_EQ(p.bars[0].notes, before.bars[0].notes);
      EXPECT_EQ(p.bars[0].head_rhythms, before.bars[0].head_rhythms);
    }
  }
}

// With no bars, the repair adds one 4/4 bar with two one-division heads, so the total becomes 4
// instead of the one-beat minimum.
TEST(PatternLength, NormalizeBarModeFillsOnlyAnEmptyPattern) {
  Pattern empty = bar_mode({});
  empty.normalize_for_mode();
  ASSERT_EQ(empty.bars.size(), 1u);
  EXPECT_EQ(empty.bars[0].time_signature, (TimeSignature{4, 4}));
  EXPECT_EQ(empty.bars[0].head_rhythms, (std::vector<RhythmNode>{single_division_head(), single_division_head()}));
  EXPECT_TRUE(empty.bars[0].notes.empty());
  EXPECT_FALSE(empty.bars[0].tuning.has_value());
  EXPECT_EQ(empty.total_beats(), 4.0f);

  // The bar of 0 beats is included on purpose: BarMode repair must leave existing bars alone, even
  // odd ones.
  Pattern full = bar_mode({bar_of(3), bar_of(0), bar_of(7, 8)});
  const Pattern before = full;
  full.normalize_for_mode();
  EXPECT_EQ(full, before);
}

// A beat has 1920 ticks, so 960 ticks are half a beat. A note in the second bar at beat 1 starts
// at 4 + 1 + 0.5 = 5.5.
TEST(PatternTime, NoteStartsAddBarStartsBeatAndTicks) {
  Pattern p = bar_mode({bar_of(4), bar_of(4)});
  SequencedNote n;
  n.start_beat = 1.0f;
  n.start_offset_ticks = 960.0;
  EXPECT_EQ(p.note_start_beats(1, n), 5.5);
  EXPECT_EQ(p.bar_start_beats(0), 0.0);
  // An index one past the last bar is allowed and gives the end of the pattern, 4 + 4 = 8.
  EXPECT_EQ(p.bar_start_beats(2), 8.0);

  SequencedNote roll;
  // The position is split into a whole beat and ticks: 2.75 becomes beat 2 and 0.75 * 1920 = 1440
  // ticks. Reading it back must give the same value.
  roll.set_start_in_bar(2.75);
  EXPECT_EQ(roll.start_beat, 2.0f);
  EXPECT_EQ(roll.start_offset_ticks, 1440.0);
  EXPECT_EQ(roll.start_in_bar_beats(), 2.75);

  // A negative duration stays in the field but reads as 0, so a note's end cannot come before its
  // start.
  n.duration = -2.0f;
  EXPECT_EQ(n.duration_beats(), 0.0);
  n.duration = 0.5f;
  EXPECT_EQ(n.duration_beats(), 0.5);
}

// The result points into the vector passed in, so it is valid only while that vector lives and
// does not reallocate. Ids may repeat; the lookup then stops at the first match, and an unknown id
// gives null.
TEST(PatternLookup, ByIdGivesTheFirstMatch) {
  std::vector<Pattern> patterns(3);
  patterns[0].id = 3;
  patterns[1].id = 7;
  patterns[2].id = 7;
  patterns[2].name = "second seven";
  const std::vector<Pattern>& read_only = patterns;
  EXPECT_EQ(pattern_by_id(read_only, 7), &patterns[1]);
  EXPECT_EQ(pattern_by_id(patterns, 3), &patterns[0]);
  EXPECT_EQ(pattern_by_id(patterns, 4), nullptr);
  EXPECT_EQ(pattern_by_id(std::vector<Pattern>{}, 0), nullptr);
}

// Notes and heads sit two vectors deep. If a copy shared that storage, editing the copy would
// change the original too.
TEST(PatternCopy, IsDeep) {
  Pattern p = bar_mode({bar_of(4)});
  p.bars[0].notes.push_back(SequencedNote{});
  p.bars[0].head_rhythms.push_back(single_division_head());
  p.tuning = Tuning{};
  Pattern copy = p;
  copy.bars[0].notes[0].note = 5;
  copy.bars[0].head_rhythms[0].divisions = 3;
  EXPECT_EQ(p.bars[0].notes[0].note, 0);
  EXPECT_EQ(p.bars[0].head_rhythms[0].divisions, 1u);
}

// [SECTION] JSON

TEST(NoteJson, WritesSevenSortedKeys) {
  // The exact text is compared, so both the key order and the number format are pinned. Floats are
  // widened to double before they are written, which is why 0.3f appears as 0.30000001192092896.
  SequencedNote n;
  n.note = -3;
  n.start_beat = 0.3f;
  n.start_offset_ticks = 480.5;
  n.duration = 1.0f;
  // This id does not fit a signed 64-bit integer or a double exactly, so it must be written as an
  // unsigned integer to keep its value.
  n.sample_id = 18446744073709551615ull;  // all bits: no sample assigned
  n.volume = 0.8f;
  n.pan = -1.0f;
  EXPECT_EQ(core::write_json(n).dump(),
            R"({"duration":1.0,"note":-3,"pan":-1.0,"sample_id":18446744073709551615,"start_beat":0.30000001192092896,)"
            R"("start_offset_ticks":480.5,"volume":0.800000011920929})");
}

// The array form gives the values in the order of the first object row: note, start beat, ticks,
// duration, sample, volume, pan. In the object form the key order is free and unknown keys are
// ignored, but a missing or repeated key is refused.
TEST(NoteJson, ObjectOrExactlySevenValues) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"note":2,"start_beat":1,"start_offset_ticks":960,"duration":0.5,"sample_id":4,"volume":1,"pan":0})", true},
      {R"({"pan":0,"volume":1,"sample_id":4,"duration":0.5,"start_offset_ticks":960,"start_beat":1,"note":2,"x":[]})",
       true},
      {R"([2, 1, 960, 0.5, 4, 1, 0])", true},
      {R"([2, 1, 960, 0.5, 4, 1])", false},           // six values
      {R"([2, 1, 960, 0.5, 4, 1, 0, 0])", false},     // eight values
      {R"({"note":2,"start_beat":1,"start_offset_ticks":960,"duration":0.5,"sample_id":4,"volume":1})", false},
      {R"({"note":2,"note":2,"start_beat":1,"start_offset_ticks":960,"duration":0.5,"sample_id":4,"volume":1,"pan":0})",
       false},                                        // repeated key
      {R"([2, 1, 960, 0.5, 4.0, 1, 0])", false},      // sample_id not an integer
      {R"([2, 1, 960, 0.5, -1, 1, 0])", false},       // sample_id negative
      {R"([40000, 1, 960, 0.5, 4, 1, 0])", false},    // note beyond 16 bits
      {R"([2, "1", 960, 0.5, 4, 1, 0])", false},      // start_beat a string
      {R"([2, null, 960, 0.5, 4, 1, 0])", false},     // null does not read back
  };
  for (const Case& c : cases) {
    const auto r = core::parse_json_as<SequencedNote>(c.text);
    // The error text is read only when parsing failed, so a successful result is not asked for
    // one.
    EXPECT_EQ(r.ok(), c.ok) << c.text << (r.ok() ? "" : " -> " + r.error());
    if (r.ok()) {
      EXPECT_EQ(r->note, 2);
      // Beat 1 plus 960 of 1920 ticks is 1.5; this would catch the two start fields being swapped
      // in the array form.
      EXPECT_EQ(r->start_in_bar_beats(), 1.5);
      EXPECT_EQ(r->sample_id, 4u);
    }
  }
}

TEST(PatternJson, LengthModeNames) {
  EXPECT_EQ(core::write_json(PatternLengthMode::BarMode).dump(), R"("BarMode")");
  EXPECT_EQ(core::write_json(PatternLengthMode::FreeLength).dump(), R"("FreeLength")");
  EXPECT_EQ(core::parse_json_as<PatternLengthMode>(R"({"FreeLength": null})").value(), PatternLengthMode::FreeLength);
  // Names are case-sensitive, and the object form must hold exactly one key with null as its
  // value.
  for (const char* bad : {R"("barmode")", R"("Other")", R"({"BarMode": 1})", R"({"BarMode": null, "x": null})", "0"}) {
    EXPECT_FALSE(core::parse_json_as<PatternLengthMode>(bad).ok()) << bad;
  }
}

TEST(PatternJson, BarAndPatternKeysAndNulls) {
  Pattern p = bar_mode({bar_of(7, 8)});
  p.id = 5;
  p.name = "Pattern 5";
  p.color = {1, 2, 255};
  p.bars[0].head_rhythms.push_back(single_division_head());
  const core::Json j = core::write_json(p);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Comparing the whole list catches an added key as well as a missing one. Keys come out in
  // sorted order, not in the order of the fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"automation", "bars", "color", "free_length_beats", "id", "instrument_id",
                                            "length_mode", "name", "tuning"}));
  // An optional without a value is written as null instead of being left out, so the key list does
  // not depend on which ones are set.
  EXPECT_TRUE(j["instrument_id"].is_null());
  EXPECT_TRUE(j["tuning"].is_null());
  EXPECT_EQ(j["color"].dump(), "[1,2,255]");
  EXPECT_EQ(j["length_mode"], "BarMode");
  const core::Json& bar = j["bars"][0];
  std::vector<std::string> bar_keys;
  for (const auto& [k, v] : bar.items()) bar_keys.push_back(k);
  // The meter is written as two keys of the bar itself, beats_per_bar and note_value, not as a
  // nested object.
  EXPECT_EQ(bar_keys, (std::vector<std::string>{"beats_per_bar", "head_rhythms", "note_value", "notes", "tuning"}));
  EXPECT_EQ(bar["beats_per_bar"], 7);
  EXPECT_EQ(bar["note_value"], 8);
  EXPECT_TRUE(bar["tuning"].is_null());
}

TEST(PatternJson, RoundTrips) {
  Pattern p = free_length(6.5f);
  // Supplies the single bar that is filled below. It holds 7 beats while free_length_beats stays
  // 6.5, so the round trip must keep both values.
  p.normalize_for_mode();
  p.id = 9;
  p.name = "Loop";
  p.instrument_id = 2;
  p.tuning = Tuning{Tuning::EqualDivisions{19, 1}};
  p.bars[0].tuning = Tuning{};
  SequencedNote n;
  n.note = -7;
  n.start_beat = 3.0f;
  n.start_offset_ticks = 17.25;
  n.duration = 0.75f;
  n.sample_id = 11;
  n.volume = 0.5f;
  n.pan = 0.25f;
  // Two equal notes, to show that duplicates survive the round trip.
  p.bars[0].notes = {n, n};
  const auto back = core::parse_json_as<Pattern>(core::write_json(p).dump());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);
  // A missing required key fails the pattern; a bad note fails it too.
  core::Json j = core::write_json(p);
  j.erase("bars");
  EXPECT_FALSE(core::try_read_json<Pattern>(j).ok());
  j = core::write_json(p);
  // Only the second note is damaged, so the reader must check past the first list element and pass
  // the error up through the bar to the pattern.
  j["bars"][0]["notes"][1].erase("pan");
  EXPECT_FALSE(core::try_read_json<Pattern>(j).ok());
}

}  // namespace
}  // namespace quorindel::model
