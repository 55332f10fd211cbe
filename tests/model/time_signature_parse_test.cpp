// Meter text parsing (exact user-facing messages), display and JSON.
#include "model/time_signature.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json_record.hpp"

namespace quorindel::model {
namespace {

struct ParseCase {
  std::string input;
  TimeSignature expected;  // used when `error` is empty
  std::string error;
};

TEST(ParseTimeSignature, TableOfInputsResultsAndMessages) {
  const std::string kForm = "Use numerator/denominator form (e.g. 7/8), got ";
  const std::string kZero = "Numerator and denominator must be greater than zero";
  const std::string kLimit = "Numerator and denominator must be ≤ 64";
  const ParseCase cases[] = {
      {"7/8", {7, 8}, ""},
      {"  7/8 \t", {7, 8}, ""},
      {"\u00a0\u30007/8\u2003", {7, 8}, ""},  // Unicode white space around the text
      {"4/4 + 3/4", {7, 4}, ""},
      {"3/8+3/8+2/8", {8, 8}, ""},
      {"4/4+3/8", {4, 4}, ""},                 // differing denominators: the first part
      {"+3/4", {3, 4}, ""},                    // empty first part dropped
      {"3/4++", {3, 4}, ""},
      {"7/5", {7, 5}, ""},                     // no power of two needed
      {"+7/+8", {}, "Invalid denominator in '7/'"},  // "+" splits parts before numbers are read
      {" 7 / 8 ", {7, 8}, ""},
      {"64/64", {64, 64}, ""},
      {"64/4+64/4", {128, 4}, ""},             // a sum may pass 64
      {"", {}, "Enter a time signature (e.g. 7/8 or 4/4+3/4)"},
      {" \n ", {}, "Enter a time signature (e.g. 7/8 or 4/4+3/4)"},
      {"+", {}, "Invalid time signature"},
      {" + + ", {}, "Invalid time signature"},
      {"0/4", {}, kZero},
      {"0/65", {}, kZero},                     // the zero test comes first
      {"4/0", {}, kZero},
      {"65/4", {}, kLimit},
      {"4/65", {}, kLimit},
      {"7", {}, kForm + "'7'"},
      {"3/4+x", {}, kForm + "'x'"},
      {" 3/4 + 9 ", {}, kForm + "'9'"},
      {"-3/4", {}, "Invalid numerator in '-3/4'"},
      {"x/4", {}, "Invalid numerator in 'x/4'"},
      {"/4", {}, "Invalid numerator in '/4'"},
      {"+/4", {}, "Invalid numerator in '/4'"},
      {"4294967296/4", {}, "Invalid numerator in '4294967296/4'"},  // overflows 32 bits
      {"4294967295/4", {}, kLimit},
      {"1.5/4", {}, "Invalid numerator in '1.5/4'"},
      {"4/4/4", {}, "Invalid denominator in '4/4/4'"},
      {"4/", {}, "Invalid denominator in '4/'"},
      {"4/x+0/0", {}, "Invalid denominator in '4/x'"},  // the first failing part decides
      {"4/4+0/4", {}, kZero},
      {"\uff14/4", {}, "Invalid numerator in '\uff14/4'"},  // only ASCII digits
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("input: \"" + c.input + "\"");
    const auto result = parse_time_signature(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, c.expected);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(ParseSingleSignature, QuotesTheTrimmedPart) {
  EXPECT_EQ(parse_single_signature("  x/4 ").error(), "Invalid numerator in 'x/4'");
  EXPECT_EQ(parse_single_signature("4/4+3/4").error(), "Invalid denominator in '4/4+3/4'");
  EXPECT_EQ(*parse_single_signature(" 12 /\t16"), (TimeSignature{12, 16}));
  EXPECT_EQ(*parse_single_signature("+7/+8"), (TimeSignature{7, 8}));  // a number may carry a leading plus
  EXPECT_EQ(parse_single_signature("+/4").error(), "Invalid numerator in '+/4'");  // a plus alone is no number
  EXPECT_EQ(parse_single_signature("+-7/8").error(), "Invalid numerator in '+-7/8'");
}

TEST(TrimUnicodeSpace, StopsAtOtherCharactersAndMalformedBytes) {
  EXPECT_EQ(trim_unicode_space("\u2028\u0085a b\u205f\u202f"), "a b");
  EXPECT_EQ(trim_unicode_space("\u200b7/8"), "\u200b7/8");  // zero-width space is not white space
  const std::string malformed = std::string("\xa0") + "7/8 \xe3\x80";  // stray continuation, cut sequence
  EXPECT_EQ(trim_unicode_space(malformed), malformed.substr(0, malformed.size() - 3) + " \xe3\x80");
  EXPECT_EQ(trim_unicode_space(" \t "), "");
}

// Only well-formed UTF-8 is white space: overlong forms of a space (C0 A0 is
// U+0020 in two bytes), of U+00A0 and U+3000 are not, on either side.
TEST(TrimUnicodeSpace, OverlongFormsAreNotWhiteSpace) {
  const std::string overlong[] = {"\xC0\xA0", "\xC1\x80", "\xE0\x82\xA0", "\xF0\x83\x80\x80", "\xE0\x80\xA0"};
  for (const std::string& bytes : overlong) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(trim_unicode_space(bytes + "7/8"), bytes + "7/8");
    EXPECT_EQ(trim_unicode_space("7/8" + bytes), "7/8" + bytes);
    EXPECT_FALSE(parse_time_signature(bytes + "7/8").ok());
  }
  // Surrogates and values above U+10FFFF stop trimming as well; the
  // well-formed spaces around them still go.
  EXPECT_EQ(trim_unicode_space(" \xED\xA0\x80 "), "\xED\xA0\x80");
  EXPECT_EQ(trim_unicode_space("\u3000\xF4\x90\x80\x80\u00A0"), "\xF4\x90\x80\x80");
  EXPECT_EQ(parse_time_signature("\u00A07/8\u3000").value(), (TimeSignature{7, 8}));
}

TEST(TimeSignatureValue, DisplayAndBarLength) {
  EXPECT_EQ(TimeSignature{}.display(), "0/0");
  EXPECT_EQ((TimeSignature{7, 8}.display()), "7/8");
  EXPECT_EQ(TimeSignature{}.bar_length_beats(), 1.0);
  EXPECT_EQ((TimeSignature{7, 8}.bar_length_beats()), 7.0);
}

TEST(TimeSignatureJson, BothKeysRequired) {
  EXPECT_EQ(core::write_json(TimeSignature{7, 8}).dump(), R"({"beats_per_bar":7,"note_value":8})");
  EXPECT_EQ(*core::parse_json_as<TimeSignature>(R"({"note_value": 8, "beats_per_bar": 7, "x": null})"),
            (TimeSignature{7, 8}));
  EXPECT_EQ(*core::parse_json_as<TimeSignature>("[5, 4]"), (TimeSignature{5, 4}));
  for (const char* bad : {R"({"beats_per_bar": 7})", R"({"beats_per_bar": 7.0, "note_value": 8})",
                          R"({"beats_per_bar": -1, "note_value": 8})",
                          R"({"beats_per_bar": 4294967296, "note_value": 8})",
                          R"({"beats_per_bar": 7, "note_value": 8, "note_value": 4})", "[5]", "[5, 4, 1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(core::parse_json_as<TimeSignature>(bad).ok());
  }
}

}  // namespace
}  // namespace quorindel::model
