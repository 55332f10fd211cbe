/*
 * Pins, byte for byte, the text written for doubles, strings and whole documents. Tables fix the
 * number and escape forms, then random doubles are read back and compared bit by bit. Documents
 * are checked against literal text and against the library's own `dump(2)`, using only values that
 * both print alike. The random generators have constant seeds, so a failing double or tree turns
 * up again on the next run.
 */
#include "core/json_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/json_record.hpp"

namespace quorindel::core {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

// 32-bit floats reach the writer widened to double, so 0.7f prints as the shortest decimal that
// identifies the widened value, 0.699999988079071, and not as 0.7. JSON has no form for numbers
// that are not finite, hence null.
TEST(JsonTextNumbers, ShortestFormTable) {
  const NumberCase cases[] = {
      // Worked numbers of the project format.
      {120.0, "120.0"},
      {static_cast<double>(0.8f), "0.800000011920929"},
      {static_cast<double>(0.3f), "0.30000001192092896"},
      {static_cast<double>(0.7f), "0.699999988079071"},
      {140.5, "140.5"},
      // Zero and sign.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {1.0, "1.0"},
      {0.1, "0.1"},
      // Upper end of plain notation: 16 digits before the point.
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {1234000000000000.0, "1234000000000000.0"},
      {9007199254740991.0, "9007199254740991.0"},
      {1e16, "1e16"},
      {1.234e16, "1.234e16"},
      {-1.5e16, "-1.5e16"},
      {1e20, "1e20"},
      {1.1e128, "1.1e128"},
      {12345.678, "12345.678"},
      // Lower end: plain down to 0.00001, scientific below.
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {-1.1e-64, "-1.1e-64"},
      // Extremes.
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e308"},
      {std::numeric_limits<double>::epsilon(), "2.220446049250313e-16"},
      {2.718281828459045, "2.718281828459045"},
      // Not finite.
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  // Twice: the second time the text of a recently written number is reused.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      EXPECT_EQ(format_shortest_f64(c.value), c.text) << "value " << c.value;
    }
  }
}

TEST(JsonTextNumbers, EveryFiniteDoubleReadsBackExactly) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    // Any 64-bit pattern is taken as a double, which spreads the values over all exponents and
    // both signs, subnormals included. A uniform range would leave the small magnitudes almost
    // untested.
    const double v = std::bit_cast<double>(rng());
    // Patterns with all exponent bits set are infinities or NaN, about one in 2048, and would
    // print as null.
    if (!std::isfinite(v)) continue;
    const std::string text = format_shortest_f64(v);
    // Without a point or an exponent the text would read back as an integer and lose its
    // floating-point type.
    ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
    double back = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    // The whole text must be used up; a parse that stopped early could otherwise still yield a
    // plausible number.
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // Comparing bits tells -0.0 from 0.0, which == treats as equal.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
    ASSERT_EQ(format_shortest_f64(v), text);  // the same text when written again
  }
  // Every widened 32-bit float of a typical range as well.
  for (float f = -1000.0f; f < 1000.0f; f += 0.37f) {
    const std::string text = format_shortest_f64(static_cast<double>(f));
    // This time the text goes through the JSON library's parser, so its reading is checked as well
    // as that of `from_chars`.
    EXPECT_EQ(Json::parse(text).get<double>(), static_cast<double>(f)) << text;
  }
}

