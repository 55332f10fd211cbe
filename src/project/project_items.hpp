#pragma once
// The items of a project file — pattern, bar and note — as the project
// reader takes them: every key optional, a value of the wrong kind replaced by
// the item's default, nothing ever failing. (Instruments and buses read the
// same way through model::read_instrument_lenient and model::read_bus_lenient;
// every item is written by its model record's to_json_value.)
//
// Terms: "number" is any JSON number; "unsigned" a JSON integer that is not
// negative and has no fraction or exponent, stored by keeping its low bits;
// a "shape" is read with its record's strict rules, and one that fails counts
// as unusable. A value that is not an object reads as an object with no keys.
//
// Pattern
//   id                 unsigned, else 0
//   name               text (an empty text stays empty), else "Pattern"
//   color              the first three of an array of at least 3, each
//                      unsigned (low 8 bits) else 100 / 150 / 200 in its place;
//                      anything else (100, 150, 200)
//   instrument_id      unsigned, else none
//   length_mode        "BarMode" or "FreeLength" (or {"FreeLength": null}),
//                      else BarMode
//   free_length_beats  number, else 16.0
//   tuning             a Tuning shape, else none (null too)
//   automation         a PatternAutomation shape, else both lanes empty
//   bars               a non-empty array: one bar per element; else no bars
// Bar
//   beats_per_bar, note_value   unsigned (low 32 bits: 4294967300 -> 4), else 4
//   tuning             a Tuning shape, else none
//   notes              an array: each element that reads as a note, in order;
//                      the others are skipped one by one
//   head_rhythms       a list of RhythmNode shapes, all usable and not empty;
//                      else two heads of one division (default_bar_heads)
// Note: the strict SequencedNote record — an object with all seven keys or
// the array of the seven values — or nothing.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json_fwd.hpp"
#include "model/pattern.hpp"
#include "model/rhythm_tree.hpp"

namespace quorindel::project {

inline constexpr std::string_view kReadDefaultPatternName = "Pattern";
inline constexpr float kReadDefaultFreeLengthBeats = 16.0f;
inline constexpr std::uint32_t kReadDefaultBeatsPerBar = 4;
inline constexpr std::uint32_t kReadDefaultNoteValue = 4;

// The heads a bar gets when its file gives none it can use: two nodes of one
// division, no sample, volume 1.0, pan 0.0, no children.
std::vector<model::RhythmNode> default_bar_heads();

// One element of a project's "patterns" array.
model::Pattern read_pattern_lenient(const core::Json& value);

// One element of a pattern's "bars" array.
model::PatternBar read_bar_lenient(const core::Json& value);

// One element of a bar's "notes" array; nullopt when it is not a whole note
// (a key missing, a value out of range or of the wrong kind).
std::optional<model::SequencedNote> read_note_lenient(const core::Json& value);

}  // namespace quorindel::project
