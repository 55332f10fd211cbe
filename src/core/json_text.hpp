#pragma once
// Exact JSON text for files whose bytes matter: project files, and any
// fixed-layout writer (settings, caches) that needs the same number form.
//
// dump_pretty_exact lays a value out as
//   {
//     "bpm": 120.0,
//     "name": "Bass \"low\"",
//     "notes": [],
//     "tags": [
//       1,
//       -2
//     ]
//   }
// - two spaces per level, one key or element per line, ": " after a key,
//   "," at the end of every line but the last of a container;
// - an empty array is "[]", an empty object "{}";
// - keys in ascending byte order (nlohmann objects are sorted maps already);
// - strings as UTF-8; only '"', '\\' and control characters below U+0020 are
//   escaped (\" \\ \n \r \t \b \f, else \u00XX with lowercase hex); U+007F
//   and every non-ASCII character are written as they are; a byte sequence
//   that is not valid UTF-8 is written as U+FFFD, so the file always reads back;
// - no line break after the closing bracket or brace.
//
// Numbers: integers plainly; floats by format_shortest_f64.
//
// [SECTION] numbers
// [SECTION] strings
// [SECTION] documents

#include <string>
#include <string_view>

#include "core/json_fwd.hpp"

namespace quorindel::core {

// [SECTION] numbers -----------------------------------------------------------

// The shortest decimal text that reads back as exactly `value`, always with a
// decimal point or an exponent so it reads back as a float:
//   120.0 -> "120.0", 0.8f widened -> "0.800000011920929",
//   0.3f widened -> "0.30000001192092896", -0.0 -> "-0.0",
//   1e15 -> "1000000000000000.0", 1e16 -> "1e16", 1.234e16 -> "1.234e16",
//   0.00001 -> "0.00001", 0.000001 -> "1e-6", 1.5e-7 -> "1.5e-7",
//   5e-324 -> "5e-324".
// Plain notation is used when the decimal exponent of the leading digit is
// between -5 and 15 inclusive; otherwise "d.ddde<exp>" with no '+' and no
// leading zeros in the exponent. Not finite (NaN, ±infinity) gives "null".
std::string format_shortest_f64(double value);

// Appends format_shortest_f64(value) to `out`.
void append_shortest_f64(std::string& out, double value);

// [SECTION] strings -----------------------------------------------------------

// Appends `text` as a quoted JSON string with the escapes described above.
// Example: a"b<newline>c<U+0001> -> "a\"b\nc\u0001"
void append_json_string(std::string& out, std::string_view text);

// [SECTION] documents ---------------------------------------------------------

// The whole value in the exact pretty layout above. Throws std::invalid_argument
// for values that have no JSON text (binary values, discarded values).
std::string dump_pretty_exact(const Json& value);

// The same text appended to `out`, so a caller writing a large document can
// reserve the room first (growing an 80 MB string step by step costs more
// than laying it out).
void append_pretty_exact(std::string& out, const Json& value);

// The text `value` has when it sits `level` containers deep in a document:
// its inner lines are indented for that depth and its first line is not (the
// caller has written the indent or the key before it). Level 0 is
// append_pretty_exact. Lets a writer lay a large document out piece by piece:
//   append_pretty_exact_at(out, Json::array({1}), 1) appends "[\n    1\n  ]".
void append_pretty_exact_at(std::string& out, const Json& value, int level);

}  // namespace quorindel::core