TEST(JsonTextStrings, EscapesOnlyQuoteBackslashAndControls) {
  // Input is a `std::string` because one row holds a zero byte and needs an explicit length.
  // "a\xff" "b" is split because "b" is a hex digit and would be taken into the escape. E2 96 is
  // the valid start of a sequence and becomes one U+FFFD, while in ED A0 80 the second byte may
  // not follow ED, so each byte is replaced on its own.
  const struct {
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/<>", "\"\x7f/<>\""},
      {"Größe — ▶ 𝄞", "\"Größe — ▶ 𝄞\""},
      // Invalid UTF-8 becomes U+FFFD per maximal invalid subpart.
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC3", "\"\xEF\xBF\xBD\""},
      {"\xE2\x96x", "\"\xEF\xBF\xBDx\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong '/'
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    std::string out;
    // The text is appended to `out`, surrounding quotes included.
    append_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonTextDocuments, LayoutOfNestedValues) {
  // Keys are added out of order on purpose; the expected text has them sorted at each level.
  Json doc = Json::object();
  doc["version"] = 2;
  // Held as a double and therefore printed as 120.0, unlike the integer `lane_count`, which gets
  // no point.
  doc["bpm"] = static_cast<double>(120.0f);
  doc["patterns"] = Json::array();
  doc["audio_settings"] = nullptr;
  // A braced list made up of pairs that start with a string becomes an object, which is how
  // `playlist` gets its keys. The empty containers inside stay on one line in the output.
  doc["playlist"] = Json{{"clips", Json::array()}, {"lane_count", 8u}, {"automation", Json::object()}};
  doc["send_effects"] = Json::array({Json::array(), Json::array({Json{{"enabled", false}}})});
  doc["color"] = Json::array({100, -3, 200});
  doc["name"] = "Lead \"A\"";
  EXPECT_EQ(dump_pretty_exact(doc),
            "{\n"
            "  \"audio_settings\": null,\n"
            "  \"bpm\": 120.0,\n"
            "  \"color\": [\n"
            "    100,\n"
            "    -3,\n"
            "    200\n"
            "  ],\n"
            "  \"name\": \"Lead \\\"A\\\"\",\n"
            "  \"patterns\": [],\n"
            "  \"playlist\": {\n"
            "    \"automation\": {},\n"
            "    \"clips\": [],\n"
            "    \"lane_count\": 8\n"
            "  },\n"
            "  \"send_effects\": [\n"
            "    [],\n"
            "    [\n"
            "      {\n"
            "        \"enabled\": false\n"
            "      }\n"
            "    ]\n"
            "  ],\n"
            "  \"version\": 2\n"
            "}");
}

