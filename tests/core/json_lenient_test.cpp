// Lenient single-value reading: which JSON values count, low-bit storage of
// integers, the colour rule and strict records behind a lenient front.
#include "core/json_lenient.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorindel::core {
namespace {

// A minimal strict record, used to show what `lenient_record` accepts and turns down.
struct Probe {
  int divisions = 0;
};
Json to_json_value(const Probe& p) { return Json{{"divisions", p.divisions}}; }
void from_json_value(const Json& v, Probe& p) {
  static constexpr std::array<std::string_view, 1> kFields{"divisions"};
  const RecordReader r(v, "Probe", kFields);
  p.divisions = r.required<int>("divisions");
}

TEST(JsonLenient, NumbersBoolsAndTexts) {
  EXPECT_EQ(lenient_number(parse_json("90")), 90.0);
  EXPECT_EQ(lenient_number(parse_json("-2.5")), -2.5);
  EXPECT_EQ(lenient_f32(parse_json("0.3")), 0.3f);
  // 1e39 is above the largest finite float, about 3.4e38; narrowing gives infinity and not a
  // refusal.
  EXPECT_EQ(lenient_f32(parse_json("1e39")), std::numeric_limits<float>::infinity());
  for (const char* bad : {R"("120")", "null", "true", "[1]", "{}"}) {
    EXPECT_FALSE(lenient_number(parse_json(bad))) << bad;
  }
  EXPECT_EQ(lenient_bool(parse_json("false")), false);
  EXPECT_FALSE(lenient_bool(parse_json("0")));
  // An empty string counts as a value, distinct from the empty result for a non-string.
  EXPECT_EQ(lenient_text(parse_json(R"("")")), "");
  EXPECT_FALSE(lenient_text(parse_json("1")));
}

TEST(JsonLenient, UnsignedKeepsLowBitsAndRefusesNonIntegers) {
  // Only the low bits are kept: 300 - 256 = 44, and below, 4294967300 - 2^32 = 4.
  EXPECT_EQ(lenient_unsigned<std::uint8_t>(parse_json("300")), std::uint8_t{44});
  EXPECT_EQ(lenient_unsigned<std::uint32_t>(parse_json("4294967300")), 4u);
  EXPECT_EQ(lenient_u64(parse_json("18446744073709551615")), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(lenient_u64(parse_json("0")), 0u);
  EXPECT_EQ(lenient_u64(Json(7)), 7u);  // built in code: held as a signed integer
  // 1.0 and 1e2 have whole values but are written as floating point, and that form decides.
  for (const char* bad : {"1.0", "1e2", "-1", R"("3")", "null", "true"}) {
    EXPECT_FALSE(lenient_u64(parse_json(bad))) << bad;
  }
  EXPECT_FALSE(lenient_u64(Json(-7)));
}

TEST(JsonLenient, ColourTakesThreeComponentsEachWithItsOwnFallback) {
  const std::array<std::uint8_t, 3> fallback{100, 150, 200};
  struct Case {
    const char* json;
    std::array<std::uint8_t, 3> rgb;
  };
  // Fewer than three components give the whole fallback and extra ones are ignored. In [256, -1,
  // 3.0], 256 keeps its low eight bits and becomes 0, while the other two are not unsigned
  // integers and take 150 and 200.
  const Case cases[] = {
      {R"([10, "x", 20])", {10, 150, 20}},
      {"[10, 20]", {100, 150, 200}},
      {"[1, 2, 3, 4]", {1, 2, 3}},
      {"[256, -1, 3.0]", {0, 150, 200}},
      {R"({"r": 1, "g": 2, "b": 3})", {100, 150, 200}},
      {"null", {100, 150, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(lenient_rgb(parse_json(c.json), fallback), c.rgb) << c.json;
}

TEST(JsonLenient, RecordIsTheStrictReadingOrNothing) {
  EXPECT_EQ(lenient_record<Probe>(write_json(Probe{5}))->divisions, 5);
  // Arrays are read by position, so 6 lands in `divisions`.
  EXPECT_EQ(lenient_record<Probe>(parse_json("[6]"))->divisions, 6);
  EXPECT_FALSE(lenient_record<Probe>(parse_json("{}")));
  EXPECT_FALSE(lenient_record<Probe>(parse_json(R"({"divisions": "5"})")));
  EXPECT_FALSE(lenient_record<Probe>(parse_json(R"({"divisions": 1, "divisions": 2})")));
  // One unreadable element refuses the whole vector; the good one before it is not returned.
  EXPECT_FALSE((lenient_record<std::vector<Probe>>(parse_json(R"([{"divisions": 1}, {}])"))));
}

TEST(JsonLenient, MemberOnlyOfObjects) {
  const Json obj = parse_json(R"({"a": null})");
  // A member that holds null yields a pointer to that null, while an absent member yields
  // `nullptr`.
  ASSERT_NE(lenient_member(obj, "a"), nullptr);
  EXPECT_TRUE(lenient_member(obj, "a")->is_null());
  EXPECT_EQ(lenient_member(obj, "b"), nullptr);
  EXPECT_EQ(lenient_member(parse_json(R"(["a"])"), "a"), nullptr);
  EXPECT_EQ(lenient_member(parse_json("3"), "a"), nullptr);
}

}  // namespace
}  // namespace quorindel::core
