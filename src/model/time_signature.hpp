#pragma once
// A meter (time signature) and the parser for the meter text the user types.
//
//   parse_time_signature(" 4/4 + 3/4 ")  -> 7/4   (parts with one denominator add up)
//   parse_time_signature("4/4+3/8")      -> 4/4   (differing denominators: the first part)
//   parse_time_signature("65/4")         -> "Numerator and denominator must be ≤ 64"
//   TimeSignature{7, 8}.display()        == "7/8"
//
// Only the numerator sets a length: a bar lasts `beats_per_bar` beats, and
// wherever a bar length is needed a numerator of 0 counts as 1 beat
// (bar_length_beats). The denominator is carried and displayed only.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_fwd.hpp"
#include "core/result.hpp"

namespace quorindel::model {

struct TimeSignature {
  std::uint32_t beats_per_bar = 0;  // numerator: beats in one bar
  std::uint32_t note_value = 0;     // denominator: display only

  // "{beats_per_bar}/{note_value}": 7/8; the default shows 0/0.
  std::string display() const;

  // The bar length in beats: beats_per_bar, with 0 counted as 1.
  double bar_length_beats() const noexcept { return beats_per_bar == 0 ? 1.0 : static_cast<double>(beats_per_bar); }

  friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

// Parses meter text: one "n/d" part or several joined by "+". White space
// (Unicode) around the text and around each part is ignored; empty parts are
// dropped. Several parts sharing one denominator give the sum of their
// numerators (not limited to 64); parts with differing denominators give the
// first part. Failure texts, shown to the user as they are:
//   "Enter a time signature (e.g. 7/8 or 4/4+3/4)"   empty text
//   "Invalid time signature"                          only "+" and spaces
//   or the first failing part's text from parse_single_signature.
core::Result<TimeSignature> parse_time_signature(std::string_view text);

// Parses one "n/d" part: both numbers unsigned decimal (an optional leading
// "+"), each in 1..64; the denominator need not be a power of two (7/5 is
// fine). Failure texts ('{}' is the trimmed part):
//   "Use numerator/denominator form (e.g. 7/8), got '{}'"
//   "Invalid numerator in '{}'"      "Invalid denominator in '{}'"
//   "Numerator and denominator must be greater than zero"   (checked first)
//   "Numerator and denominator must be ≤ 64"
core::Result<TimeSignature> parse_single_signature(std::string_view text);

// Trims Unicode white space (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends of
// UTF-8 text.
std::string_view trim_unicode_space(std::string_view text) noexcept;

// JSON: {"beats_per_bar": unsigned, "note_value": unsigned}, both required.
core::Json to_json_value(const TimeSignature& signature);
void from_json_value(const core::Json& value, TimeSignature& signature);

}  // namespace quorindel::model