TEST(JsonTextDocuments, ScalarsEmptiesAndKeyByteOrder) {
  EXPECT_EQ(dump_pretty_exact(Json::object()), "{}");
  EXPECT_EQ(dump_pretty_exact(Json::array()), "[]");
  EXPECT_EQ(dump_pretty_exact(Json(3)), "3");
  EXPECT_EQ(dump_pretty_exact(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // The smallest signed value has no positive counterpart in 64 bits, so a writer that simply
  // negated it would overflow.
  EXPECT_EQ(dump_pretty_exact(Json(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(dump_pretty_exact(Json(1e20)), "1e20");
  EXPECT_EQ(dump_pretty_exact(Json(std::nan(""))), "null");
  // Upper-case before lower-case, ASCII before non-ASCII: plain byte order.
  const Json keys = Json{{"b", 1}, {"é", 2}, {"B", 3}, {"a_b", 4}, {"ab", 5}};
  EXPECT_EQ(dump_pretty_exact(keys),
            "{\n  \"B\": 3,\n  \"a_b\": 4,\n  \"ab\": 5,\n  \"b\": 1,\n  \"é\": 2\n}");
  // Binary values have no JSON text, so the writer throws instead of putting something in their
  // place.
  EXPECT_THROW(dump_pretty_exact(Json::binary({1, 2})), std::invalid_argument);
}

TEST(JsonTextDocuments, AgreesWithLibraryPrettyPrinterOnOrdinaryValues) {
  // Away from the exponent forms and invalid UTF-8 both writers give the same text.
  const Json doc = Json::parse(R"({
    "name": "Größe \"x\"\n\t\u0001",
    "ids": [0, 1, 18446744073709551615, -42],
    "floats": [0.5, 120.0, 0.800000011920929, -0.0, 1234.5678, 0.001, 123456789012345.0],
    "nested": {"empty_a": [], "empty_o": {}, "deep": [[[{"k": null}]]]},
    "flags": [true, false]
  })");
  EXPECT_EQ(dump_pretty_exact(doc), doc.dump(2));
  // Reading our text back gives the same value.
  EXPECT_EQ(Json::parse(dump_pretty_exact(doc)), doc);
}

// Random trees of what the library prints the same way (integers, short
// floats, valid strings): long integer arrays that cross the writer's
// chunks, mixed arrays, and nesting past the ready-made indents.
Json random_value(std::mt19937_64& rng, int depth) {
  // Gives 0 to n - 1; `n` must not be zero.
  const auto pick = [&rng](std::uint64_t n) { return rng() % n; };
  // Kinds 0 to 4 are scalars and 5 to 7 containers. Past depth 6 only scalars are drawn, which
  // bounds the recursion.
  const std::uint64_t kind = depth > 6 ? pick(5) : pick(8);
  switch (kind) {
    case 0: return Json(pick(256));
    case 1: return Json(static_cast<std::int64_t>(rng()));
    case 2: return Json(rng());
    // Multiples of 1/8 from -249.875 to 250.125 are exact in binary and have at most three
    // decimals, so both writers print them alike. The cast to signed comes before the subtraction,
    // which would otherwise wrap below zero.
    case 3: return Json(static_cast<double>(static_cast<std::int64_t>(pick(4001)) - 2000) / 8.0 + 0.125);
    case 4: {
      static const char* const kTexts[] = {"", "plain", "a\"b\\c", "tab\tnl\n\x01", "Größe ▶"};
      return Json(kTexts[pick(5)]);
    }
    case 5: {  // integers only, sometimes longer than a chunk
      Json a = Json::array();
      // About one array in four gets 3000 to 5999 items and the rest at most 19.
      const std::uint64_t n = pick(4) == 0 ? 3000 + pick(3000) : pick(20);
      for (std::uint64_t i = 0; i < n; ++i) {
        switch (pick(4)) {
          case 0: a.push_back(-static_cast<int>(pick(1000))); break;
          case 1: a.push_back(pick(2000)); break;  // both sides of 1000
          case 2: a.push_back(rng()); break;
          default: a.push_back(pick(256));
        }
      }
      return a;
    }
    case 6: {
      Json a = Json::array();
      const std::uint64_t n = pick(5);
      for (std::uint64_t i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      const std::uint64_t n = pick(5);
      // Only ten key names exist, so a repeated one replaces the earlier value and the object may
      // end up with fewer than `n` members.
      for (std::uint64_t i = 0; i < n; ++i) o["k" + std::to_string(pick(10))] = random_value(rng, depth + 1);
      return o;
    }
  }
}

TEST(JsonTextDocuments, NestedPieceHasTheTextItHasInsideItsDocument) {
  std::string piece;
  // The last argument is the depth at which the piece sits. At 1 its items are indented by four
  // spaces and the closing bracket by two; the opening bracket gets no indent, since the caller
  // has already placed it.
  append_pretty_exact_at(piece, Json::array({1}), 1);
  EXPECT_EQ(piece, "[\n    1\n  ]");
  const Json inner = Json{{"a", Json::array({1, Json{{"b", 2.5}}})}, {"c", "x"}};
  const Json outer = Json{{"k", Json::array({inner})}};
  std::string text = "{\n  \"k\": [\n    ";
  // `inner` lies inside an array inside an object, hence depth 2, matching the four spaces that
  // end the text before it.
  append_pretty_exact_at(text, inner, 2);
  text += "\n  ]\n}";
  EXPECT_EQ(text, dump_pretty_exact(outer));
}

TEST(JsonTextDocuments, RandomTreesAgreeWithLibraryPrettyPrinter) {
  std::mt19937_64 rng(77);
  for (int i = 0; i < 300; ++i) {
    const Json doc = random_value(rng, 0);
    // Fatal, so the first tree that differs ends the run instead of being followed by many long
    // mismatches.
    ASSERT_EQ(dump_pretty_exact(doc), doc.dump(2)) << "tree " << i;
  }
  // 100 levels deep, with an integer array and an object at the bottom.
  Json deep = Json::array({1, 2, 3});
  // Arrays and objects alternate. The 7 after the nested value makes the writer return to the
  // right indent once the deeper levels are closed.
  for (int level = 0; level < 100; ++level) deep = level % 2 == 0 ? Json::array({deep, 7}) : Json{{"k", deep}};
  EXPECT_EQ(dump_pretty_exact(deep), deep.dump(2));
}

}  // namespace
}  // namespace quorindel::core
