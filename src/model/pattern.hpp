#pragma once
// Patterns: the reusable unit of music that the playlist places on its lanes.
// A pattern is a list of bars played back to back, each with its notes, its
// head rhythm trees and its meter, played by one instrument, with optional
// tuning overrides and its own automation.
//
// Time inside a pattern (64-bit beats): bar k starts at the sum of the
// `beats_per_bar` of bars 0 .. k-1; a note sounds at bar start + start_beat +
// start_offset_ticks / 1920 and lasts max(duration, 0) beats. In 4/4 bars a
// note with start_beat 1 and 960 ticks in the second bar sounds at beat 5.5.
//
// Length (total_beats, single precision, never below 1):
//   BarMode     bars 4/4, 3/4, 7/8 -> 14 (the denominator plays no part);
//               no bars, or one bar of 0 beats -> 1
//   FreeLength  free_length_beats 6.5 -> 6.5; 0.25 -> 1
//
// normalize_for_mode makes the bars fit the mode: FreeLength keeps exactly one
// bar whose length is ceil(free_length_beats), at least 1 (6.5 -> 7);
// BarMode gives a pattern without bars one 4/4 bar with two one-division heads.
//
// JSON keys (the project file composes these):
//   pattern  "automation", "bars", "color" [r, g, b], "free_length_beats", "id",
//            "instrument_id" (or null), "length_mode" ("BarMode"/"FreeLength"),
//            "name", "tuning" (or null)
//   bar      "beats_per_bar", "head_rhythms", "note_value", "notes",
//            "tuning" (or null)
//   note     "duration", "note", "pan", "sample_id", "start_beat",
//            "start_offset_ticks", "volume"; all seven required, or the array
//            [note, start_beat, start_offset_ticks, duration, sample_id,
//            volume, pan] of exactly seven values

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/automation.hpp"
#include "model/record_fields.hpp"
#include "model/rhythm_tree.hpp"
#include "model/sample.hpp"
#include "model/time_signature.hpp"
#include "model/tuning.hpp"

namespace quorindel::model {

// Ticks per beat of a note's extra start offset.
inline constexpr double kTicksPerBeat = 1920.0;

// One note of a bar.
struct SequencedNote {
  std::int16_t note = 0;            // scale step, through the bar's effective tuning
  float start_beat = 0.0f;          // beats from the start of its bar
  double start_offset_ticks = 0.0;  // extra start offset, 1/1920 beat each
  float duration = 1.0f;            // beats; a negative value counts as 0
  SampleId sample_id = 0;           // played when the instrument has no sample of its own
  float volume = 1.0f;              // 0 .. 1
  float pan = 0.0f;                 // -1 (left) .. 1 (right)

  // start_beat + start_offset_ticks / 1920, in beats from the bar start.
  double start_in_bar_beats() const noexcept {
    return static_cast<double>(start_beat) + start_offset_ticks / kTicksPerBeat;
  }
  // The sounding length: duration, at least 0 (NaN gives 0).
  double duration_beats() const noexcept;
  // Stores a bar-relative position the way the piano roll does: the whole
  // beat (rounded down) in start_beat, the rest times 1920 in the ticks.
  // 2.75 -> start_beat 2, ticks 1440.
  void set_start_in_bar(double beats) noexcept;

  bool operator==(const SequencedNote&) const = default;
};

struct PatternBar {
  std::vector<SequencedNote> notes;        // in no required order
  std::vector<RhythmNode> head_rhythms;    // head trees, each spread over the bar
  std::optional<Tuning> tuning;            // bar-level tuning override
  TimeSignature time_signature{4, 4};      // beats_per_bar is the bar length in beats

  bool operator==(const PatternBar&) const = default;
};

enum class PatternLengthMode : std::uint8_t {
  BarMode = 0,     // the length is the sum of the bars
  FreeLength = 1,  // the length is free_length_beats; the pattern keeps one bar
};

struct Pattern {
  std::uint64_t id = 0;                              // unique within the document
  std::string name;
  std::array<std::uint8_t, 3> color{100, 150, 200};  // red, green, blue
  std::optional<std::uint64_t> instrument_id;        // the instrument playing it
  std::vector<PatternBar> bars;                      // played back to back
  PatternAutomation automation;
  std::optional<Tuning> tuning;                      // pattern-level override
  PatternLengthMode length_mode = PatternLengthMode::BarMode;
  float free_length_beats = 16.0f;                   // the length in FreeLength mode

  // The playing length in beats, at least 1 (see the header comment).
  float total_beats() const noexcept;
  // The editor's ruler length: total_beats().
  float editor_length_beats() const noexcept { return total_beats(); }
  // Beats from the pattern start to the start of bar `index` (index may be
  // bars.size(), the end of the last bar).
  double bar_start_beats(std::size_t index) const noexcept;
  // Where a note of bar `index` sounds, in beats from the pattern start.
  double note_start_beats(std::size_t index, const SequencedNote& note) const noexcept {
    return bar_start_beats(index) + note.start_in_bar_beats();
  }
  // Repairs the bars to fit length_mode (see the header comment).
  void normalize_for_mode();

  bool operator==(const Pattern&) const = default;
};

template <>
struct RecordFieldTable<SequencedNote> {
  using N = SequencedNote;
  static constexpr auto fields = std::make_tuple(
      record_field("note", &N::note), record_field("start_beat", &N::start_beat),
      record_field("start_offset_ticks", &N::start_offset_ticks), record_field("duration", &N::duration),
      record_field("sample_id", &N::sample_id), record_field("volume", &N::volume), record_field("pan", &N::pan));
};

template <>
struct RecordFieldTable<PatternBar> {
  using B = PatternBar;
  static constexpr auto fields = std::make_tuple(
      nested_record_field("beats_per_bar", &B::time_signature, &TimeSignature::beats_per_bar),
      nested_record_field("note_value", &B::time_signature, &TimeSignature::note_value),
      record_field("tuning", &B::tuning), record_field("notes", &B::notes),
      record_field("head_rhythms", &B::head_rhythms));
};

template <>
struct RecordFieldTable<Pattern> {
  using P = Pattern;
  static constexpr auto fields = std::make_tuple(
      record_field("id", &P::id), record_field("name", &P::name), record_field("color", &P::color),
      record_field("instrument_id", &P::instrument_id), record_field("length_mode", &P::length_mode),
      record_field("free_length_beats", &P::free_length_beats), record_field("tuning", &P::tuning),
      record_field("automation", &P::automation), record_field("bars", &P::bars));
};

// A head tree of one division, no sample, volume 1, pan 0, no children.
RhythmNode single_division_head();

// The first pattern with that id, or nullptr.
const Pattern* pattern_by_id(const std::vector<Pattern>& patterns, std::uint64_t id) noexcept;
Pattern* pattern_by_id(std::vector<Pattern>& patterns, std::uint64_t id) noexcept;

core::Json to_json_value(const SequencedNote& note);
void from_json_value(const core::Json& value, SequencedNote& note);
core::Json to_json_value(const PatternBar& bar);
void from_json_value(const core::Json& value, PatternBar& bar);
core::Json to_json_value(PatternLengthMode mode);
void from_json_value(const core::Json& value, PatternLengthMode& mode);
core::Json to_json_value(const Pattern& pattern);
void from_json_value(const core::Json& value, Pattern& pattern);

}  // namespace quorindel::model
